/*
 * Turns the analysis panel's state into strings and one size, keeping no state of its own. The
 * functions do not call each other: the caller passes in a model state, a result, a code block or
 * a height and gets back a value to show, send or lay out with.
 */
#include "analysis/AnalysisOverlayTexts.h"

#include <cmath>

namespace orvanta::analysis {

ModelButtonTexts modelButtonTexts(const model::LLMService::State& state) {
    switch (state.kind) {
    case model::LLMService::State::Kind::ready:
        if (state.progress) {
            // The percentage is cut, never rounded up: 37.9 shows 37.
            const QString percent = QString::number(qint64(std::trunc(*state.progress * 100)));
            return {QStringLiteral("Downloading ") + percent + QStringLiteral("%"),
                    QStringLiteral("Downloading LLM model (") + percent + QStringLiteral("%)...")};
        }
        return {QStringLiteral("Ask Tavrin"), QStringLiteral("Open Assistive Terminal and analyze with Tavrin")};
    case model::LLMService::State::Kind::error:
        return {QStringLiteral("LLM Error"), QStringLiteral("LLM Error: ") + state.errorText};
    case model::LLMService::State::Kind::notDownloaded:
        break;
    }
    return {QStringLiteral("Download AI Model"), QStringLiteral("LLM model not initialized. Go to Settings to download.")};
}

QString assistantPrompt(const std::optional<AnalysisResult>& result) {
    const QString instruction =
        QStringLiteral("Analyze the current terminal output. Look for errors, warnings, and suggest fixes.");
    // A result that holds only quick actions gets the bare instruction, although hasFindings() is
    // true for it.
    if (!result || !(result->hasErrors || result->hasWarnings))
        return instruction;
    return QStringLiteral("Error detected:\n```\n") + result->summary + QStringLiteral("\n```\n") + instruction;
}

QString codeForTerminal(const QString& code) {
    QString out;
    out.reserve(code.size());
    bool lineStart = true;
    for (qsizetype i = 0; i < code.size(); ++i) {
        // "$ ls" becomes "ls", while "$HOME" and an indented "  $ ls" stay as they are. Clearing
        // lineStart means "$ $ x" loses just its first prompt.
        if (lineStart && code.at(i) == u'$' && i + 1 < code.size() && code.at(i + 1) == u' ') {
            ++i;
            lineStart = false;
            continue;
        }
        out += code.at(i);
        lineStart = code.at(i) == u'\n';
    }
    return out;
}

double overlayBodyMaxHeight(double notchHeight) {
    // A notch height of 218 gives (218 - 118) * 0.7 = 70; from about 175 downwards the floor of 40
    // holds.
    return std::max(40.0, (notchHeight - 118) * 0.7);
}

} // namespace orvanta::analysis
