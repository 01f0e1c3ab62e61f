// The selection of a terminal view: by character, by word (double click) or by line (triple
// click). Kept in positions that do not move when old lines drop off the scrollback.
#pragma once

#include <QString>

namespace orvanta::terminal::emulator {

class TerminalScreen;

class TerminalSelection {
  public:
    enum class Mode { character, word, line };

    // A point between cells: `column` 0..columns is the boundary left of that cell.
    struct Point {
        int bufferRow = 0;
        int column = 0;
    };
    // Inclusive rows, boundary columns: from (startRow, startColumn) to (endRow, endColumn).
    struct Range {
        int startRow, startColumn, endRow, endColumn;
    };

    bool isActive(const TerminalScreen& screen) const;
    void clear() { m_active = false; }
    void start(const TerminalScreen& screen, Point at, Mode mode);
    void extend(const TerminalScreen& screen, Point to);
    void selectAll(const TerminalScreen& screen);

    bool range(const TerminalScreen& screen, Range& out) const;
    // Selected columns [start, end) of one buffer row; false when none.
    bool columnsOnRow(const TerminalScreen& screen, int bufferRow, int& start, int& end) const;
    QString text(const TerminalScreen& screen) const;

  private:
    struct Anchor {
        qint64 line; // dropped-line count + buffer row
        int column;
    };
    Anchor anchorOf(const TerminalScreen& screen, Point p) const;
    Point pointOf(const TerminalScreen& screen, Anchor a) const;
    void expand(const TerminalScreen& screen, Point& from, Point& to) const;

    bool m_active = false;
    bool m_alternate = false; // made on the alternate screen
    Mode m_mode = Mode::character;
    Anchor m_origin{0, 0};
    Anchor m_current{0, 0};
};

} // namespace orvanta::terminal::emulator
