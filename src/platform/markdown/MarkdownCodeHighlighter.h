#pragma once
// The code-block hook of the chat's Markdown views (and the analysis overlay's): a block whose fence names a
// language, any name, is coloured by the one C-family grammar; a block without one is returned as it is, with no
// colour of its own, so it shows in the colour of the text around it.
#include "platform/markdown/MarkdownStyle.h"
#include "platform/markdown/TextOutputFormat.h"

#include <optional>

namespace orvanta::agent::ui {

class MarkdownCodeHighlighter {
  public:
    MarkdownCodeHighlighter() : m_syntaxHighlighter(TextOutputFormat()) {}

    platform::StyledText highlightCode(const QString& code, const std::optional<QString>& language) const;

    // The hook to put into a Markdown style.
    static platform::markdown::CodeBlockHook hook();

  private:
    platform::SyntaxHighlighter<TextOutputFormat> m_syntaxHighlighter;
};

// A Markdown style for the chat's dark background: the system font at `pixelSize`, `lineSpacing` between lines,
// text in `textColor`, code blocks on black 0.3 with radius 6 and padding 10, highlighted by the hook above.
platform::markdown::MarkdownStyle chatMarkdownStyle(double pixelSize, double lineSpacing, const QColor& textColor);

} // namespace orvanta::agent::ui
