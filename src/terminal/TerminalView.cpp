/*
 * Passes the typing effect switch to a terminal widget and asks for keyboard focus when its pane
 * is the focused one on the visible terminal page.
 */
#include "terminal/TerminalView.h"

#include "notch/NotchModel.h"
#include "terminal/NotchTerminal.h"

namespace orvanta::terminal {

NotchTerminal* makeTerminalView(NotchTerminal* terminal, bool enableTypingConfettiEffect) {
    if (terminal)
        terminal->setEnableTypingConfettiEffect(enableTypingConfettiEffect);
    return terminal;
}

void updateTerminalView(notch::NotchModel& model, NotchTerminal* terminal, const TerminalPanePtr& pane,
                        bool enableTypingConfettiEffect) {
    if (model.isTerminalResizing() || !terminal || !pane)
        return;
    terminal->setEnableTypingConfettiEffect(enableTypingConfettiEffect);
    const TerminalSessionPtr session = model.currentTerminalSession();
    const bool pageShowing = model.isExpanded() && model.page() == notch::NotchPage::terminal;
    // The widget must also be the one the model holds for this pane id, so a replaced widget
    // cannot take the keyboard.
    if (!pageShowing || !session || session->focusedPaneId() != pane->id() ||
        model.terminals().value(pane->id()) != terminal)
        return;
    // Focus is set from the event loop, when the widget may be deleted or unparented, hence the
    // guarded pointer and the second check.
    QPointer<NotchTerminal> target(terminal);
    QMetaObject::invokeMethod(
        terminal,
        [target] {
            if (target && target->parentWidget() && target->window()->isVisible())
                target->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

} // namespace orvanta::terminal
