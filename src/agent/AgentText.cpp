#include "agent/AgentText.h"

namespace orvanta::agent::text {

qsizetype wordCount(const QString& s) {
    qsizetype count = 0;
    for (const QStringView piece : QStringView(s).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Q_UNUSED(piece);
        ++count;
    }
    return count;
}

namespace {

bool hidesOrReorders(char16_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

} // namespace

QString visibleControls(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == u'\n') {
            out += QChar(0x21B5);
        } else if (c < 0x20) {
            out += QLatin1Char('^');
            out += QChar(char16_t(c + 0x40));
        } else if (c == 0x7F) {
            out += QStringLiteral("^?");
        } else if ((c >= 0x80 && c <= 0x9F) || hidesOrReorders(c)) {
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace orvanta::agent::text
