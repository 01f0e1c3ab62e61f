/*
 * Keeps a text selection attached to its lines while output scrolls, and turns it into columns to
 * paint and text to copy. Both ends are stored as anchors, made by start() and moved by extend().
 * Every query goes through range(), which converts the anchors back to current buffer rows, orders
 * them, widens them by mode and clamps them, so nothing computed is kept between calls. Ranges are
 * half-open: the end column is the first one not selected.
 */
#include "terminal/emulator/TerminalSelection.h"

#include "terminal/emulator/TerminalScreen.h"

#include <algorithm>

namespace orvanta::terminal::emulator {

namespace {
bool isWordCharacter(const TerminalScreen& screen, const TerminalLine& line, int column) {
    if (column < 0 || size_t(column) >= line.cells.size())
        return false;
    const Cell* cell = &line.cells[size_t(column)];
    // The second cell of a wide character is judged by the character in the cell before it.
    if ((cell->attrs & attrWideTail) && column > 0)
        cell = &line.cells[size_t(column - 1)];
    if (cell->ch == 0)
        return false;
    const QString text = screen.cellCharacters(*cell);
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Only the first UTF-16 unit is tested, so any character outside the Basic Multilingual Plane
    // counts as part of a word.
    return c.isLetterOrNumber() || c.isHighSurrogate() || QStringView(u"_-./~:@%+#?=&").contains(c);
}
} // namespace

TerminalSelection::Anchor TerminalSelection::anchorOf(const TerminalScreen& screen, Point p) const {
    const qint64 base = screen.isAlternateScreenActive() ? 0 : screen.droppedLineCount();
    return {base + p.bufferRow, p.column};
}

TerminalSelection::Point TerminalSelection::pointOf(const TerminalScreen& screen, Anchor a) const {
    const qint64 base = screen.isAlternateScreenActive() ? 0 : screen.droppedLineCount();
    // The clamp leaves one row beyond either end, -1 or lineCount(), which range() reads as off
    // the buffer; it also keeps the 64-bit difference within int.
    return {int(std::clamp<qint64>(a.line - base, -1, screen.lineCount())), a.column};
}

void TerminalSelection::start(const TerminalScreen& screen, Point at, Mode mode) {
    m_active = true;
    m_alternate = screen.isAlternateScreenActive();
    m_mode = mode;
    m_origin = anchorOf(screen, at);
    m_current = m_origin;
}

void TerminalSelection::extend(const TerminalScreen& screen, Point to) {
    if (m_active)
        m_current = anchorOf(screen, to);
}

void TerminalSelection::selectAll(const TerminalScreen& screen) {
    start(screen, {0, 0}, Mode::character);
    extend(screen, {screen.lineCount() - 1, screen.columns()});
}

// An active selection that is empty, or made on the other screen, reports false here.
bool TerminalSelection::isActive(const TerminalScreen& screen) const {
    Range r;
    return range(screen, r);
}

// Expects `from` before `to`, since it grows the first leftwards and the second rightwards.
// Character mode changes nothing.
void TerminalSelection::expand(const TerminalScreen& screen, Point& from, Point& to) const {
    if (m_mode == Mode::word) {
        if (const TerminalLine* line = screen.line(from.bufferRow);
            line && isWordCharacter(screen, *line, from.column)) {
            while (isWordCharacter(screen, *line, from.column - 1))
                --from.column;
        }
        if (const TerminalLine* line = screen.line(to.bufferRow); line && isWordCharacter(screen, *line, to.column)) {
            while (isWordCharacter(screen, *line, to.column + 1))
                ++to.column;
        }
        to.column += 1; // the clicked cell is part of the selection
        // An end that would split a wide character moves past its second cell: a click on column 4
        // gives 5, then 6.
        if (const TerminalLine* line = screen.line(to.bufferRow);
            line && size_t(to.column) < line->cells.size() && (line->cells[size_t(to.column)].attrs & attrWideTail))
            ++to.column;
    } else if (m_mode == Mode::line) {
        // Whole logical lines: wrapped rows belong to the line they continue.
        from.column = 0;
        while (from.bufferRow > 0) {
            const TerminalLine* above = screen.line(from.bufferRow - 1);
            if (!above || !above->wrapped)
                break;
            --from.bufferRow;
        }
        while (true) {
            const TerminalLine* line = screen.line(to.bufferRow);
            if (!line || !line->wrapped || to.bufferRow + 1 >= screen.lineCount())
                break;
            ++to.bufferRow;
        }
        to.column = screen.columns();
    }
}

bool TerminalSelection::range(const TerminalScreen& screen, Range& out) const {
    // A selection made on the other screen is hidden, not cleared, and shows again when that
    // screen returns.
    if (!m_active || m_alternate != screen.isAlternateScreenActive())
        return false;
    Point from = pointOf(screen, m_origin);
    Point to = pointOf(screen, m_current);
    if (to.bufferRow < from.bufferRow || (to.bufferRow == from.bufferRow && to.column < from.column))
        std::swap(from, to);
    const int last = screen.lineCount() - 1;
    if (to.bufferRow < 0 || from.bufferRow > last)
        return false;
    if (from.bufferRow < 0)
        from = {0, 0}; // its start fell off the scrollback
    if (to.bufferRow > last)
        to = {last, screen.columns()};
    expand(screen, from, to);
    from.column = std::clamp(from.column, 0, screen.columns());
    to.column = std::clamp(to.column, 0, screen.columns());
    if (from.bufferRow == to.bufferRow && from.column >= to.column)
        return false;
    out = {from.bufferRow, from.column, to.bufferRow, to.column};
    return true;
}

bool TerminalSelection::columnsOnRow(const TerminalScreen& screen, int bufferRow, int& start, int& end) const {
    Range r;
    if (!range(screen, r) || bufferRow < r.startRow || bufferRow > r.endRow)
        return false;
    start = bufferRow == r.startRow ? r.startColumn : 0;
    end = bufferRow == r.endRow ? r.endColumn : screen.columns();
    return end > start;
}

QString TerminalSelection::text(const TerminalScreen& screen) const {
    Range r;
    if (!range(screen, r))
        return {};
    // An end at column 0 takes nothing from its row, so the text stops at the full width of the
    // row above; textRange() takes an inclusive end, hence the - 1 below.
    if (r.endColumn == 0 && r.endRow > r.startRow) {
        --r.endRow;
        r.endColumn = screen.columns();
    }
    return screen.textRange(r.startRow, r.startColumn, r.endRow, r.endColumn - 1);
}

} // namespace orvanta::terminal::emulator
