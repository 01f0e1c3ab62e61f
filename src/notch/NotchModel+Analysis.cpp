// The terminal analysis state the notch reads: whether the analysis bubble shows, and its dismissal; the
// analysis panel and the assistive terminal over the terminal page.
#include "notch/NotchModel.h"

#include "notch/Animation.h"
#include "terminal/NotchTerminal.h"

#include <QApplication>

namespace orvanta::notch {

void NotchModel::setShowAnalysisBubbles(bool value) {
    assign(m_showAnalysisBubbles, value, &NotchModel::showAnalysisBubblesChanged);
}

void NotchModel::startAnalysisBubbleDismissTimer() {
    m_analysisBubbleDismissTask.schedule(15.0, this, [this] { setShowAnalysisBubbles(false); });
}

void NotchModel::setIsShowAnalysis(bool value) {
    assign(m_isShowAnalysis, value, &NotchModel::isShowAnalysisChanged);
}

void NotchModel::setIsShowAssistiveTerminal(bool value) {
    assign(m_isShowAssistiveTerminal, value, &NotchModel::isShowAssistiveTerminalChanged);
}

void NotchModel::hideAssistiveTerminal() {
    withAnimation(platform::Spring{0.3, 1.0}, [&] { setIsShowAssistiveTerminal(false); });
    // The panel's chat field had the keyboard; once the panel has gone the terminal takes it back.
    const auto focusTerminal = [this] {
        QWidget* keyWindow = QApplication::activeWindow();
        terminal::NotchTerminal* widget = currentTerminal();
        if (keyWindow && widget && widget->window() == keyWindow && widget->isVisible())
            widget->setFocus(Qt::OtherFocusReason);
    };
    m_scheduler->schedule(0.15, this, focusTerminal);
    m_scheduler->schedule(0.35, this, focusTerminal);
}

} // namespace orvanta::notch
