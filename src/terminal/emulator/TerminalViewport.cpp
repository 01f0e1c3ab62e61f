/*
 * Converts between a buffer row and a position counted from the first line ever written, using the
 * screen's dropped-line count.
 */
#include "terminal/emulator/TerminalViewport.h"

#include "terminal/emulator/TerminalScreen.h"

#include <algorithm>

namespace orvanta::terminal::emulator {

int TerminalViewport::displayOffset(const TerminalScreen& screen) const {
    if (m_follow || screen.isAlternateScreenActive())
        return screen.scrollBase();
    // Row 40 set after 100 drops is stored as 140; after 30 more drops it is row 10, and past 140
    // drops it clamps to 0.
    const qint64 row = m_anchor - screen.droppedLineCount();
    return int(std::clamp<qint64>(row, 0, std::max(0, screen.lineCount() - 1)));
}

void TerminalViewport::setDisplayOffset(const TerminalScreen& screen, int bufferRow) {
    bufferRow = std::clamp(bufferRow, 0, std::max(0, screen.lineCount() - 1));
    m_follow = bufferRow == screen.scrollBase();
    m_anchor = screen.droppedLineCount() + bufferRow;
}

void TerminalViewport::scrollBy(const TerminalScreen& screen, int lines) {
    setDisplayOffset(screen, std::clamp(displayOffset(screen) + lines, 0, screen.scrollBase()));
}

} // namespace orvanta::terminal::emulator
