/*
 * Builds a rich-text paragraph around the escaped text, so the only markup Qt finds is what is
 * added here.
 */
#include "platform/ToolTip.h"

namespace orvanta::platform {

QString plainToolTip(const QString& text, ToolTipLines lines) {
    if (text.isEmpty())
        return text;
    // Escaping must come first, or the break tags would be escaped too.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    const QString style = lines == ToolTipLines::wrap ? QStringLiteral("pre-wrap") : QStringLiteral("pre");
    return QStringLiteral("<p style='white-space:") + style + QStringLiteral("'>") + escaped + QStringLiteral("</p>");
}

} // namespace orvanta::platform
