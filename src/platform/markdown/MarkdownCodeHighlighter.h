#pragma once
// The code-block hook of the Markdown views (the chat's answers, the analysis summary): a block whose fence names a
// language, any name, is coloured by the one C-family grammar; a block without one is returned as it is, with no
// colour of its own, so it shows in the colour of the text around it.
#include "platform/markdown/MarkdownStyle.h"
#include "platform/markdown/TextOutputFormat.h"

#include <optional>

namespace orvanta::platform::markdown {

class MarkdownCodeHighlighter {
  public:
    MarkdownCodeHighlighter() : m_syntaxHighlighter(TextOutputFormat()) {}

    StyledText highlightCode(const QString& code, const std::optional<QString>& language) const;

    // The hook to put into a Markdown style.
    static CodeBlockHook hook();
    // What opens the grammar's tokens that span lines (block comments, strings), for a Markdown style.
    static QString tokenOpener(QStringView tokenText);

  private:
    SyntaxHighlighter<TextOutputFormat> m_syntaxHighlighter;
};

// A Markdown style for a dark background (the chat's and the analysis summary's): the system font at `pixelSize`,
// `lineSpacing` between lines, text in `textColor`, code blocks on black 0.3 with radius 6 and padding 10,
// highlighted by the hook above.
MarkdownStyle highlightedMarkdownStyle(double pixelSize, double lineSpacing, const QColor& textColor);

} // namespace orvanta::platform::markdown
