#pragma once
// What an analysis of terminal output found: a Markdown summary, whether errors or warnings were seen, and
// the suggested next steps in order.
#include <QList>
#include <QString>

namespace orvanta::analysis {

struct AnalysisResult {
    struct QuickAction {
        enum class ActionType { searchGoogle, tryCommand, copyText, openURL, openApp };
        QString title;
        ActionType type = ActionType::copyText;
        QString argument; // the query, command, text, URL or application name of the type
        QString icon;     // symbol name shown with the title
        bool operator==(const QuickAction&) const = default;

        // "search", "try", "copy", "url" or "app": what tells two kinds apart when duplicates are removed.
        static QString kindWord(ActionType type);
    };

    QString summary;
    bool hasErrors = false;
    bool hasWarnings = false;
    QList<QuickAction> quickActions;
    bool operator==(const AnalysisResult&) const = default;

    // Anything to point at: errors, warnings or a suggested step.
    bool hasFindings() const { return hasErrors || hasWarnings || !quickActions.isEmpty(); }
};

} // namespace orvanta::analysis
