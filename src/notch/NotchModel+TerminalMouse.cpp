// Which mouse events a pane's program gets, and when link clicks are taken: the terminal widget asks the
// model at every event (it holds the model weakly).
#include "notch/NotchModel.h"

#include "terminal/NotchTerminal.h"

namespace orvanta::notch {

void NotchModel::connectTerminalMouse(terminal::NotchTerminal* widget, const QUuid& paneId) {
    QPointer<NotchModel> model(this);
    const auto pageShowing = [model] { return model && model->isExpanded() && model->page() == NotchPage::terminal; };
    // Only the focused pane of the terminal page on screen, and nothing while a panel covers the terminal.
    widget->setMouseReportingGate([model, paneId, pageShowing] {
        if (!pageShowing())
            return false;
        const terminal::TerminalSessionPtr session = model->currentTerminalSession();
        return session && session->focusedPaneId() == paneId && !model->isShowAnalysis() &&
               !model->isShowAssistiveTerminal();
    });
    widget->setLinkClickGate(pageShowing);
}

} // namespace orvanta::notch
