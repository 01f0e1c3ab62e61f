#include "analysis/AnalysisMarkdown.h"

#include "platform/Text.h"

namespace orvanta::analysis {

namespace {

// Markup anywhere in a line.
bool isInlineMarkup(QChar c) {
    switch (c.unicode()) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'[':
    case u']':
    case u'<':
    case u'>':
    case u'&':
    case u'~':
    case u'|':
    case u'!':
        return true;
    default:
        return false;
    }
}

// Markers that start a block when they open a line.
bool isLineStartMarkup(QChar c) {
    return c == u'#' || c == u'-' || c == u'+' || c == u'=';
}

} // namespace

QString escapeMarkdown(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    bool onlyBlanks = true; // nothing but blanks so far on this line
    qsizetype digits = 0;   // the line so far is blanks and then this many digits; -1 once anything else came
    for (QChar c : text) {
        if (platform::isNewline(c.unicode())) {
            out += c;
            onlyBlanks = true;
            digits = 0;
            continue;
        }
        const bool listNumberEnd = digits > 0 && (c == u'.' || c == u')');
        if (isInlineMarkup(c) || (onlyBlanks && isLineStartMarkup(c)) || listNumberEnd)
            out += QLatin1Char('\\');
        out += c;
        if (c == u' ' && onlyBlanks)
            continue;
        const bool asciiDigit = c >= u'0' && c <= u'9';
        digits = asciiDigit && digits >= 0 ? digits + 1 : -1;
        onlyBlanks = false;
    }
    return out;
}

QString codeSpan(const QString& text) {
    QString content = text;
    for (QChar& c : content) {
        if (platform::isNewline(c.unicode()))
            c = QLatin1Char(' ');
    }
    qsizetype longest = 0;
    qsizetype run = 0;
    bool allBlanks = true;
    for (QChar c : content) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
        allBlanks = allBlanks && c == u' ';
    }
    const QString fence(longest + 1, QLatin1Char('`'));
    // A span drops one blank from each end when both ends have one (unless it is all blanks), and a backquote
    // at an end would join the fence.
    const bool pad = content.startsWith(u'`') || content.endsWith(u'`') ||
                     (!allBlanks && content.startsWith(u' ') && content.endsWith(u' '));
    const QString blank = pad ? QStringLiteral(" ") : QString();
    return fence + blank + content + blank + fence;
}

} // namespace orvanta::analysis
