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
    m_lower.clear();
    m_head = 0;
    m_count = m_lines.size();
    m_capacity = capacity;
    return dropped;
}

bool ScrollbackRing::push(TerminalLine&& line, TerminalLine& recycled) {
    trimTrailingBlanks(line.cells);
    if (m_count < m_lines.size()) {
        // Room left after a pop.
        forgetLowerText(slot(m_count));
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
        forgetLowerText(m_lines.size() - 1);
        ++m_count;
        return false;
    }
    TerminalLine& oldest = m_lines[m_head];
    recycled.cells = std::move(oldest.cells);
    recycled.cells.clear();
    recycled.fields = {};
    recycled.wrapped = false;
    oldest = std::move(line);
    forgetLowerText(m_head);
    m_head = m_head + 1 == m_lines.size() ? 0 : m_head + 1;
    return true;
}

TerminalLine ScrollbackRing::popNewest() {
    forgetLowerText(slot(m_count - 1));
    TerminalLine line = std::move(m_lines[slot(m_count - 1)]);
    --m_count;
    if (m_count == 0)
        m_head = 0;
    return line;
}

void ScrollbackRing::clear() {
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_lower.clear();
    m_lower.shrink_to_fit();
    m_head = 0;
    m_count = 0;
}

void ScrollbackRing::forgetLowerText(size_t slot) {
    if (slot < m_lower.size())
        m_lower[slot] = {};
}

const std::string* ScrollbackRing::asciiLowerText(int index) const {
    if (index < 0 || size_t(index) >= m_count)
        return nullptr;
    const size_t s = slot(size_t(index));
    if (m_lower.size() < m_lines.size())
        m_lower.resize(m_lines.size());
    LowerText& lower = m_lower[s];
    if (lower.state == LowerText::State::unknown) {
        const std::vector<Cell>& cells = m_lines[s].cells;
        lower.text.resize(cells.size());
        char32_t any = 0;
        uint16_t attrs = 0;
        for (size_t i = 0; i < cells.size(); ++i) {
            const char32_t ch = cells[i].ch;
            any |= ch;
            attrs |= cells[i].attrs;
            lower.text[i] = ch == 0 ? ' ' : char(ch >= U'A' && ch <= U'Z' ? ch + 32 : ch);
        }
        const bool ascii = any < 0x80 && !(attrs & attrWideTail);
        lower.state = ascii ? LowerText::State::ascii : LowerText::State::other;
        if (!ascii)
            std::string().swap(lower.text);
    }
    return lower.state == LowerText::State::ascii ? &lower.text : nullptr;
}

} // namespace orvanta::terminal::emulator
