#include "agent/AgentText.h"

#include <QStringList>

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
const QChar ellipsis(0x2026);  // …

bool isCombiningMark(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// A character that a user-perceived character goes on with: a combining mark or an emoji modifier.
bool continuesCharacter(char32_t c) {
    return isCombiningMark(c) || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// The code point at `i`: a surrogate pair as one, a lone half as itself.
char32_t codePointAt(QStringView s, qsizetype i) {
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
    return s.at(i).unicode();
}

qsizetype widthAt(QStringView s, qsizetype i) {
    return QChar::requiresSurrogates(codePointAt(s, i)) ? 2 : 1;
}

bool isInPair(QStringView s, qsizetype i) {
    return i > 0 && i < s.size() && s.at(i).isLowSurrogate() && s.at(i - 1).isHighSurrogate();
}

// The first position from `at` on where a character starts (or the end): not inside a surrogate pair, nor
// between a character and what it goes on with.
qsizetype characterStartFrom(QStringView s, qsizetype at) {
    while (at < s.size()) {
        const bool inPair = isInPair(s, at);
        if (!inPair && !continuesCharacter(codePointAt(s, at)))
            break;
        at += inPair ? 1 : widthAt(s, at);
    }
    return at;
}

// The last position up to `at` where a character starts.
qsizetype characterStartBefore(QStringView s, qsizetype at) {
    while (at > 0 && at < s.size() && (isInPair(s, at) || continuesCharacter(codePointAt(s, at))))
        --at;
    return at;
}

// Where the code point that ends at `i` starts.
qsizetype previousAt(QStringView s, qsizetype i) {
    return isInPair(s, i - 1) ? i - 2 : i - 1;
}

// One run of a folded mark: the code point at `at` as it reads alone (a combining mark on a dotted circle), with
// its count when there is more than one: "◌́ ×5000".
void appendRun(QString& text, QStringView s, qsizetype at, qsizetype count) {
    if (isCombiningMark(codePointAt(s, at)))
        text += QChar(0x25CC);
    text += s.sliced(at, widthAt(s, at));
    if (count > 1) {
        text += QStringLiteral(" \u00D7");
        text += QString::number(count);
    }
}

// Folds `s` from its start into `shown` as foldedMarks does, until the parts hold more than `limit` units;
// whether all of `s` was folded. A run of one code point is counted whole.
bool foldInto(QStringView s, qsizetype limit, QList<ShownPart>& shown) {
    qsizetype length = 0;
    qsizetype plainFrom = 0;
    const auto endPlain = [&](qsizetype at) {
        if (at > plainFrom)
            shown.append({s.sliced(plainFrom, at - plainFrom).toString(), false});
        length += at - plainFrom;
        plainFrom = at;
    };
    for (qsizetype i = 0; i < s.size();) {
        if (length + (i - plainFrom) > limit) {
            endPlain(i);
            return false;
        }
        // The character's first code point (the text's first is one, whatever it is), then what goes on with it,
        // counted as far as it takes to know whether it folds.
        const qsizetype first = i + widthAt(s, i);
        qsizetype end = first;
        int marks = 0;
        for (; marks <= marksOnACharacter && end < s.size() && continuesCharacter(codePointAt(s, end)); ++marks)
            end += widthAt(s, end);
        if (marks <= marksOnACharacter) {
            i = end;
            continue;
        }
        endPlain(first);
        QString runs;
        for (i = first; i < s.size() && continuesCharacter(codePointAt(s, i)) && length + runs.size() <= limit;) {
            const char32_t c = codePointAt(s, i);
            const qsizetype width = widthAt(s, i);
            qsizetype next = i + width;
            while (next < s.size() && codePointAt(s, next) == c)
                next += width;
            if (!runs.isEmpty())
                runs += u' ';
            appendRun(runs, s, i, (next - i) / width);
            i = next;
        }
        if (!runs.isEmpty())
            shown.append({runs, true});
        length += runs.size();
        plainFrom = i;
    }
    endPlain(s.size());
    return true;
}

// The end of `s` folded as foldInto folds it, read back from its end until it holds at least `limit` units (or
// all of `s`).
QList<ShownPart> foldedTail(QStringView s, qsizetype limit) {
    QList<ShownPart> pieces; // last first
    qsizetype length = 0;
    for (qsizetype i = s.size(); i > 0 && length < limit;) {
        // The marks that end at `i`, counted as far as it takes to know whether they fold.
        qsizetype start = i;
        int marks = 0;
        for (; marks <= marksOnACharacter && start > 0; ++marks) {
            const qsizetype before = previousAt(s, start);
            if (before == 0 || !continuesCharacter(codePointAt(s, before)))
                break;
            start = before;
        }
        if (marks <= marksOnACharacter) {
            // They stay on their character, which comes next; or this is a character of its own.
            if (marks == 0)
                start = previousAt(s, i);
            if (!pieces.isEmpty() && !pieces.last().isMark)
                pieces.last().text.prepend(s.sliced(start, i - start));
            else
                pieces.append({s.sliced(start, i - start).toString(), false});
            length += i - start;
            i = start;
            continue;
        }
        QStringList runs; // last first
        qsizetype runsLength = 0;
        for (;;) {
            const qsizetype last = previousAt(s, i);
            const char32_t c = last > 0 ? codePointAt(s, last) : 0;
            if (last == 0 || !continuesCharacter(c) || length + runsLength >= limit)
                break;
            const qsizetype width = i - last;
            qsizetype from = last;
            while (from - width >= widthAt(s, 0) && codePointAt(s, from - width) == c)
                from -= width;
            appendRun(runs.emplace_back(), s, from, (i - from) / width);
            runsLength += runs.last().size() + 1;
            i = from;
        }
        std::reverse(runs.begin(), runs.end());
        pieces.append({runs.join(u' '), true});
        length += runsLength;
    }
    std::reverse(pieces.begin(), pieces.end());
    return pieces;
}

qsizetype lengthOf(const QList<ShownPart>& parts) {
    qsizetype length = 0;
    for (const ShownPart& part : parts)
        length += part.text.size();
    return length;
}

// The parts cut to their first `kept` units, between characters.
QList<ShownPart> firstUnits(QList<ShownPart> parts, qsizetype kept) {
    for (qsizetype i = 0, length = 0; i < parts.size(); length += parts.at(i++).text.size()) {
        if (length + parts.at(i).text.size() <= kept)
            continue;
        QString& text = parts[i].text;
        text.truncate(characterStartBefore(text, kept - length));
        parts.resize(text.isEmpty() ? i : i + 1);
        break;
    }
    return parts;
}

// The parts cut to their last `kept` units, between characters.
QList<ShownPart> lastUnits(QList<ShownPart> parts, qsizetype kept) {
    qsizetype excess = lengthOf(parts) - kept;
    while (excess > 0 && !parts.isEmpty()) {
        QString& text = parts.first().text;
        if (text.size() <= excess) {
            excess -= text.size();
            parts.removeFirst();
            continue;
        }
        text.remove(0, characterStartFrom(text, excess));
        if (text.isEmpty())
            parts.removeFirst();
        break;
    }
    return parts;
}

} // namespace

bool isHidden(char32_t c) {
    // Only what plainly shows itself is drawn as it is: letters, marks (on what they follow), numbers,
    // punctuation, symbols and the blank. Everything else is a mark: controls, format characters, surrogates,
    // private-use and unassigned code points, line and paragraph separators, other spaces; and so are the
    // default-ignorable characters among the rest (fillers, selectors), which draw nothing, the braille blank,
    // which draws as a space, and the object replacement character, which a text view draws as nothing.
    if (c == u' ')
        return false;
    if (c > 0x10FFFF || isDefaultIgnorable(c) || c == 0x2800 || c == 0xFFFC)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString markFor(char32_t c) {
    if (c < 0x20)
        return QStringLiteral("^") + QChar(char16_t(c + 0x40));
    if (c == 0x7F)
        return QStringLiteral("^?");
    return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

QList<ShownPart> foldedMarks(QStringView s) {
    QList<ShownPart> shown;
    foldInto(s, std::numeric_limits<qsizetype>::max(), shown);
    return shown;
}

QList<ShownPart> foldedMarks(const QList<ShownPart>& parts) {
    QList<ShownPart> shown;
    for (const ShownPart& part : parts) {
        if (part.isMark)
            shown.append(part);
        else
            shown += foldedMarks(QStringView(part.text));
    }
    return shown;
}

QList<ShownPart> shownEnds(QStringView s, Qt::TextElideMode mode, qsizetype kept) {
    const bool keepsStart = mode != Qt::ElideLeft;
    const bool keepsEnd = mode == Qt::ElideLeft || mode == Qt::ElideMiddle;
    const qsizetype room = keepsStart && keepsEnd ? 2 * kept : kept;
    QList<ShownPart> parts;
    const bool whole = foldInto(s, room, parts);
    if (!whole || lengthOf(parts) > room) {
        // Each end cut again between characters: the last piece read may run past `kept`.
        QList<ShownPart> ends = keepsStart ? firstUnits(std::move(parts), kept) : QList<ShownPart>();
        ends.append({QString(ellipsis), false});
        if (keepsEnd)
            ends += lastUnits(foldedTail(s, kept), kept);
        parts = std::move(ends);
    }
    // Every hidden character of what shows as its mark, on the one line.
    QList<ShownPart> shown;
    for (const ShownPart& part : parts)
        shown += part.isMark ? QList<ShownPart>{part} : shownLines(part.text, LineFeeds::mark).constFirst();
    return shown;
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

ShownLineReader::ShownLineReader(const QString& text, LineFeeds lineFeeds, bool joinBlankLines)
    : m_text(text), m_lineFeeds(lineFeeds),
      // One line (or none) has no run to join.
      m_join(joinBlankLines && lineFeeds != LineFeeds::mark && text.contains(u'\n')) {}

ShownLineReader::ShownLineReader(const QString& message, QStringView subject)
    : ShownLineReader(message, LineFeeds::breakLine, false) {
    const qsizetype at = subject.isEmpty() ? -1 : message.lastIndexOf(subject);
    if (at >= 0) {
        m_markedFrom = at;
        m_markedTo = at + subject.size();
    }
}

QStringView ShownLineReader::lineAt(qsizetype start) const {
    qsizetype end = m_lineFeeds == LineFeeds::mark ? -1 : m_text.indexOf(u'\n', start);
    if (end >= m_markedFrom && end < m_markedTo)
        end = m_text.indexOf(u'\n', m_markedTo);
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
        cut = characterStartFrom(QStringView(m_text).first(lineEnd), m_at + std::max<qsizetype>(maxLength, 1));
    }
    // A piece holds no line feed that ends a line: those it holds are marks.
    const LineFeeds within = LineFeeds::mark;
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
