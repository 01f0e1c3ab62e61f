/*
 * Walks a buffer line once, recording where each cell's text starts, and answers lookups in both
 * directions from that table.
 */
#include "terminal/CellTextMap.h"

#include <algorithm>

namespace orvanta::terminal {

using emulator::attrWideTail;
using emulator::Cell;
using emulator::TerminalLine;

CellTextMap::CellTextMap(const emulator::TerminalScreen& screen, int bufferRow, Buffer buffer, bool lowerCase) {
    const int columns = screen.columns();
    m_cellStart.reserve(size_t(columns) + 1);
    m_text.reserve(columns);
    const TerminalLine* line = screen.line(bufferRow, buffer);
    QString characters;
    for (int col = 0; col < columns; ++col) {
        m_cellStart.push_back(int(m_text.size()));
        // A missing line, or a column past the line's stored cells, counts as blank, so the text
        // still covers the full width.
        const Cell* cell = line && size_t(col) < line->cells.size() ? &line->cells[size_t(col)] : nullptr;
        if (!cell || cell->ch == 0 || (cell->attrs & attrWideTail)) {
            m_text.append(QLatin1Char(' '));
            continue;
        }
        characters.clear();
        screen.appendCellCharacters(characters, *cell);
        m_text.append(lowerCase ? characters.toLower() : characters);
    }
    m_cellStart.push_back(int(m_text.size()));
}

int CellTextMap::indexOfCell(int column) const {
    return m_cellStart[size_t(std::clamp(column, 0, columns()))];
}

// With starts 0, 1, 3, 4 and length 5, index 2 gives column 1, the second half of an emoji. The
// closing length is left out of the search, so an index past the end gives the last column.
int CellTextMap::cellAtIndex(int index) const {
    // The last cell whose text starts at or before the index.
    const auto it = std::upper_bound(m_cellStart.begin(), m_cellStart.end() - 1, index);
    return std::max(0, int(it - m_cellStart.begin()) - 1);
}

} // namespace orvanta::terminal
