#pragma once
// The rule-based reader of terminal output: the last lines of a text, with the command that printed them, become
// a Markdown summary and quick actions. No language model is involved. One shared instance, whose analyses run
// one at a time on a worker thread of its own; results are remembered (AnalysisCache).
#include "analysis/AnalysisCache.h"
#include "analysis/AnalysisResult.h"
#include "analysis/AnalysisRules.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace orvanta::analysis {

class TerminalAIAnalyzer {
  public:
    // Made on the thread that receives the completions (the main thread). Missing commands are offered from
    // `manager`, or from the package manager found on the PATH.
    explicit TerminalAIAnalyzer(std::optional<PackageManager> manager = std::nullopt);
    ~TerminalAIAnalyzer(); // waits for the analysis under way

    TerminalAIAnalyzer(const TerminalAIAnalyzer&) = delete;
    TerminalAIAnalyzer& operator=(const TerminalAIAnalyzer&) = delete;

    // The application's analyser, made on first use.
    static TerminalAIAnalyzer& shared();

    // The analysis itself, on the calling thread: the last `maxLines` lines of `text` (a negative limit counts
    // as 0), read with the command as shownText() has them. Blank text gives "No terminal output to analyze."
    // and is not remembered.
    AnalysisResult analyzeBuffer(const QString& text, const std::optional<QString>& command, int maxLines);

    // The same on the worker thread, one analysis after the other. `done` runs on the thread that made the
    // analyser, unless `context` is gone by then.
    using Completion = std::function<void(const AnalysisResult&)>;
    void analyzeBufferAsync(const QString& text, const std::optional<QString>& command, int maxLines,
                            const QObject* context, Completion done);

    AnalysisCache& cache() { return m_cache; }
    // Blocks until the worker has no analysis left (tests and benchmarks).
    void waitForIdle();

  private:
    PackageManager m_packageManager;
    AnalysisCache m_cache;
    std::unique_ptr<QObject> m_mailbox; // where completions are delivered
    QThreadPool m_worker;
};

} // namespace orvanta::analysis
