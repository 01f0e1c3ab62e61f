#include "agent/AgentText.h"

#include <algorithm>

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

bool isDefaultIgnorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

const QChar enterMark(0x23CE); // ⏎

} // namespace

bool isHidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF))
        return true;
    if (c == 0x2028 || c == 0x2029 || isDefaultIgnorable(c))
        return true;
    // Space separators other than the blank.
    return c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

QString markFor(char32_t c) {
    if (c < 0x20)
        return QStringLiteral("^") + QChar(char16_t(c + 0x40));
    if (c == 0x7F)
        return QStringLiteral("^?");
    return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

QList<QList<ShownPart>> shownLines(QStringView s, LineFeeds lineFeeds) {
    QList<QList<ShownPart>> lines(1);
    QString plain;
    const auto endPlain = [&] {
        if (!plain.isEmpty())
            lines.last().append(ShownPart{plain, false});
        plain.clear();
    };
    for (qsizetype i = 0; i < s.size();) {
        char32_t c = s.at(i).unicode();
        qsizetype width = 1;
        // A surrogate pair is one character; a lone half stays one unit and is hidden.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            width = 2;
        }
        if (c == u'\n' && lineFeeds != LineFeeds::mark) {
            endPlain();
            if (lineFeeds == LineFeeds::enterMark)
                lines.last().append(ShownPart{QString(enterMark), true});
            lines.append(QList<ShownPart>());
        } else if (isHidden(c)) {
            endPlain();
            lines.last().append(ShownPart{markFor(c), true});
        } else {
            plain += s.mid(i, width);
        }
        i += width;
    }
    endPlain();
    // The Enter mark already shows the last line feed: no empty line after it.
    if (lineFeeds == LineFeeds::enterMark && lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {

// Only the blanks a shell skips: any other space-like character (a carriage return, U+3000, ...) is a word to
// it, and a line of it runs as a command. Typed, a tab is a key (completion), so only the blank is skipped.
bool isBlankLine(QStringView line, LineFeeds lineFeeds) {
    return std::all_of(line.begin(), line.end(), [lineFeeds](QChar c) {
        return c == u' ' || (c == u'\t' && lineFeeds != LineFeeds::enterMark);
    });
}

// A character that a user-perceived character goes on with: a combining mark or an emoji modifier.
bool continuesCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return c >= 0x1F3FB && c <= 0x1F3FF;
    }
}

} // namespace

ShownLineReader::ShownLineReader(const QString& text, LineFeeds lineFeeds, bool joinBlankLines)
    : m_text(text), m_lineFeeds(lineFeeds),
      // One line (or none) has no run to join.
      m_join(joinBlankLines && lineFeeds != LineFeeds::mark && text.contains(u'\n')) {}

QStringView ShownLineReader::lineAt(qsizetype start) const {
    const qsizetype end = m_lineFeeds == LineFeeds::mark ? -1 : m_text.indexOf(u'\n', start);
    return QStringView(m_text).sliced(start, (end < 0 ? m_text.size() : end) - start);
}

qsizetype ShownLineReader::blankRunAt(qsizetype start) const {
    qsizetype run = 0;
    for (qsizetype at = start; at <= m_text.size(); ++run) {
        const QStringView line = lineAt(at);
        const bool endsInLineFeed = at + line.size() < m_text.size();
        // Typed blanks with no Enter after them are not a typed blank line; nor is the empty line after a typed
        // text's last line feed, which its Enter mark already shows.
        if (!isBlankLine(line, m_lineFeeds) ||
            (m_lineFeeds == LineFeeds::enterMark && (!endsInLineFeed || at == m_text.size())))
            break;
        at += line.size() + 1;
    }
    return run;
}

ShownLineReader::Piece ShownLineReader::next(qsizetype maxLength) {
    if (m_done)
        return {};
    const bool startsLine = !m_inLine;
    if (startsLine && m_join) {
        if (const qsizetype run = blankRunAt(m_lineStart); run > 0) {
            const QString count = run > 1 ? QStringLiteral(" \u00D7") + QString::number(run) : QString();
            for (qsizetype i = 0; i < run; ++i)
                m_lineStart += lineAt(m_lineStart).size() + 1;
            // Past the end: the run took the text's last line.
            m_done = m_lineStart > m_text.size() || (m_lineFeeds == LineFeeds::enterMark && m_lineStart == m_text.size());
            return {{ShownPart{QString(enterMark) + count, true}}, true};
        }
    }
    if (startsLine) {
        m_at = m_lineStart;
        m_lineEnd = m_lineStart + lineAt(m_lineStart).size();
    }
    const qsizetype lineEnd = m_lineEnd;
    qsizetype cut = lineEnd;
    if (lineEnd - m_at > maxLength) {
        cut = m_at + std::max<qsizetype>(maxLength, 1);
        // Not between a character and what it goes on with.
        while (cut < lineEnd) {
            const QChar c = m_text.at(cut);
            const bool pairs = c.isLowSurrogate() && m_text.at(cut - 1).isHighSurrogate();
            const char32_t code = c.isHighSurrogate() && cut + 1 < lineEnd && m_text.at(cut + 1).isLowSurrogate()
                                      ? QChar::surrogateToUcs4(c, m_text.at(cut + 1))
                                      : c.unicode();
            if (!pairs && !continuesCharacter(code))
                break;
            cut += pairs ? 1 : QChar::requiresSurrogates(code) ? 2 : 1;
        }
    }
    const LineFeeds within = m_lineFeeds == LineFeeds::mark ? LineFeeds::mark : LineFeeds::breakLine;
    Piece piece{shownLines(QStringView(m_text).sliced(m_at, cut - m_at), within).constFirst(), startsLine};
    if (cut < lineEnd) {
        m_at = cut;
        m_inLine = true;
        return piece;
    }
    m_inLine = false;
    if (lineEnd == m_text.size()) {
        m_done = true;
        return piece;
    }
    if (m_lineFeeds == LineFeeds::enterMark)
        piece.parts.append(ShownPart{QString(enterMark), true});
    m_lineStart = lineEnd + 1;
    // A typed text's last line feed is shown by its Enter mark, not as a line after it.
    m_done = m_lineFeeds == LineFeeds::enterMark && m_lineStart == m_text.size();
    return piece;
}

QList<QList<ShownPart>> shownCommandLines(QStringView s, LineFeeds lineFeeds) {
    ShownLineReader reader(s.toString(), lineFeeds, true);
    QList<QList<ShownPart>> lines;
    while (!reader.atEnd())
        lines.append(reader.next().parts);
    return lines;
}

QList<QList<ShownPart>> shownMessage(QStringView message, QStringView subject) {
    const qsizetype at = subject.isEmpty() ? -1 : message.lastIndexOf(subject);
    if (at < 0)
        return shownLines(message, LineFeeds::breakLine);
    QList<QList<ShownPart>> lines = shownLines(message.left(at), LineFeeds::breakLine);
    lines.last() += shownLines(subject, LineFeeds::mark).constFirst();
    const QList<QList<ShownPart>> after = shownLines(message.mid(at + subject.size()), LineFeeds::breakLine);
    lines.last() += after.constFirst();
    lines += after.mid(1);
    return lines;
}

QString visibleControls(const QString& s) {
    QStringList lines;
    for (const QList<ShownPart>& line : shownLines(s, LineFeeds::breakLine)) {
        QString text;
        for (const ShownPart& part : line)
            text += part.text;
        lines << text;
    }
    return lines.join(QChar(0x21B5));
}

} // namespace orvanta::agent::text
