#pragma once
// The analysis summary as the panel shows it: Markdown rendered by the application's renderer (the chat's
// code highlighter, the system font at 12.5, white at 0.95, selectable), each code block drawn by the view the
// panel makes for it (a CodeBlockView).
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orvanta::analysis::ui {

// The view of one code block; `language` is absent when the block names none.
using CodeBlockMaker =
    std::function<QWidget*(const std::optional<QString>& language, const QString& code, QWidget* parent)>;

QWidget* makeSummaryView(const QString& markdown, const CodeBlockMaker& makeCodeBlock, QWidget* parent);

// A code block's highlighted text in a horizontal scroller.
QWidget* makeCodeView(const std::optional<QString>& language, const QString& code, QWidget* parent);

} // namespace orvanta::analysis::ui
