#pragma once
// The text a stretch of a program's raw output shows on a terminal, as lines: what a command printed, read the
// way the screen reads it rather than by stripping known sequences. Escape and control sequences of every kind
// (CSI, OSC of any number, DCS, SOS, PM, APC, C1 controls, the C0 controls) are consumed as the emulator consumes
// them and never become text; carriage returns, backspaces, erasures and cursor moves along and between the lines
// act, so a progress line that rewrote itself shows its last state. The stretch is read whole, so a sequence that
// arrived cut across reads is one sequence.
//
// Without the terminal's width, lines are logical lines (never wrapped), positions count characters, and cursor
// moves that name a screen row are not followed. zsh's mark of an output whose last line did not end (default
// PROMPT_EOL_MARK, with the padding that wraps it off) only ends the line. A line feed starts a line at its start
// whether or not the terminal translated it. Tabs at the end of a line stay tabs.
#include <QByteArrayView>
#include <QString>

namespace orvanta::terminal {

// The shown lines, each without its trailing blanks, joined by line feeds; invalid UTF-8 shows as U+FFFD.
QString outputText(QByteArrayView raw);

} // namespace orvanta::terminal
