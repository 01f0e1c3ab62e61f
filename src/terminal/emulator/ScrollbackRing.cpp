#include "terminal/emulator/ScrollbackRing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvanta::terminal::emulator {

bool TerminalLine::hasContent() const {
    return std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return c.ch != 0 && c.ch != U' '; });
}

size_t unwrittenCellsAtEnd(const std::vector<Cell>& cells) {
    static_assert(sizeof(Cell) == 2 * sizeof(uint64_t) && Cell{} == Cell{0, 0, 0, 0, 0});
    size_t n = cells.size();
    // Blank rows are what line feeds scroll most: sixteen cells at a time against zeros first.
    static constexpr Cell unwritten[16] = {};
    while (n >= 16 && std::memcmp(&cells[n - 16], unwritten, sizeof unwritten) == 0)
        n -= 16;
    uint64_t words[8];
    while (n >= 4) {
        std::memcpy(words, &cells[n - 4], sizeof words);
        if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) != 0)
            break;
        n -= 4;
    }
    while (n > 0) {
        std::memcpy(words, &cells[n - 1], sizeof(Cell));
        if ((words[0] | words[1]) != 0)
            break;
        --n;
    }
    return cells.size() - n;
}

namespace {

// Trailing blank cells dropped; storage much larger than what is kept is given up through `spare`, if it holds more
// than `spare` does (the screen's next new row takes it instead of allocating its own).
void trimTrailingBlanks(std::vector<Cell>& cells, std::vector<Cell>& spare) {
    size_t n = cells.size() - unwrittenCellsAtEnd(cells);
    while (n > 0 && cells[n - 1].isBlank())
        --n;
    if (cells.capacity() <= 2 * n + 64) {
        cells.resize(n);
        return;
    }
    std::vector<Cell> kept(cells.begin(), cells.begin() + ptrdiff_t(n));
    if (cells.capacity() > spare.capacity())
        spare = std::move(cells);
    cells = std::move(kept);
}

} // namespace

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
    recycled.cells.clear();
    recycled.fields = {};
    recycled.wrapped = false;
    trimTrailingBlanks(line.cells, recycled.cells);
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
    if (oldest.cells.capacity() > recycled.cells.capacity()) {
        recycled.cells = std::move(oldest.cells);
        recycled.cells.clear();
    }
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

namespace {

// One byte per cell: A to Z lowered, an empty cell a blank, any other character's low byte (the caller drops the
// copy when `any`, the bits of every character, shows one past ASCII); `attrs` gathers the attributes' bits. The
// cells are most of what a first search reads, so this pass keeps its work per cell small.
void lowerCells(const Cell* cells, size_t count, char* out, char32_t& any, uint32_t& attrs) {
    size_t i = 0;
#if defined(__SSE2__)
    static_assert(offsetof(Cell, ch) == 0 && offsetof(Cell, attrs) == 12 && sizeof(Cell) == 16);
    // Sixteen cells at a time: four cells give a vector of their characters and one of their attributes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i beforeA = _mm_set1_epi32('A' - 1);
    const __m128i afterZ = _mm_set1_epi32('Z' + 1);
    const __m128i lowerBit = _mm_set1_epi32(0x20);
    __m128i anyChars = zero;
    __m128i anyAttrs = zero;
    for (; i + 16 <= count; i += 16) {
        __m128i folded[4];
        for (int group = 0; group < 4; ++group) {
            const auto* at = reinterpret_cast<const __m128i*>(cells + i + 4 * size_t(group));
            const __m128i a = _mm_loadu_si128(at);
            const __m128i b = _mm_loadu_si128(at + 1);
            const __m128i c = _mm_loadu_si128(at + 2);
            const __m128i d = _mm_loadu_si128(at + 3);
            const __m128i ch = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
            anyChars = _mm_or_si128(anyChars, ch);
            anyAttrs = _mm_or_si128(anyAttrs, _mm_unpackhi_epi64(_mm_unpackhi_epi32(a, b), _mm_unpackhi_epi32(c, d)));
            const __m128i upper = _mm_and_si128(_mm_cmpgt_epi32(ch, beforeA), _mm_cmplt_epi32(ch, afterZ));
            const __m128i empty = _mm_cmpeq_epi32(ch, zero);
            folded[group] = _mm_or_si128(ch, _mm_and_si128(_mm_or_si128(upper, empty), lowerBit));
        }
        // Characters past ASCII come out wrong here, and the copy is dropped for them.
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(folded[0], folded[1]),
                                               _mm_packs_epi32(folded[2], folded[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    const auto orLanes = [](__m128i v) {
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0x4e));
        v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0xb1));
        return uint32_t(_mm_cvtsi128_si32(v));
    };
    any |= orLanes(anyChars);
    attrs |= orLanes(anyAttrs) & 0xffffu;
#endif
    for (; i < count; ++i) {
        const char32_t ch = cells[i].ch;
        any |= ch;
        attrs |= cells[i].attrs;
        out[i] = ch == 0 ? ' ' : char(ch >= U'A' && ch <= U'Z' ? ch + 32 : ch);
    }
}

} // namespace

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
        const std::vector<Cell>& line = m_lines[s].cells;
        lower.text.resize(line.size());
        char32_t any = 0;
        uint32_t attrs = 0;
        lowerCells(line.data(), line.size(), lower.text.data(), any, attrs);
        const bool ascii = any < 0x80 && !(attrs & attrWideTail);
        lower.state = ascii ? LowerText::State::ascii : LowerText::State::other;
        if (!ascii)
            std::string().swap(lower.text);
    }
    return lower.state == LowerText::State::ascii ? &lower.text : nullptr;
}

} // namespace orvanta::terminal::emulator
