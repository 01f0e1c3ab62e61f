#pragma once
// How the split views host a pane's terminal widget: the widget itself is the view (the notch model keeps
// owning it); every update passes on the typing-particle switch and, on the visible terminal page, gives the
// tab's focused pane the keyboard.
#include "terminal/TerminalPane.h"

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal {

class NotchTerminal;

NotchTerminal* makeTerminalView(NotchTerminal* terminal, bool enableTypingConfettiEffect);
// Does nothing at all while the panel is being resized.
void updateTerminalView(notch::NotchModel& model, NotchTerminal* terminal, const TerminalPanePtr& pane,
                        bool enableTypingConfettiEffect);

} // namespace orvanta::terminal
