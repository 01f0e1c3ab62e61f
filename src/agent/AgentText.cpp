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

} // namespace

QList<QList<ShownPart>> shownCommandLines(QStringView s, LineFeeds lineFeeds) {
    // One line (or none) has no run to join.
    if (lineFeeds == LineFeeds::mark || !s.contains(u'\n'))
        return shownLines(s, lineFeeds);
    QList<QStringView> source = s.split(u'\n');
    // A typed text's last line feed is shown by its Enter mark, not as a line after it.
    if (lineFeeds == LineFeeds::enterMark && source.size() > 1 && source.last().isEmpty())
        source.removeLast();
    const auto endsInLineFeed = [&](qsizetype i) { return i + 1 < source.size() || s.endsWith(u'\n'); };
    // Typed blanks with no Enter after them are not a typed blank line.
    const auto joins = [&](qsizetype i) {
        return isBlankLine(source.at(i), lineFeeds) && (lineFeeds != LineFeeds::enterMark || endsInLineFeed(i));
    };
    QList<QList<ShownPart>> lines;
    for (qsizetype i = 0; i < source.size();) {
        qsizetype run = 0;
        while (i + run < source.size() && joins(i + run))
            ++run;
        if (run > 0) {
            const QString count = run > 1 ? QStringLiteral(" \u00D7") + QString::number(run) : QString();
            lines.append({ShownPart{QString(enterMark) + count, true}});
            i += run;
            continue;
        }
        QList<ShownPart> line = shownLines(source.at(i), LineFeeds::breakLine).constFirst();
        if (lineFeeds == LineFeeds::enterMark && endsInLineFeed(i))
            line.append(ShownPart{QString(enterMark), true});
        lines.append(line);
        ++i;
    }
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
