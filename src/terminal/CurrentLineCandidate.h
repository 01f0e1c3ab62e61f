#pragma once
// The line a pane offers as its current line: the last line of its normal-screen output (scrollback and
// screen, never the alternate screen a full-screen program draws on) that is not blank, trimmed of white
// space. Read by walking up from the bottom, which finds the same line as splitting the whole buffer's
// text into lines and taking the last non-blank one, without reading the scrollback.
#include <QString>

namespace orvanta::terminal {

namespace emulator {
class TerminalScreen;
}

QString currentLineCandidate(const emulator::TerminalScreen& screen);

} // namespace orvanta::terminal
