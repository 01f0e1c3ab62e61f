// The terminal analysis state the notch and the terminal page read: the last result and whether an analysis
// runs, whether the analysis bubble shows, and its dismissal; the analysis panel and the assistive terminal
// over the terminal page.
#include "notch/NotchModel.h"

#include "notch/Animation.h"
#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"

#include <QApplication>

namespace orvanta::notch {

namespace {
constexpr platform::Spring overlaySpring{0.3, 1.0};
}

void NotchModel::setAnalysisResult(const std::optional<model::analysis::AnalysisResult>& result) {
    m_analysisResult = result;
    emit analysisResultChanged();
}

void NotchModel::setIsAnalyzing(bool value) {
    assign(m_isAnalyzing, value, &NotchModel::isAnalyzingChanged);
}

void NotchModel::analyzeTerminalOutputWithAI() {
    if (!m_appSettings->enableAI() || !currentTerminal())
        return;
}

void NotchModel::showAnalysisPopover() {
    withAnimation(overlaySpring, [&] {
        hideAssistiveTerminal();
        if (m_appSettings->enableAI()) {
            setShowAnalysisBubbles(false);
            setIsShowAnalysis(true);
        }
    });
}

void NotchModel::hideAnalysisPopover() {
    withAnimation(overlaySpring, [&] { setIsShowAnalysis(false); });
}

void NotchModel::showAssistiveTerminal() {
    withAnimation(overlaySpring, [&] { setIsShowAnalysis(false); });
    if (const terminal::TerminalSessionPtr session = currentTerminalSession()) {
        if (m_assistantAttachment.attachTerminal)
            m_assistantAttachment.attachTerminal(session->focusedPaneId());
    }
    withAnimation(overlaySpring, [&] { setIsShowAssistiveTerminal(true); });
}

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
    withAnimation(overlaySpring, [&] { setIsShowAssistiveTerminal(false); });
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
