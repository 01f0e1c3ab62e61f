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

QString MarkdownCodeHighlighter::tokenOpener(QStringView tokenText) {
    // A block comment runs to "*/" and a string to its closing quote, escapes skipped: from inside either, the
    // grammar goes on as from just after its opener.
    if (tokenText.startsWith(u"/*"))
        return QStringLiteral("/*");
    if (tokenText.startsWith(u'"') || tokenText.startsWith(u'`') || tokenText.startsWith(u'\''))
        return tokenText.first(1).toString();
    return {};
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
    style.codeTokenOpener = &MarkdownCodeHighlighter::tokenOpener;
    return style;
}

} // namespace orvanta::platform::markdown
