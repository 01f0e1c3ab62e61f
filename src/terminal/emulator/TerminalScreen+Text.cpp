// Reading the buffer as text.
#include "terminal/emulator/TerminalScreen.h"

#include <cstring>

namespace orvanta::terminal::emulator {

namespace {
// A code point above U+FFFF takes two UTF-16 units: U+1F600 becomes D83D DE00.
void appendCodePoint(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar::highSurrogate(c));
        out.append(QChar::lowSurrogate(c));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

void trimTrailingSpaces(QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    s.truncate(n);
}
} // namespace

// With combinedFlag set, the rest of ch is an id in m_combined and not a character. An id the
// table does not have adds nothing, and neither does a blank: callers decide what a blank looks
// like.
void TerminalScreen::appendCellCharacters(QString& out, const Cell& cell) const {
    if (cell.ch & combinedFlag) {
        if (const std::u32string* sequence = m_combined.find(cell.ch & ~combinedFlag)) {
            for (char32_t c : *sequence)
                appendCodePoint(out, c);
        }
        return;
    }
    if (cell.ch != 0)
        appendCodePoint(out, cell.ch);
}

QString TerminalScreen::cellCharacters(const Cell& cell) const {
    QString s;
    appendCellCharacters(s, cell);
    return s;
}

// The second cell of a wide character gives a space only with placeholders on, which keeps columns
// aligned; with them off the character is followed directly by its neighbour's text.
void TerminalScreen::appendCellText(QString& out, const Cell& cell, bool placeholders) const {
    if (cell.attrs & attrWideTail) {
        if (placeholders)
            out.append(QLatin1Char(' '));
    } else if (cell.ch == 0) {
        out.append(QLatin1Char(' '));
    } else {
        appendCellCharacters(out, cell);
    }
}

// Pads to m_columns, but a cell with a combining sequence or a surrogate pair takes several units,
// so an index into the result is not always a column.
QString TerminalScreen::cellText(int bufferRow, Buffer buffer) const {
    QString out;
    const TerminalLine* l = line(bufferRow, buffer);
    if (!l)
        return out;
    out.reserve(m_columns);
    for (int col = 0; col < m_columns; ++col) {
        if (size_t(col) < l->cells.size())
            appendCellText(out, l->cells[size_t(col)], true);
        else
            out.append(QLatin1Char(' '));
    }
    return out;
}

QString TerminalScreen::lineText(int bufferRow, Buffer buffer) const {
    QString out;
    const TerminalLine* l = line(bufferRow, buffer);
    if (!l)
        return out;
    // Cells past the current width are left out; a shorter line is not padded.
    const size_t shown = std::min(l->cells.size(), size_t(m_columns));
    for (size_t col = 0; col < shown; ++col)
        appendCellText(out, l->cells[col], false);
    trimTrailingSpaces(out);
    return out;
}

// A row outside the buffer gives an empty line and still has its line feed. Wrapped rows are not
// joined here, unlike in textRange().
QString TerminalScreen::linesText(int first, int count, Buffer buffer) const {
    QString out;
    for (int r = first; r < first + count; ++r) {
        if (r > first)
            out.append(QLatin1Char('\n'));
        out.append(lineText(r, buffer));
    }
    return out;
}

QString TerminalScreen::screenText(Buffer buffer) const {
    // With 200 scrollback lines and 24 rows this reads rows 200 to 223; the active alternate
    // screen starts at 0.
    return linesText(scrollBase(buffer), m_rows, buffer);
}

QString TerminalScreen::bufferText(Buffer buffer) const {
    return linesText(0, lineCount(buffer), buffer);
}

// Both ends are inclusive.
QString TerminalScreen::textRange(int startRow, int startColumn, int endRow, int endColumn) const {
    startRow = std::max(startRow, 0);
    // The clamping keeps each r within the buffer, so line(r) below is never null. A range that
    // ends up empty gives an empty string.
    endRow = std::min(endRow, lineCount() - 1);
    // Written in place: a cell holds one unit of text or none (most hold one character of the first plane), what it
    // holds beyond makes room for itself; a row's end is a line feed.
    qsizetype units = 0;
    for (int r = startRow; r <= endRow; ++r)
        units += qsizetype(line(r)->cells.size()) + 1;
    QString out(units, Qt::Uninitialized);
    QChar* text = out.data();
    qsizetype size = 0;
    QString more;
    for (int r = startRow; r <= endRow; ++r) {
        const TerminalLine* l = line(r);
        // A wrapped row runs on into the next, so its blanks are kept and no line feed follows.
        // The last row of the range has nothing to join.
        const bool joinsNext = l->wrapped && r < endRow;
        const int from = r == startRow ? std::max(startColumn, 0) : 0;
        // For a line without cells this is -1, and the loops below do nothing.
        int to = std::min(r == endRow ? endColumn : m_columns - 1, int(l->cells.size()) - 1);
        // Blanks at the end of a line that ends here are no text (most of a wide screen's row, mostly cells never
        // written, all zero bytes: told many at a time).
        if (!joinsNext) {
            static const Cell unwritten[32] = {};
            // With text up to column 9 of 120, to goes 119, 87, 55, 23 here, then 19, 15, 11 by
            // fours and 9 by single cells. A blank with any byte set stops the block steps and is
            // left to the last loop.
            while (to - 31 >= from && std::memcmp(&l->cells[size_t(to - 31)], unwritten, sizeof unwritten) == 0)
                to -= 32;
            while (to - 3 >= from && std::memcmp(&l->cells[size_t(to - 3)], unwritten, 4 * sizeof(Cell)) == 0)
                to -= 4;
            while (to >= from && (l->cells[size_t(to)].ch == 0 || l->cells[size_t(to)].ch == U' '))
                --to;
        }
        const qsizetype rowStart = size;
        for (int col = from; col <= to; ++col) {
            const Cell& cell = l->cells[size_t(col)];
            // Unsigned wrap-around sends 0 to the slow path too: only 1 to 0xd7ff pass, each one
            // UTF-16 unit.
            if (cell.ch - 1 < 0xd7ff) {
                text[size++] = QChar(char16_t(cell.ch));
                continue;
            }
            if (cell.ch == 0) { // a blank, or the place a wide character takes beside it
                if (!(cell.attrs & attrWideTail))
                    text[size++] = QLatin1Char(' ');
                continue;
            }
            more.clear();
            appendCellCharacters(more, cell);
            if (more.size() > 1) {
                // One unit is already reserved for the cell, so three units grow the string by
                // two. Resizing may move the buffer, hence the new pointer.
                out.resize(out.size() + more.size() - 1);
                text = out.data();
            }
            std::copy(more.cbegin(), more.cend(), text + size);
            size += more.size();
        }
        if (!joinsNext) {
            // The last cell may have added no text and left blanks before it. Stopping at rowStart
            // spares the blanks of a wrapped row joined to this one.
            while (size > rowStart && text[size - 1] == QLatin1Char(' '))
                --size;
            if (r < endRow)
                text[size++] = QLatin1Char('\n');
        }
    }
    // The units past size were never written.
    out.truncate(size);
    return out;
}

} // namespace orvanta::terminal::emulator
