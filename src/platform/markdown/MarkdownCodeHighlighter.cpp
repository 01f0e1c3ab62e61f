#include "platform/markdown/MarkdownCodeHighlighter.h"

#include "agent/ui/ChatStyle.h"

namespace orvanta::agent::ui {

platform::StyledText MarkdownCodeHighlighter::highlightCode(const QString& code,
                                                            const std::optional<QString>& language) const {
    if (!language)
        return {{code, std::nullopt}};
    return m_syntaxHighlighter.highlight(code);
}

platform::markdown::CodeBlockHook MarkdownCodeHighlighter::hook() {
    return [](const QString& code, const std::optional<QString>& language) {
        return MarkdownCodeHighlighter().highlightCode(code, language);
    };
}

platform::markdown::MarkdownStyle chatMarkdownStyle(double pixelSize, double lineSpacing, const QColor& textColor) {
    platform::markdown::MarkdownStyle style = platform::markdown::MarkdownStyle::standard(pixelSize);
    style.lineSpacing = lineSpacing;
    style.textColor = textColor;
    style.codePadding = 10;
    style.codeCornerRadius = 6;
    style.codeBackground = black(0.3);
    style.linkColor = named(SystemColor::blue);
    style.codeHook = MarkdownCodeHighlighter::hook();
    return style;
}

} // namespace orvanta::agent::ui
