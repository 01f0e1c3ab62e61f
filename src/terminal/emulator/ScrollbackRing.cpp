#include "terminal/emulator/ScrollbackRing.h"

#include <algorithm>

namespace orvanta::terminal::emulator {

bool TerminalLine::hasContent() const {
    return std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.ch != 0 && c.ch != U' '; });
}

void trimTrailingBlanks(std::vector<Cell>& cells) {
    size_t n = cells.size();
    while (n > 0 && cells[n - 1].isBlank())
        --n;
    cells.resize(n);
    if (cells.capacity() > 2 * n + 64)
        cells.shrink_to_fit();
}

ScrollbackRing::ScrollbackRing(int capacity) : m_capacity(std::clamp(capacity, minimumCapacity, maximumCapacity)) {}

int ScrollbackRing::setCapacity(int capacity) {
    capacity = std::clamp(capacity, minimumCapacity, maximumCapacity);
    if (capacity == m_capacity)
        return 0;
    const int dropped = std::max(0, int(m_count) - capacity);
    std::vector<TerminalLine> lines;
    lines.reserve(std::min<size_t>(m_count, size_t(capacity)));
    for (size_t i = size_t(dropped); i < m_count; ++i)
        lines.push_back(std::move(m_lines[slot(i)]));
    m_lines = std::move(lines);
    m_head = 0;
    m_count = m_lines.size();
    m_capacity = capacity;
    return dropped;
}

bool ScrollbackRing::push(TerminalLine&& line, TerminalLine& recycled) {
    trimTrailingBlanks(line.cells);
    if (m_count < m_lines.size()) {
        // Room left after a pop.
        m_lines[slot(m_count)] = std::move(line);
        ++m_count;
        return false;
    }
    if (m_lines.size() < size_t(m_capacity)) {
        // Still growing: the ring has not wrapped yet, so the head is slot 0. Its slots are reserved at
        // once, so that growing never moves the lines already kept.
        if (m_lines.capacity() < size_t(m_capacity))
            m_lines.reserve(size_t(m_capacity));
        m_lines.push_back(std::move(line));
        ++m_count;
        return false;
    }
    TerminalLine& oldest = m_lines[m_head];
    recycled.cells = std::move(oldest.cells);
    recycled.cells.clear();
    recycled.fields = {};
    recycled.wrapped = false;
    oldest = std::move(line);
    m_head = m_head + 1 == m_lines.size() ? 0 : m_head + 1;
    return true;
}

TerminalLine ScrollbackRing::popNewest() {
    TerminalLine line = std::move(m_lines[slot(m_count - 1)]);
    --m_count;
    if (m_count == 0)
        m_head = 0;
    return line;
}

void ScrollbackRing::clear() {
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_head = 0;
    m_count = 0;
}

} // namespace orvanta::terminal::emulator
