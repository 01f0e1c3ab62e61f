#include "terminal/OutputText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

namespace orvanta::terminal {

namespace {

constexpr unsigned char ESC = 0x1b;
constexpr unsigned char BEL = 0x07;
constexpr unsigned char CAN = 0x18;
constexpr unsigned char SUB = 0x1a;
constexpr unsigned char DEL = 0x7f;

// A cursor move reaches no further right than a wide screen (text already printed further stays reachable),
// REP repeats and ICH inserts at most that many characters, and the cursor goes up at most a tall screen's rows.
constexpr size_t maxColumns = 1024;
constexpr size_t editableRows = 1000;
// Characters that repeats, insertions and blanks before the cursor may add beyond one per byte of output: a few
// screens of rules and padding drawn that way, however short the output that drew them.
constexpr size_t spareCharacters = 64 * 1024;

// zsh's mark of an output that did not end its last line (bold, reverse, "%", reverse off, bold, reset), "#"
// for the superuser. zsh pads it with spaces to the screen's width and returns twice, so that it wraps onto a
// line of its own after such an output and is blanked after any other.
constexpr QByteArrayView partialLineMarks[] = {"\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m",
                                               "\x1b[1m\x1b[7m#\x1b[27m\x1b[1m\x1b[0m"};

// Length of the partial-line mark at `p` with its padding, or 0.
size_t partialLineMarkAt(const unsigned char* p, const unsigned char* end) {
    if (end - p < partialLineMarks[0].size() || p[3] != 'm' || p[6] != '7')
        return 0; // most sequences are told apart here, before any comparison
    for (QByteArrayView mark : partialLineMarks) {
        const auto size = size_t(mark.size());
        if (size_t(end - p) < size || std::memcmp(p, mark.data(), size) != 0)
            continue;
        const unsigned char* q = p + size;
        for (int returns = 0; returns < 2; ++returns) {
            const unsigned char* r = q;
            while (r < end && *r == ' ')
                ++r;
            if (r == end || *r != '\r')
                return size_t(q - p);
            q = r + 1;
        }
        return size_t(q - p);
    }
    return 0;
}

// The character encoded at `p` and its length. A byte that starts no character, or a character cut short, shows
// as one U+FFFD for the longest start of a valid character there (as the emulator and Qt decode it).
std::pair<char32_t, size_t> decodeUtf8(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    size_t length = 0;
    char32_t c = 0;
    // The range of the second byte: narrower after E0, ED, F0 and F4, which would give overlong forms,
    // surrogates or code points past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, c = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, c = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, c = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {U'\uFFFD', 1};
    }
    for (size_t i = 1; i < length; ++i) {
        if (p + i == end || p[i] < low || p[i] > high)
            return {U'\uFFFD', i};
        c = (c << 6) | (p[i] & 0x3f);
        low = 0x80;
        high = 0xbf;
    }
    return {c, length};
}

// Appends `line` without its trailing blanks, in UTF-16 (the characters are valid code points).
void appendLine(QString& out, const std::u32string& line) {
    const size_t length = line.find_last_not_of(U" \t") + 1; // npos + 1 == 0
    const qsizetype at = out.size();
    const bool basic = std::all_of(line.begin(), line.begin() + ptrdiff_t(length), [](char32_t c) { return c < 0x10000; });
    out.resize(at + qsizetype(length) * (basic ? 1 : 2));
    char16_t* const start = reinterpret_cast<char16_t*>(out.data()) + at;
    if (basic) {
        std::transform(line.begin(), line.begin() + ptrdiff_t(length), start, [](char32_t c) { return char16_t(c); });
        return;
    }
    char16_t* q = start;
    for (size_t i = 0; i < length; ++i) {
        const char32_t c = line[i];
        if (c < 0x10000) {
            *q++ = char16_t(c);
        } else {
            *q++ = char16_t(0xd7c0 + (c >> 10));
            *q++ = char16_t(0xdc00 + (c & 0x3ff));
        }
    }
    out.truncate(at + (q - start));
}

// The first byte from `p` on that is not printable ASCII (a control, DEL, or part of a UTF-8 character), or `end`:
// eight bytes at a time while there is room.
const unsigned char* endOfAscii(const unsigned char* p, const unsigned char* end) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highs = 0x8080808080808080;
    while (end - p >= 8) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        const uint64_t below = (x - ones * 0x20) & ~x & highs; // a byte under 0x20
        const uint64_t above = ((x + ones) | x) & highs;       // a byte of 0x7f or more
        if (below | above)
            break;
        p += 8;
    }
    while (p < end && *p >= 0x20 && *p < DEL)
        ++p;
    return p;
}

class Reader {
  public:
    // Beyond repeats and blanks, no byte shows as more than one UTF-16 unit: the text is reserved at once.
    explicit Reader(qsizetype bytes) : m_spare(size_t(bytes) + spareCharacters) { m_done.reserve(bytes); }
    void read(const unsigned char* p, const unsigned char* end);
    QString text();

  private:
    enum class State { ground, escape, escapeIntermediate, csi, string, escapeInString };

    std::u32string& line() { return m_lines[m_row]; }
    // Blanks up to the cursor when it stands past the end of its line (as much as the spare allows).
    void padToCursor();
    // Up to `count` of the characters that sequences may add beyond what the output printed.
    size_t takeSpare(size_t count);
    void put(char32_t c);
    // `count` of `c` at once, as that many put(c) would.
    void putRepeated(char32_t c, size_t count);
    void putAscii(const unsigned char* p, const unsigned char* end);
    void control(unsigned char c);
    void tab();
    // A new line, at its start: output read with and without the terminal's translation of line feeds
    // (ONLCR) gives the same lines.
    void lineFeed();
    void moveRow(long delta);
    size_t reachableColumn(size_t column) { return std::min(column, std::max(maxColumns, line().size())); }
    void clearAll();
    void escapeFinal(unsigned char c);
    void startCsi();
    // One byte of a control sequence after its introducer.
    void csiByte(unsigned char c);
    void csiFinal(unsigned char c);

    std::deque<std::u32string> m_lines{1}; // the lines the cursor can still reach, the last one at the bottom
    QString m_done;                         // the lines above them, each ended by a line feed
    size_t m_row = 0;
    size_t m_col = 0;
    char32_t m_last = 0; // the last character printed, for REP
    // What REP, ICH and blanks before the cursor may still add: the output's size and a spare, so that a few bytes
    // repeated cannot make the text grow without bound (on a screen they overwrite the same rows).
    size_t m_spare;

    State m_state = State::ground;
    enum class CsiPhase { leader, parameters, intermediates } m_phase = CsiPhase::leader;
    bool m_plain = true; // no leader, no intermediates: one of the sequences below, if any
    int m_params[2] = {-1, -1};
    int m_paramIndex = 0;
};

size_t Reader::takeSpare(size_t count) {
    count = std::min(count, m_spare);
    m_spare -= count;
    return count;
}

void Reader::padToCursor() {
    std::u32string& l = line();
    if (m_col > l.size()) {
        m_col = l.size() + takeSpare(m_col - l.size());
        l.resize(m_col, U' ');
    }
}

void Reader::put(char32_t c) {
    padToCursor();
    std::u32string& l = line();
    if (m_col == l.size())
        l.push_back(c);
    else
        l[m_col] = c;
    ++m_col;
    m_last = c;
}

void Reader::putRepeated(char32_t c, size_t count) {
    if (count == 0)
        return;
    padToCursor();
    std::u32string& l = line();
    if (m_col + count > l.size())
        l.resize(m_col + count);
    std::fill_n(l.begin() + ptrdiff_t(m_col), count, c);
    m_col += count;
    m_last = c;
}

void Reader::putAscii(const unsigned char* p, const unsigned char* end) {
    padToCursor();
    std::u32string& l = line();
    const size_t count = size_t(end - p);
    if (m_col + count > l.size())
        l.resize(m_col + count);
    std::copy(p, end, l.begin() + ptrdiff_t(m_col));
    m_col += count;
    m_last = end[-1];
}

void Reader::control(unsigned char c) {
    switch (c) {
    case '\r':
        m_col = 0;
        break;
    case '\n':
    case '\v':
    case '\f':
        lineFeed();
        break;
    case '\b':
        if (m_col > 0)
            --m_col;
        break;
    case '\t':
        tab();
        break;
    default:
        break; // BEL, NUL and the rest act on nothing shown
    }
}

void Reader::tab() {
    padToCursor();
    std::u32string& l = line();
    if (m_col == l.size()) {
        // As printed: the blank up to the next stop stays a tab, as columns of a table.
        l.push_back(U'\t');
        m_col = l.size();
    } else {
        m_col = std::min(l.size(), (m_col / 8 + 1) * 8);
    }
}

void Reader::lineFeed() {
    if (m_row + 1 == m_lines.size()) {
        if (m_lines.size() == editableRows) {
            // The top line leaves the cursor's reach: it is final. Its storage serves the new line.
            std::u32string top = std::move(m_lines.front());
            m_lines.pop_front();
            appendLine(m_done, top);
            m_done += QLatin1Char('\n');
            top.clear();
            m_lines.push_back(std::move(top));
        } else {
            m_lines.emplace_back();
            ++m_row;
        }
    } else {
        ++m_row;
    }
    m_col = 0;
}

void Reader::moveRow(long delta) {
    const long row = long(m_row) + delta;
    m_row = size_t(std::clamp(row, 0L, long(m_lines.size()) - 1));
}

void Reader::clearAll() {
    m_done.clear();
    m_lines.assign(1, {});
    m_row = 0;
}

void Reader::escapeFinal(unsigned char c) {
    switch (c) {
    case 'c': // full reset: the screen is emptied
        clearAll();
        m_col = 0;
        break;
    case 'D': // index, read as a line feed
        lineFeed();
        break;
    case 'E': // next line
        lineFeed();
        break;
    case 'M': // reverse index
        moveRow(-1);
        break;
    default:
        break;
    }
}

void Reader::startCsi() {
    m_state = State::csi;
    m_phase = CsiPhase::leader;
    m_plain = true;
    m_params[0] = m_params[1] = -1;
    m_paramIndex = 0;
}

void Reader::csiByte(unsigned char c) {
    if (m_phase == CsiPhase::leader) {
        m_phase = CsiPhase::parameters;
        if (c >= 0x3c && c <= 0x3f) {
            m_plain = false;
            return;
        }
    }
    if (m_phase == CsiPhase::parameters) {
        if (c >= '0' && c <= '9') {
            if (m_paramIndex < 2) {
                int& param = m_params[m_paramIndex];
                param = std::min((param < 0 ? 0 : param) * 10 + (c - '0'), 100000);
            }
            return;
        }
        if (c == ';' || c == ':') {
            ++m_paramIndex;
            return;
        }
        m_phase = CsiPhase::intermediates;
    }
    if (c >= 0x20 && c <= 0x2f) {
        m_plain = false;
        return;
    }
    // A final byte runs the sequence; any other byte ends it unrun.
    m_state = State::ground;
    if (c >= 0x40 && c <= 0x7e && m_plain)
        csiFinal(c);
}

void Reader::csiFinal(unsigned char c) {
    const int first = m_params[0];
    const size_t count = size_t(std::max(1, first));
    std::u32string& l = line();
    switch (c) {
    case 'K': // erase in line
        if (first <= 0) {
            if (m_col < l.size())
                l.resize(m_col);
        } else if (first == 1) {
            std::fill_n(l.begin(), std::min(m_col + 1, l.size()), U' ');
        } else if (first == 2) {
            l.clear();
        }
        break;
    case 'X': // erase characters
        if (m_col < l.size())
            std::fill_n(l.begin() + ptrdiff_t(m_col), std::min(count, l.size() - m_col), U' ');
        break;
    case 'P': // delete characters
        if (m_col < l.size())
            l.erase(m_col, std::min(count, l.size() - m_col));
        break;
    case '@': // insert blanks
        if (m_col < l.size())
            l.insert(m_col, takeSpare(std::min(count, maxColumns)), U' ');
        break;
    case 'C':
    case 'a':
        m_col = reachableColumn(m_col + count);
        break;
    case 'D':
        m_col = m_col > count ? m_col - count : 0;
        break;
    case 'G':
    case '`':
        m_col = reachableColumn(count - 1);
        break;
    case 'H':
    case 'f': // the row is a screen row, which these lines do not know: only the column is followed
        m_col = reachableColumn(size_t(std::max(1, m_params[1])) - 1);
        break;
    case 'A':
        moveRow(-long(count));
        break;
    case 'F':
        moveRow(-long(count));
        m_col = 0;
        break;
    case 'B':
    case 'e':
        moveRow(long(count));
        break;
    case 'E':
        moveRow(long(count));
        m_col = 0;
        break;
    case 'J': // erase in display: below the cursor, or all
        if (first <= 0) {
            if (m_col < l.size())
                l.resize(m_col);
            m_lines.resize(m_row + 1);
        } else if (first >= 2) {
            clearAll();
        }
        break;
    case 'b': // repeat the last character
        if (m_last != 0)
            putRepeated(m_last, takeSpare(std::min(count, maxColumns)));
        break;
    default:
        break; // colours, modes, margins, reports: nothing shown
    }
}

void Reader::read(const unsigned char* p, const unsigned char* end) {
    while (p < end) {
        const unsigned char c = *p;
        switch (m_state) {
        case State::ground: {
            if (c >= 0x20 && c < DEL) {
                const unsigned char* q = endOfAscii(p + 1, end);
                putAscii(p, q);
                p = q;
                continue;
            }
            if (c == ESC) {
                if (const size_t mark = partialLineMarkAt(p, end)) {
                    if (m_col > 0)
                        lineFeed();
                    p += mark;
                    continue;
                }
                m_state = State::escape;
            } else if (c >= 0x80) {
                const auto [character, length] = decodeUtf8(p, end);
                p += length;
                if (character >= 0xa0 || character < 0x80) // C1 controls written in UTF-8 act on nothing shown
                    put(character);
                continue;
            } else {
                control(c);
            }
            ++p;
            continue;
        }
        case State::string:
            // Up to its terminator (BEL or ESC \), or CAN or SUB, which cancel it.
            while (p < end && *p != BEL && *p != ESC && *p != CAN && *p != SUB)
                ++p;
            if (p < end) {
                m_state = *p == ESC ? State::escapeInString : State::ground;
                ++p;
            }
            continue;
        case State::escapeInString:
            if (c == '\\') {
                m_state = State::ground;
                ++p;
            } else {
                m_state = State::escape; // an ESC that ends a string unfinished starts a sequence of its own
            }
            continue;
        default:
            break;
        }

        // Inside an escape or control sequence: controls act without ending it, as on the screen.
        ++p;
        if (c == ESC) {
            m_state = State::escape;
            continue;
        }
        if (c == CAN || c == SUB) {
            m_state = State::ground;
            continue;
        }
        if (c < 0x20) {
            control(c);
            continue;
        }
        if (c == DEL)
            continue;
        switch (m_state) {
        case State::escape:
            if (c == '[') {
                startCsi();
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                m_state = State::string;
            } else if (c >= 0x20 && c <= 0x2f) {
                m_state = State::escapeIntermediate;
            } else if (c < 0x80) {
                m_state = State::ground;
                escapeFinal(c);
            }
            break;
        case State::escapeIntermediate:
            if (c >= 0x30 && c < 0x80)
                m_state = State::ground;
            break;
        case State::csi:
            csiByte(c);
            break;
        default:
            break;
        }
    }
}

QString Reader::text() {
    QString out = std::move(m_done);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            out += QLatin1Char('\n');
        appendLine(out, m_lines[i]);
    }
    return out.trimmed();
}

} // namespace

QString outputText(QByteArrayView raw) {
    Reader reader(raw.size());
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    reader.read(p, p + raw.size());
    return reader.text();
}

} // namespace orvanta::terminal
