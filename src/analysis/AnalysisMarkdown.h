#pragma once
// Terminal text placed into the analysis summary's Markdown so that it renders as it was printed.
#include <QString>

namespace orvanta::analysis {

// `text` with every character that Markdown would read as markup escaped by a backslash: emphasis, code,
// links and images, raw HTML and entities, tables, and the markers that start headings, lists, quotes and
// fences at the start of a line.
QString escapeMarkdown(const QString& text);

// `text` as one inline code span: fenced by a run of backquotes one longer than any run inside it, padded
// with a blank on each side where the span's own trimming would otherwise eat a backquote or blank. Line
// breaks become blanks, as a code span shows them.
QString codeSpan(const QString& text);

} // namespace orvanta::analysis
