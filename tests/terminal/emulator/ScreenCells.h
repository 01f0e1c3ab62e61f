#pragma once
// A cell of the screen's visible rows, by row on screen and column.
#include "terminal/emulator/TerminalScreen.h"

namespace orvanta::test {

inline const terminal::emulator::Cell& cellAt(const terminal::emulator::TerminalScreen& s, int screenRow, int col) {
    return s.line(s.scrollBase() + screenRow)->cells.at(size_t(col));
}

} // namespace orvanta::test
