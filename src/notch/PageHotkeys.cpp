/*
 * Turns a hot-key press into a page toggle: the action checks the model, queues the toggle on the
 * model's scheduler and returns 0 either way.
 */
#include "notch/PageHotkeys.h"

#include "notch/NotchModel.h"
#include "platform/Scheduler.h"

namespace orvanta::notch {

void togglePageFromHotkey(NotchModel& model, NotchPage page) {
    if (model.isExpanded() && model.page() == page)
        model.collapse(true, true);
    else
        model.expand(page, false, 3.0, true);
}

overlay::GlobalHotkey::Action pageToggleAction(std::function<NotchModel&()> model, NotchPage page) {
    return [model = std::move(model), page]() -> qint32 {
        // The model is fetched at each press, so building the action needs none.
        NotchModel& m = model();
        if (m.isShortcutInputFocused())
            return 0;
        // Whether to open or close is decided when the queued call runs, not at the press.
        m.scheduler().schedule(0, &m, [&m, page] { togglePageFromHotkey(m, page); });
        return 0;
    };
}

overlay::GlobalHotkey& toggleHotkey() {
    static auto* hotkey = new overlay::GlobalHotkey(std::nullopt, pageToggleAction(notchModel, NotchPage::terminal));
    return *hotkey;
}

overlay::GlobalHotkey& agentHotkey() {
    static auto* hotkey = new overlay::GlobalHotkey(std::nullopt, pageToggleAction(notchModel, NotchPage::agent));
    return *hotkey;
}

} // namespace orvanta::notch
