#pragma once
// The hot keys that open the notch on a page: the terminal page's and the assistant page's.
#include "overlay/GlobalHotkey.h"

#include <functional>

namespace orvanta::notch {

class NotchModel;
enum class NotchPage;

// The reaction of a page's hot key: closes the notch when it shows that page, otherwise opens it there.
void togglePageFromHotkey(NotchModel& model, NotchPage page);
// The action of a page's hot key: ignored while a shortcut recorder has focus; otherwise the reaction runs on
// the next turn of the main loop.
overlay::GlobalHotkey::Action pageToggleAction(std::function<NotchModel&()> model, NotchPage page);

// The terminal page's and the assistant page's hot keys, created on first use with no shortcut.
overlay::GlobalHotkey& toggleHotkey();
overlay::GlobalHotkey& agentHotkey();

} // namespace orvanta::notch
