#pragma once
// The kind of finding the analysis bubble under the notch announces.
#include <QString>

namespace orvanta::analysis {

enum class AnalysisBubbleType { error, warning, suggestion };

// "error", "warning" or "suggestion".
inline QString toString(AnalysisBubbleType type) {
    switch (type) {
    case AnalysisBubbleType::error:
        return QStringLiteral("error");
    case AnalysisBubbleType::warning:
        return QStringLiteral("warning");
    case AnalysisBubbleType::suggestion:
        break;
    }
    return QStringLiteral("suggestion");
}

} // namespace orvanta::analysis
