#include "terminal/OutputText.h"

#include <algorithm>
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
// REP repeats at most that many characters, and the cursor goes up at most a tall screen's rows.
constexpr size_t maxColumns = 1024;
constexpr size_t editableRows = 1000;

// zsh's mark of an output that did not end its last line (bold, reverse, "%", reverse off, bold, reset), "#"
// for the superuser. zsh pads it with spaces to the screen's width and returns twice, so that it wraps onto a
// line of its own after such an output and is blanked after any other.
constexpr QByteArrayView partialLineMarks[] = {"\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m",
                                               "\x1b[1m\x1b[7m#\x1b[27m\x1b[1m\x1b[0m"};

// Length of the partial-line mark at `p` with its padding, or 0.
size_t partialLineMarkAt(const unsigned char* p, const unsigned char* end) {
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

class Reader {
  public:
    void read(const unsigned char* p, const unsigned char* end);
    QString text();

  private:
    enum class State { ground, escape, escapeIntermediate, csi, string, escapeInString };

    std::u32string& line() { return m_lines[m_row]; }
    void put(char32_t c);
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

    State m_state = State::ground;
    enum class CsiPhase { leader, parameters, intermediates } m_phase = CsiPhase::leader;
    bool m_plain = true; // no leader, no intermediates: one of the sequences below, if any
    int m_params[2] = {-1, -1};
    int m_paramIndex = 0;
};

void Reader::put(char32_t c) {
    std::u32string& l = line();
    if (m_col > l.size())
        l.resize(m_col, U' ');
    if (m_col == l.size())
        l.push_back(c);
    else
        l[m_col] = c;
    ++m_col;
    m_last = c;
}

void Reader::putAscii(const unsigned char* p, const unsigned char* end) {
    std::u32string& l = line();
    if (m_col == l.size()) {
        l.append(p, end);
        m_col = l.size();
        m_last = end[-1];
        return;
    }
    for (; p < end; ++p)
        put(*p);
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
    std::u32string& l = line();
    if (m_col >= l.size()) {
        // As printed: the blank up to the next stop stays a tab, as columns of a table.
        l.resize(m_col, U' ');
        l.push_back(U'\t');
        m_col = l.size();
    } else {
        m_col = std::min(l.size(), (m_col / 8 + 1) * 8);
    }
}

void Reader::lineFeed() {
    if (m_row + 1 == m_lines.size()) {
        m_lines.emplace_back();
        if (m_lines.size() > editableRows) {
            std::u32string& top = m_lines.front();
            const size_t kept = top.find_last_not_of(U" \t") + 1; // npos + 1 == 0
            m_done += QString::fromUcs4(top.data(), qsizetype(kept));
            m_done += QLatin1Char('\n');
            m_lines.pop_front();
            --m_row;
        }
    }
    ++m_row;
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
            l.insert(m_col, std::min(count, maxColumns), U' ');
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
        if (m_last != 0) {
            for (size_t i = std::min(count, maxColumns); i > 0; --i)
                put(m_last);
        }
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
                const unsigned char* q = p + 1;
                while (q < end && *q >= 0x20 && *q < DEL)
                    ++q;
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
        const std::u32string& l = m_lines[i];
        const size_t kept = l.find_last_not_of(U" \t") + 1;
        out += QString::fromUcs4(l.data(), qsizetype(kept));
        if (i + 1 < m_lines.size())
            out += QLatin1Char('\n');
    }
    return out.trimmed();
}

} // namespace

QString outputText(QByteArrayView raw) {
    Reader reader;
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    reader.read(p, p + raw.size());
    return reader.text();
}

} // namespace orvanta::terminal
