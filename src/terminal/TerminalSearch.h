#pragma once
// The buffer search behind the find bar: every line of a terminal's current buffer, scrollback first,
// searched case-insensitively (both sides in lower case, full Unicode mapping) line by line, matches not
// overlapping, in buffer order. A line is read one character per cell over its full width, so a wrapped word
// is not found and a match's column is a cell column (through the cell map for wide and combined
// characters). Lines of blanks only are skipped, and a match lying wholly in a line's trailing blanks is not
// one: a search for a blank would otherwise match every padding cell of the buffer.
#include "terminal/TerminalSearchResult.h"

#include <QList>
#include <QString>

namespace orvanta::terminal {

namespace emulator {
class TerminalScreen;
}

QList<TerminalSearchResult> searchTerminalBuffer(const emulator::TerminalScreen& screen, const QString& searchText);

} // namespace orvanta::terminal
