#include "platform/markdown/MarkdownCodeHighlighter.h"

#include "platform/SystemColors.h"

namespace orvanta::platform::markdown {

StyledText MarkdownCodeHighlighter::highlightCode(const QString& code, const std::optional<QString>& language) const {
    if (!language)
        return {{code, std::nullopt}};
    return m_syntaxHighlighter.highlight(code);
}

CodeBlockHook MarkdownCodeHighlighter::hook() {
    return [](const QString& code, const std::optional<QString>& language) {
        return MarkdownCodeHighlighter().highlightCode(code, language);
    };
}

MarkdownStyle highlightedMarkdownStyle(double pixelSize, double lineSpacing, const QColor& textColor) {
    MarkdownStyle style = MarkdownStyle::standard(pixelSize);
    style.lineSpacing = lineSpacing;
    style.textColor = textColor;
    style.codePadding = 10;
    style.codeCornerRadius = 6;
    style.codeBackground = QColor::fromRgbF(0, 0, 0, 0.3f);
    style.linkColor = systemColor(SystemColor::blue);
    style.codeHook = MarkdownCodeHighlighter::hook();
    return style;
}

} // namespace orvanta::platform::markdown
