/*
 * Walks the normal buffer up from its newest row and returns the first text that trimming leaves
 * non-empty; a cell test spares blank rows the cost of building text.
 */
#include "terminal/CurrentLineCandidate.h"

#include "terminal/emulator/TerminalScreen.h"

namespace orvanta::terminal {

using Buffer = emulator::TerminalScreen::Buffer;

namespace {
bool hasVisibleCharacter(const emulator::TerminalLine& line) {
    for (const emulator::Cell& cell : line.cells) {
        if (cell.ch != 0 && cell.ch != U' ' && cell.ch != U'\t')
            return true;
    }
    return false;
}
} // namespace

QString currentLineCandidate(const emulator::TerminalScreen& screen) {
    for (int row = screen.lineCount(Buffer::normal) - 1; row >= 0; --row) {
        const emulator::TerminalLine* line = screen.line(row, Buffer::normal);
        if (!line || !hasVisibleCharacter(*line))
            continue;
        const QString text = screen.lineText(row, Buffer::normal).trimmed();
        // A no-break space passes the cell test, yet trimmed() strips it, so the walk goes on.
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace orvanta::terminal
