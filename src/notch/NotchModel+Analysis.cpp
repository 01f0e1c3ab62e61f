// The terminal analysis state the notch and the terminal page read: the last result and whether an analysis
// runs, the automatic analysis after a failed command, the bubble under the notch and its dismissal, and the
// analysis panel and the assistive terminal over the terminal page.
#include "notch/NotchModel.h"

#include "analysis/AutoAnalysisFilter.h"
#include "analysis/TerminalAIAnalyzer.h"
#include "notch/Animation.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"

#include <QApplication>

namespace orvanta::notch {

using analysis::AnalysisBubbleType;
using analysis::AnalysisResult;

namespace {
constexpr platform::Spring overlaySpring{0.3, 1.0};
constexpr platform::Spring bubbleShowSpring{0.5, 0.7};
constexpr platform::Spring bubbleDismissSpring{0.4, 1.0};
// Runs from the moment the old bubble is hidden, while the dismiss delay below it starts once the
// new one is up, so a bubble leaves about 15.05 after its result arrived.
constexpr double bubbleShowDelay = 0.05;
constexpr double bubbleDismissDelay = 15.0;
// The automatic analysis reads this many lines, whatever the setting for the analysis by hand says.
constexpr int autoAnalysisLineLimit = 100;
} // namespace

// ---- State ----

void NotchModel::setAnalysisResult(const std::optional<AnalysisResult>& result) {
    publishAnalysisResult(result, std::nullopt);
}

// The result and the pane it came from change together. setAnalysisResult comes through here
// without a pane, so a result set that way belongs to no pane. The signal goes out on every call,
// even when the new value equals the old one.
void NotchModel::publishAnalysisResult(const std::optional<AnalysisResult>& result,
                                       const std::optional<QUuid>& paneId) {
    m_analysisResult = result;
    // Clearing the result drops the pane too, so that a pane id is not left behind without a
    // result.
    m_analysisPaneId = result ? paneId : std::nullopt;
    emit analysisResultChanged();
}

void NotchModel::setIsAnalyzing(bool value) {
    assign(m_isAnalyzing, value, &NotchModel::isAnalyzingChanged);
}

void NotchModel::setShowAnalysisBubbles(bool value) {
    assign(m_showAnalysisBubbles, value, &NotchModel::showAnalysisBubblesChanged);
}

void NotchModel::setAnalysisBubbleType(AnalysisBubbleType value) {
    assign(m_analysisBubbleType, value, &NotchModel::analysisBubbleTypeChanged);
}

void NotchModel::setIsAnalysisBubbleHovered(bool value) {
    assign(m_isAnalysisBubbleHovered, value, &NotchModel::isAnalysisBubbleHoveredChanged);
}

void NotchModel::setIsShowAnalysis(bool value) {
    assign(m_isShowAnalysis, value, &NotchModel::isShowAnalysisChanged);
}

void NotchModel::setIsShowAssistiveTerminal(bool value) {
    assign(m_isShowAssistiveTerminal, value, &NotchModel::isShowAssistiveTerminalChanged);
}

int NotchModel::analysisLineLimit() const {
    // The setting is 64 bits wide, so it is clamped before the cast; cast first, a large value
    // could turn into an unrelated number. A setting of 3000000000 gives 2147483647, and -5 gives
    // 0.
    return int(std::clamp<qint64>(m_appSettings->analysisLineLimit(), 0, std::numeric_limits<int>::max()));
}

// ---- The one analysis task ----

quint64 NotchModel::startAnalyzerTask() {
    // The caller keeps the returned number in its callback and compares it with
    // m_analyzerGeneration when the result comes.
    m_hasAnalyzerTask = true;
    return ++m_analyzerGeneration;
}

// Disowns the running analysis by moving the generation on; the call to the analyzer itself is not
// stopped here. With the generation at 4, a cancel makes it 5 and the next start 6, so a late
// callback holding 4 drops its result. The return value tells the caller whether an analysis was
// pending, and so whether the analysing state is left for it to end.
bool NotchModel::cancelAnalyzerTask() {
    const bool hadTask = m_hasAnalyzerTask;
    m_hasAnalyzerTask = false;
    ++m_analyzerGeneration;
    return hadTask;
}

// ---- Hooks from the terminal core ----

void NotchModel::connectTerminalAnalysis() {
    // The signal carries the pane first, performAutoAnalysis takes it last.
    connect(this, &NotchModel::terminalCommandFinished, this,
            [this](const QUuid& paneId, const QString& output, const std::optional<QString>& command, int exitCode) {
                performAutoAnalysis(output, command, exitCode, paneId);
            });
    connect(this, &NotchModel::terminalStatusBadgeClicked, this, &NotchModel::handleStatusBadgeClick);
}

void NotchModel::handleStatusBadgeClick() {
    // A click on any exit-status badge analyses the current terminal and opens the panel.
    analyzeTerminalOutputWithAI();
    hideAssistiveTerminal();
    withAnimation(overlaySpring, [this] { showAnalysisPopover(); });
    // The row goes even where the panel may not open.
    setShowAnalysisBubbles(false);
}

// ---- Automatic analysis ----

void NotchModel::performAutoAnalysis(const QString& output, const std::optional<QString>& command, int exitCode,
                                     const QUuid& paneId) {
    // Outside the expanded terminal page a finished command changes nothing here: a failure is not
    // analysed, and a success does not clear the earlier result.
    if (!m_appSettings->enableAI() || !m_appSettings->enableAIAutoAnalysis() || !m_isExpanded ||
        m_page != NotchPage::terminal)
        return;
    if (exitCode != 0) {
        analyzeNewBufferContent(output, command, paneId);
        return;
    }
    setAnalysisResult(std::nullopt);
    setShowAnalysisBubbles(false);
    // With the summary forgotten, the same error shows its bubble again if it returns after a
    // command that succeeded.
    m_lastErrorSummary.clear();
}

void NotchModel::analyzeNewBufferContent(const QString& output, const std::optional<QString>& command,
                                         const QUuid& paneId) {
    // Tested before the cancel, so output that is not worth analysing leaves a running analysis
    // and its state alone.
    if (!analysis::isWorthAutoAnalysis(output))
        return;
    cancelAnalyzerTask();
    setIsAnalyzing(true);
    const quint64 generation = startAnalyzerTask();
    m_analyzer->analyzeBufferAsync(output, command, autoAnalysisLineLimit, this, [this, generation, paneId](
                                                                                      const AnalysisResult& result) {
        // Must come before any state is touched: after a newer start or a cancel, the task flag
        // and the analysing state no longer belong to this callback.
        if (generation != m_analyzerGeneration)
            return;
        m_hasAnalyzerTask = false;
        setIsAnalyzing(false);
        // A result without findings is not published, so the previous result and summary stay as
        // they were.
        if (!result.hasFindings()) {
            qCDebug(lcAnalyzer, "ℹ️ AI analysis complete - No issues found, bubble not shown");
            return;
        }
        publishAnalysisResult(result, paneId);
        // The gravest finding decides: a result with both errors and warnings gets the error type.
        setAnalysisBubbleType(result.hasErrors     ? AnalysisBubbleType::error
                              : result.hasWarnings ? AnalysisBubbleType::warning
                                                   : AnalysisBubbleType::suggestion);
        // The result is already published at this point, so a command failing twice with the same
        // summary refreshes the result but raises the bubble once.
        if (result.summary == m_lastErrorSummary) {
            qCDebug(lcAnalyzer, "ℹ️ Same error as before - Keeping button highlighted but not showing bubble");
            return;
        }
        m_lastErrorSummary = result.summary;
        // A bubble already up goes at once, so that the new one enters afresh.
        setShowAnalysisBubbles(false);
        m_scheduler->schedule(bubbleShowDelay, this, [this] {
            withAnimation(bubbleShowSpring, [this] { setShowAnalysisBubbles(true); });
            qCDebug(lcAnalyzer, "💬 AI notification bubble shown - Type: %s",
                    qUtf8Printable(analysis::toString(m_analysisBubbleType)));
            startAnalysisBubbleDismissTimer();
        });
    });
}

// ---- Analysis by hand ----

QString NotchModel::getBufferContentForAnalysis(terminal::NotchTerminal* terminal, qint64 maxLines) {
    const terminal::emulator::TerminalScreen* screen = terminal->screen();
    const int count = screen->lineCount();
    // Takes the last maxLines rows: 250 rows with a limit of 100 start at row 150, and 40 rows
    // start at 0. A limit of zero or less starts at the end and gives an empty text.
    const int first = int(std::max<qint64>(0, count - std::max<qint64>(0, maxLines)));
    QStringList lines;
    lines.reserve(count - first);
    for (int row = first; row < count; ++row)
        lines.append(screen->lineText(row));
    return lines.join(QLatin1Char('\n'));
}

void NotchModel::analyzeTerminalOutputWithAI() {
    terminal::NotchTerminal* widget = currentTerminal();
    if (!m_appSettings->enableAI() || !widget)
        return;
    const bool cancelled = cancelAnalyzerTask();
    const std::optional<QString>& lastOutput = widget->lastCommandOutput();
    // The screen is read when the terminal has no last output at all. An output that is present
    // but empty does not fall back to it and ends in the return below.
    const QString text = lastOutput ? *lastOutput : getBufferContentForAnalysis(widget, analysisLineLimit());
    if (text.isEmpty()) {
        // The cancelled analysis will not end the analysing state, and no other replaces it.
        if (cancelled)
            setIsAnalyzing(false);
        return;
    }
    setIsAnalyzing(true);
    setAnalysisResult(std::nullopt);
    const quint64 generation = startAnalyzerTask();
    // The pane id is taken now, so the result stays tied to the terminal it was read from even if
    // another one is current when it arrives.
    m_analyzer->analyzeBufferAsync(text, widget->lastCommand(), analysisLineLimit(), this,
                                   [this, generation, paneId = widget->pane()->id()](const AnalysisResult& result) {
                                       if (generation != m_analyzerGeneration)
                                           return;
                                       m_hasAnalyzerTask = false;
                                       // Unlike the automatic analysis, this publishes a result
                                       // without findings too and leaves the bubble alone.
                                       // Publishing comes first, so whoever reacts to the end of
                                       // analysing already finds the result.
                                       publishAnalysisResult(result, paneId);
                                       setIsAnalyzing(false);
                                   });
}

void NotchModel::clearAIAnalysis() {
    setAnalysisResult(std::nullopt);
    setShowAnalysisBubbles(false);
    hideAnalysisPopover();
    // Lets the next failure show its bubble even if its summary matches the last one.
    m_lastErrorSummary.clear();
    m_analysisBubbleDismissTask.cancel();
}

// ---- Bubble dismissal ----

void NotchModel::startAnalysisBubbleDismissTimer() {
    m_analysisBubbleDismissTask.schedule(bubbleDismissDelay, this, [this] {
        // Checked when the time is up: a hovered bubble stays, and no new wait starts until
        // resumeAIBubbleDismissTimer is called.
        if (!m_isAnalysisBubbleHovered && m_showAnalysisBubbles)
            withAnimation(bubbleDismissSpring, [this] { setShowAnalysisBubbles(false); });
    });
}

void NotchModel::pauseAIBubbleDismissTimer() {
    m_analysisBubbleDismissTask.cancel();
}

// Starts the full delay again, not what was left of it. The hover state must be cleared before
// this call, or nothing is started.
void NotchModel::resumeAIBubbleDismissTimer() {
    if (m_showAnalysisBubbles && !m_isAnalysisBubbleHovered)
        startAnalysisBubbleDismissTimer();
}

void NotchModel::analysisBubblesDisappeared() {
    // A hover flag left set would keep the next bubble from being dismissed.
    setIsAnalysisBubbleHovered(false);
    m_analysisBubbleDismissTask.cancel();
}

// ---- Panel and assistive terminal ----

void NotchModel::hideAnalysisPopover() {
    withAnimation(overlaySpring, [&] { setIsShowAnalysis(false); });
}

// The assistive terminal closes even with AI switched off, but the panel opens only with it on.
void NotchModel::showAnalysisPopover() {
    withAnimation(overlaySpring, [&] {
        hideAssistiveTerminal();
        if (m_appSettings->enableAI()) {
            setShowAnalysisBubbles(false);
            setIsShowAnalysis(true);
        }
    });
}

void NotchModel::toggleAnalysisPopover() {
    if (m_isShowAnalysis)
        hideAnalysisPopover();
    else
        showAnalysisPopover();
}

// The two panels exclude each other, so the analysis panel closes first. The focused pane is
// attached when there is a session and a hook to call; the panel opens either way.
void NotchModel::showAssistiveTerminal() {
    hideAnalysisPopover();
    if (const terminal::TerminalSessionPtr session = currentTerminalSession()) {
        if (m_assistantAttachment.attachTerminal)
            m_assistantAttachment.attachTerminal(session->focusedPaneId());
    }
    withAnimation(overlaySpring, [&] { setIsShowAssistiveTerminal(true); });
}

void NotchModel::hideAssistiveTerminal() {
    withAnimation(overlaySpring, [&] { setIsShowAssistiveTerminal(false); });
    // The panel's chat field had the keyboard; once the panel has gone the terminal takes it back.
    const auto focusTerminal = [this] {
        // Null when no window of the application is active, and then focus is left where it is.
        // The terminal is looked up when the timer fires, so a tab switched meanwhile gets the
        // focus.
        QWidget* keyWindow = QApplication::activeWindow();
        terminal::NotchTerminal* widget = currentTerminal();
        if (keyWindow && widget && widget->window() == keyWindow && widget->isVisible())
            widget->setFocus(Qt::OtherFocusReason);
    };
    m_scheduler->schedule(0.15, this, focusTerminal);
    // A second try with the same checks, for when the first came too early to pass them. Both are
    // scheduled on every call, even if the assistive terminal was not showing.
    m_scheduler->schedule(0.35, this, focusTerminal);
}

void NotchModel::toggleAssistiveTerminal() {
    if (m_isShowAssistiveTerminal)
        hideAssistiveTerminal();
    else
        showAssistiveTerminal();
}

} // namespace orvanta::notch
