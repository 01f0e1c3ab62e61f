#include "analysis/TerminalAIAnalyzer.h"

#include "analysis/AnalysisRules.h"
#include "platform/Logging.h"

namespace orvanta::analysis {

TerminalAIAnalyzer::TerminalAIAnalyzer(std::optional<PackageManager> manager)
    : m_packageManager(manager.value_or(detectPackageManager())), m_mailbox(std::make_unique<QObject>()) {
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
    m_worker.setObjectName(QStringLiteral("Analyzer"));
}

TerminalAIAnalyzer::~TerminalAIAnalyzer() {
    m_worker.waitForDone();
}

TerminalAIAnalyzer& TerminalAIAnalyzer::shared() {
    static TerminalAIAnalyzer analyzer;
    return analyzer;
}

AnalysisResult TerminalAIAnalyzer::analyzeBuffer(const QString& text, const std::optional<QString>& command,
                                                 int maxLines) {
    int lineCount = 0;
    const QString kept = shownText(lastLines(text, maxLines, &lineCount));
    if (isBlank(kept))
        return {QStringLiteral("No terminal output to analyze."), false, false, {}};
    const std::optional<QString> shownCommand = command ? std::optional<QString>(shownText(*command)) : std::nullopt;
    // The result is a function of the kept lines and the command alone, so they are the key: the same text under
    // another limit, or another text of the same start and length, is analysed afresh.
    const QByteArray key = AnalysisCache::keyFor(kept, shownCommand);
    if (std::optional<AnalysisResult> cached = m_cache.find(key)) {
        qCInfo(lcAnalyzer, "Returning cached analysis");
        return *cached;
    }
    qCInfo(lcAnalyzer, "Analyzing %ld lines of terminal output", long(lineCount));
    AnalysisResult result = generateAnalysis(kept, shownCommand, m_packageManager);
    m_cache.insert(key, result);
    return result;
}

void TerminalAIAnalyzer::analyzeBufferAsync(const QString& text, const std::optional<QString>& command, int maxLines,
                                            const QObject* context, Completion done) {
    // The guard is made here, on the receiving thread; the worker only moves it along.
    auto deliver = [guard = QPointer<const QObject>(context), done = std::move(done)](const AnalysisResult& result) {
        if (guard)
            done(result);
    };
    QObject* mailbox = m_mailbox.get();
    m_worker.start([this, mailbox, text, command, maxLines, deliver = std::move(deliver)]() mutable {
        AnalysisResult result = analyzeBuffer(text, command, maxLines);
        QMetaObject::invokeMethod(
            mailbox, [deliver = std::move(deliver), result = std::move(result)] { deliver(result); },
            Qt::QueuedConnection);
    });
}

void TerminalAIAnalyzer::waitForIdle() {
    m_worker.waitForDone();
}

} // namespace orvanta::analysis
