// The scrollback: a ring of variable-length lines, oldest first. Dropping the oldest line is O(1)
// and hands its storage back for reuse.
#pragma once

#include "terminal/emulator/TerminalLine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::terminal::emulator {

class ScrollbackRing {
  public:
    static constexpr int defaultCapacity = 10000;
    static constexpr int minimumCapacity = 500;
    static constexpr int maximumCapacity = 100000;

    explicit ScrollbackRing(int capacity = defaultCapacity);

    int capacity() const { return m_capacity; }
    // Clamped to [minimumCapacity, maximumCapacity]; keeps the newest lines.
    // Returns how many of the oldest lines were dropped.
    int setCapacity(int capacity);

    int size() const { return int(m_count); }
    bool isEmpty() const { return m_count == 0; }

    // Index 0 is the oldest line.
    TerminalLine& at(int index) { return m_lines[slot(size_t(index))]; }
    const TerminalLine& at(int index) const { return m_lines[slot(size_t(index))]; }

    // Appends a line (trailing blanks trimmed). When the ring is full the oldest line is dropped and the result is
    // true. `recycled` comes back empty with fields cleared, holding storage for a new row when there is some to
    // spare: the line's own when it was trimmed to much less, or the dropped line's.
    bool push(TerminalLine&& line, TerminalLine& recycled);
    // Removes and returns the newest line; the ring must not be empty.
    TerminalLine popNewest();
    void clear();

    // The line's text in lower case, one byte per stored cell (a blank for an empty cell), when every cell is
    // plain ASCII; none when one is not. Made on first request and kept while the line stays: a line in the
    // scrollback keeps its cells. For the buffer search, which then reads a byte per cell instead of a cell.
    const std::string* asciiLowerText(int index) const;

  private:
    struct LowerText {
        enum class State : uint8_t { unknown, ascii, other };
        State state = State::unknown;
        std::string text;
    };
    void forgetLowerText(size_t slot);

    size_t slot(size_t index) const {
        const size_t s = m_head + index;
        return s >= m_lines.size() ? s - m_lines.size() : s;
    }

    std::vector<TerminalLine> m_lines; // grows up to m_capacity, then wraps
    mutable std::vector<LowerText> m_lower; // by slot; may be shorter than m_lines (the rest unknown)
    size_t m_head = 0;                 // slot of the oldest line
    size_t m_count = 0;
    int m_capacity;
};

// Cells at the end that nothing was written to since they were blanked with the default colours (all zero).
size_t unwrittenCellsAtEnd(const std::vector<Cell>& cells);

} // namespace orvanta::terminal::emulator
