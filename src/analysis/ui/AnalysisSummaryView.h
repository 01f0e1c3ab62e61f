#pragma once
// The analysis summary as the panel shows it: Markdown rendered by the application's renderer (the chat's
// code highlighter, the system font at 12.5, white at 0.95, selectable), each code block drawn as a
// CodeBlockView.
#include <QString>

#include <optional>

class QWidget;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::analysis::ui {

QWidget* makeSummaryView(const QString& markdown, notch::NotchModel* notchModel, QWidget* parent);

// A code block's highlighted text in a horizontal scroller.
QWidget* makeCodeView(const std::optional<QString>& language, const QString& code, QWidget* parent);

} // namespace orvanta::analysis::ui
