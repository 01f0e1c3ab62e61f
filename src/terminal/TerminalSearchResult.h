#pragma once
// One match of the buffer search: the line's index in the terminal's buffer (0 = the oldest scrollback line
// kept), the column of its first cell, and the length of the search text in user-perceived characters.
namespace orvanta::terminal {

struct TerminalSearchResult {
    int row = 0;
    int col = 0;
    int length = 0;
    bool operator==(const TerminalSearchResult&) const = default;
};

} // namespace orvanta::terminal
