#pragma once
// The text of one buffer line as TerminalScreen::cellText() gives it (every cell over the full width, blanks
// and the tail of a wide character as spaces), with where each cell's text starts. An emoji takes two UTF-16
// units and a character with combining marks more, so a text index is a cell column only through this map.
#include "terminal/emulator/TerminalScreen.h"

#include <QString>

#include <vector>

namespace orvanta::terminal {

class CellTextMap {
  public:
    using Buffer = emulator::TerminalScreen::Buffer;

    // `lowerCase`: each cell's text converted to lower case (full Unicode mapping), cell by cell.
    CellTextMap(const emulator::TerminalScreen& screen, int bufferRow, Buffer buffer = Buffer::active,
                bool lowerCase = false);

    const QString& text() const { return m_text; }
    int columns() const { return int(m_cellStart.size()) - 1; }
    // The text index where `column`'s text begins (the text's length past the last column).
    int indexOfCell(int column) const;
    // The column whose text holds `index`.
    int cellAtIndex(int index) const;

  private:
    QString m_text;
    std::vector<int> m_cellStart; // one per column, then the text's length
};

} // namespace orvanta::terminal
