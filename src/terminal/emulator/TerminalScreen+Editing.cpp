// The screen edits libvterm asks for: glyphs, cursor moves, scrolls, erases and resizes.
#include "terminal/emulator/TerminalScreen.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace orvanta::terminal::emulator {

namespace {

// Overwriting one half of a double-width character blanks the other half.
void breakWideNeighbours(std::vector<Cell>& cells, int col, int width) {
    const int n = int(cells.size());
    if (col > 0 && col < n && (cells[size_t(col)].attrs & attrWideTail)) {
        Cell& head = cells[size_t(col - 1)];
        head.ch = 0;
        head.attrs &= uint16_t(~attrWide);
    }
    const int last = col + width - 1;
    if (last >= 0 && last + 1 < n && (cells[size_t(last)].attrs & attrWide)) {
        Cell& tail = cells[size_t(last + 1)];
        tail.ch = 0;
        tail.attrs &= uint16_t(~attrWideTail);
    }
}
} // namespace

int TerminalScreen::onPutGlyph(const uint32_t* chars, int width, bool protectedCell, int row, int col) {
    auto& rows = activeRows();
    if (row < 0 || row >= m_rows || col < 0 || col >= m_columns)
        return 1;
    if (m_wrap.valid && col == 0 && row == m_wrap.row + 1)
        rows[size_t(m_wrap.row)].wrapped = true;

    m_lastGraphic.clear();
    for (const uint32_t* c = chars; *c && m_lastGraphic.size() < maxCellCharacters; ++c)
        m_lastGraphic.push_back(char32_t(*c));
    std::vector<Cell>& cells = rows[size_t(row)].cells;
    m_lastGlyph = {true, row, col, width, protectedCell}; // libvterm's width: 0 for marks printed alone
    width = std::clamp(width, 1, 2);
    breakWideNeighbours(cells, col, width);
    Cell& c = cells[size_t(col)];
    c.ch = chars[0] && chars[1] ? storeCharacters(chars) : char32_t(chars[0]);
    c.fg = m_pen.fg;
    c.bg = m_pen.bg;
    c.attrs = uint16_t(m_pen.attrs | (protectedCell ? attrProtected : 0));
    c.link = m_currentLink;
    if (width == 2) {
        c.attrs |= attrWide;
        if (col + 1 < m_columns) {
            Cell& tail = cells[size_t(col + 1)];
            tail = c;
            tail.ch = 0;
            tail.attrs = uint16_t((c.attrs & ~attrWide) | attrWideTail);
        }
    }
    if (col + width >= m_columns)
        m_wrap = {true, row, col};
    else
        m_wrap.valid = false;
    m_changed = true;
    return 1;
}

int TerminalScreen::onMoveCursor(int row, int col, bool visible) {
    if (m_wrap.valid && (row != m_wrap.row || col != m_wrap.col))
        m_wrap.valid = false;
    // libvterm can report a position off a screen that shrank (until the feeder's guard moves it
    // back): never keep one.
    m_cursor = QPoint(std::clamp(col, 0, m_columns - 1), std::clamp(row, 0, m_rows - 1));
    m_cursorVisible = visible;
    m_changed = true;
    return 1;
}

int TerminalScreen::onScrollRect(int startRow, int endRow, int startCol, int endCol, int downward, int rightward) {
    if (rightward == 0 && startCol == 0 && endCol >= m_columns) {
        scrollLines(std::max(startRow, 0), std::min(endRow, m_rows), downward);
        return 1;
    }
    // Part of the width: libvterm moves the cells through onMoveRect and onErase. Line fields
    // stay where they are.
    m_wrap.valid = false;
    return 0;
}

void TerminalScreen::scrollLines(int startRow, int endRow, int downward) {
    const int height = endRow - startRow;
    if (height <= 0 || downward == 0)
        return;
    auto& rows = activeRows();
    auto first = rows.begin() + startRow;
    auto last = rows.begin() + endRow;
    const int n = std::min(std::abs(downward), height);
    // A line at a time is what text and line feeds scroll, in proportion to their bytes; more is asked by a count.
    if (n > 1 && !spendCells(qint64(n) * m_columns))
        return;
    if (downward > 0) {
        // Content moves up; the top lines leave the region. Off the top of the normal screen
        // they go to the scrollback with their fields.
        const bool intoScrollback = !m_alternateActive && startRow == 0;
        // A line nothing was written to goes to the scrollback without its cells, which stay as the new blank row
        // (as line feeds of empty output scroll them).
        const bool blankStays = n == 1 && intoScrollback && rows[size_t(startRow)].cells.size() == size_t(m_columns) &&
                                blankCell() == Cell{} &&
                                unwrittenCellsAtEnd(rows[size_t(startRow)].cells) == size_t(m_columns);
        for (int i = 0; i < n; ++i) {
            TerminalLine& leaving = rows[size_t(startRow + i)];
            if (blankStays) {
                TerminalLine empty;
                empty.fields = std::exchange(leaving.fields, {});
                empty.wrapped = std::exchange(leaving.wrapped, false);
                pushToScrollback(std::move(empty), m_spare);
            } else if (intoScrollback) {
                pushToScrollback(std::move(leaving), m_spare);
                leaving = std::move(m_spare);
                m_spare = TerminalLine();
            }
        }
        if (n == 1) {
            // A line feed at the bottom, the most common scroll: each line moves once (rotate swaps).
            TerminalLine top = std::move(*first);
            std::move(first + 1, last, first);
            *(last - 1) = std::move(top);
        } else {
            std::rotate(first, first + n, last);
        }
        if (!blankStays) {
            for (auto it = last - n; it != last; ++it)
                fillBlank(*it, m_columns);
        }
        if (startRow == 0 && endRow == m_rows)
            m_scrolledLines += n;
        if (m_wrap.valid && m_wrap.row >= startRow && m_wrap.row < endRow) {
            m_wrap.row -= n;
            m_wrap.valid = m_wrap.row >= startRow;
        }
    } else {
        std::rotate(first, last - n, last);
        for (auto it = first; it != first + n; ++it)
            fillBlank(*it, m_columns);
        if (m_wrap.valid && m_wrap.row >= startRow && m_wrap.row < endRow) {
            m_wrap.row += n;
            m_wrap.valid = m_wrap.row < endRow;
        }
    }
    m_changed = true;
}

int TerminalScreen::onMoveRect(int destRow, int destEndRow, int destCol, int destEndCol, int srcRow, int srcCol) {
    auto& rows = activeRows();
    const int width = destEndCol - destCol;
    if (width <= 0 || destCol < 0 || srcCol < 0 || destEndCol > m_columns || srcCol + width > m_columns)
        return 1;
    if (!spendCells(qint64(std::max(destEndRow - destRow, 0)) * width))
        return 1;
    auto copyRow = [&](int r) {
        const int from = r - destRow + srcRow;
        if (from < 0 || from >= m_rows || r < 0 || r >= m_rows)
            return;
        auto& src = rows[size_t(from)].cells;
        auto& dst = rows[size_t(r)].cells;
        if (from == r) {
            // Same row: the ranges overlap, copy in the safe direction.
            if (srcCol > destCol)
                std::copy(src.begin() + srcCol, src.begin() + srcCol + width, dst.begin() + destCol);
            else
                std::copy_backward(src.begin() + srcCol, src.begin() + srcCol + width, dst.begin() + destCol + width);
        } else {
            std::copy(src.begin() + srcCol, src.begin() + srcCol + width, dst.begin() + destCol);
        }
    };
    // Copy in the order that never reads a row already overwritten.
    if (srcRow >= destRow) {
        for (int r = destRow; r < destEndRow; ++r)
            copyRow(r);
    } else {
        for (int r = destEndRow - 1; r >= destRow; --r)
            copyRow(r);
    }
    m_changed = true;
    return 1;
}

int TerminalScreen::onErase(int startRow, int endRow, int startCol, int endCol, bool selective) {
    if (m_keepAlternateContent)
        return 1; // libvterm clears the alternate screen it switches to; mode 47 does not
    auto& rows = activeRows();
    startRow = std::max(startRow, 0);
    endRow = std::min(endRow, m_rows);
    startCol = std::max(startCol, 0);
    endCol = std::min(endCol, m_columns);
    if (startRow >= endRow || startCol >= endCol)
        return 1;
    if (!spendCells(qint64(endRow - startRow) * (endCol - startCol)))
        return 1;
    const Cell blank = blankCell();
    for (int r = startRow; r < endRow; ++r) {
        TerminalLine& line = rows[size_t(r)];
        auto& cells = line.cells;
        if (startCol > 0 && (cells[size_t(startCol)].attrs & attrWideTail))
            cells[size_t(startCol - 1)] = blank;
        if (endCol < m_columns && (cells[size_t(endCol)].attrs & attrWideTail))
            cells[size_t(endCol)] = blank;
        if (selective) {
            for (int c = startCol; c < endCol; ++c) {
                if (!(cells[size_t(c)].attrs & attrProtected))
                    cells[size_t(c)] = blank;
            }
        } else {
            std::fill(cells.begin() + startCol, cells.begin() + endCol, blank);
        }
        if (endCol == m_columns) {
            line.wrapped = false;                   // the wrap happened at the last column, which is gone
            cells.resize(size_t(m_columns), blank); // and so are cells kept beyond a narrower width
        }
        // A line erased whole no longer shows what its marks were about, and loses them, but for the cursor's line
        // when the erase only reaches from it: a shell redraws the prompt it has just marked that way. Erasing the
        // whole screen clears them all.
        if (startCol == 0 && endCol == m_columns && (r != m_cursor.y() || (startRow == 0 && endRow == m_rows)))
            line.fields = {};
    }
    m_changed = true;
    if (startCol == 0 && endCol == m_columns)
        emit rowsErased(scrollBase() + startRow, scrollBase() + endRow);
    return 1;
}

void TerminalScreen::resizeBuffers(int newRows, int newColumns, int* deltaRow) {
    const int oldRows = m_rows;
    const bool alternate = m_alternateActive;
    const int cursorRow = alternate ? m_savedNormalCursor.y() : m_cursor.y();
    auto& rows = m_rowsOfScreen;
    int shift = 0;
    if (newRows < oldRows) {
        // Blank rows below the cursor go first; what still does not fit scrolls into the scrollback.
        int firstBlank = oldRows;
        for (int r = oldRows - 1; r >= newRows; --r) {
            if (r == cursorRow || rows[size_t(r)].hasContent())
                break;
            firstBlank = r;
        }
        // Never past the cursor's own line: the cursor stays on the screen (above the content, as
        // after `tput cup 0 0`, lines below it are cut instead).
        const int pushed = std::clamp(firstBlank - newRows, 0, std::clamp(cursorRow, 0, oldRows - 1));
        for (int i = 0; i < pushed; ++i) {
            pushToScrollback(std::move(rows[size_t(i)]), m_spare);
            m_spare = TerminalLine();
        }
        rows.erase(rows.begin(), rows.begin() + pushed);
        rows.resize(size_t(newRows));
        shift = -pushed;
    } else if (newRows > oldRows) {
        // Taller: lines come back from the scrollback above the screen.
        std::vector<TerminalLine> back;
        while (int(back.size()) < newRows - oldRows && !m_scrollback.isEmpty())
            back.push_back(m_scrollback.popNewest());
        rows.insert(rows.begin(), std::make_move_iterator(back.rbegin()), std::make_move_iterator(back.rend()));
        shift = int(back.size());
        const size_t filled = rows.size();
        rows.resize(size_t(newRows));
        for (size_t i = filled; i < rows.size(); ++i)
            fillBlank(rows[i], newColumns);
    }
    // Narrowing keeps the cells beyond the new width (widening shows them again); an erase to the
    // end of the line drops them.
    const Cell blank = blankCell();
    auto widen = [&](TerminalLine& line) {
        if (line.cells.size() < size_t(newColumns))
            line.cells.resize(size_t(newColumns), blank);
    };
    std::for_each(rows.begin(), rows.end(), widen);
    if (!m_alternateRows.empty()) {
        m_alternateRows.resize(size_t(newRows));
        std::for_each(m_alternateRows.begin(), m_alternateRows.end(), widen);
    }
    if (alternate)
        m_savedNormalCursor.ry() = std::clamp(m_savedNormalCursor.y() + shift, 0, newRows - 1);
    else
        *deltaRow += shift;
    m_rows = newRows;
    m_columns = newColumns;
    m_wrap.valid = false;
    m_lastGlyph.valid = false;
    m_changed = true;
}

} // namespace orvanta::terminal::emulator
