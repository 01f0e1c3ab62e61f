// Combining marks that arrive after the glyph they belong to, in a later write. libvterm joins them to
// that glyph only while its cursor is past it; a glyph in the last column leaves the cursor on it (a wrap
// pending), and libvterm then prints the marks alone at the start of the next line. The screen joins them
// itself there, so where a read ended does not decide where marks go.
#include "terminal/emulator/TerminalScreen.h"

#include <QChar>

#include <vterm.h>

namespace orvanta::terminal::emulator {

namespace {

// The character encoded at the start of [at, end) and its length, or 0 when it is not one well-formed
// UTF-8 sequence of two to four bytes (ASCII never joins anything).
size_t decodeCharacter(const unsigned char* at, const unsigned char* end, char32_t& c) {
    const size_t available = size_t(end - at);
    if (available < 2 || at[0] < 0xc2 || at[0] > 0xf4)
        return 0;
    const size_t length = at[0] < 0xe0 ? 2 : at[0] < 0xf0 ? 3 : 4;
    if (available < length)
        return 0;
    c = at[0] & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((at[i] & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (at[i] & 0x3f);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c < 0xe000))
        return 0;
    return length;
}

} // namespace

bool TerminalScreen::joinsPreviousGlyph(char32_t c) {
    // libvterm 0.1.4 takes the zero-width characters of Markus Kuhn's wcwidth (Unicode 5.0): non-spacing
    // and enclosing marks, format characters but the soft hyphen, the Hangul medial vowels and final
    // consonants, and ZERO WIDTH SPACE. Qt knows today's categories; these few changed since.
    switch (c) {
    case 0x06de: // now a symbol
    case 0x1734: // now spacing marks
    case 0x302e:
    case 0x302f:
        return true;
    case 0x180e: // then a space
    case 0x1885: // then letters
    case 0x1886:
    case 0x1a1b: // then spacing marks
    case 0xa802:
        return false;
    default:
        break;
    }
    if (c < 0x300)
        return false;
    if ((c >= 0x1160 && c <= 0x11ff) || c == 0x200b)
        return true;
    const QChar::UnicodeVersion version = QChar::unicodeVersion(c);
    if (version == QChar::Unicode_Unassigned || version > QChar::Unicode_5_0)
        return false;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
           category == QChar::Other_Format;
}

size_t TerminalScreen::joinMarksToLastGlyph(const char* bytes, size_t length) {
    // libvterm's cursor still on the last glyph it printed: a wrap is pending after it (or autowrap is
    // off and it ended in the last column). Marks printed alone have no width: libvterm's cursor stays on
    // them, and libvterm still joins later marks to them itself.
    if (!m_lastGlyph.valid || m_lastGraphic.empty() || m_lastGlyph.width < 1)
        return 0;
    VTermPos pos{};
    vterm_state_get_cursorpos(m_state, &pos);
    if (pos.row != m_lastGlyph.row || pos.col != m_lastGlyph.col)
        return 0;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = begin + length;
    std::u32string marks;
    const unsigned char* at = begin;
    char32_t c = 0;
    while (size_t n = decodeCharacter(at, end, c)) {
        if (!joinsPreviousGlyph(c))
            break;
        marks.push_back(c);
        at += n;
    }
    if (marks.empty())
        return 0;
    // What libvterm does when its cursor is past the glyph: the glyph again, with the marks added.
    std::vector<uint32_t> chars(m_lastGraphic.begin(), m_lastGraphic.end());
    chars.insert(chars.end(), marks.begin(), marks.end());
    chars.push_back(0);
    onPutGlyph(chars.data(), m_lastGlyph.width, m_lastGlyph.protectedCell, m_lastGlyph.row, m_lastGlyph.col);
    return size_t(at - begin);
}

} // namespace orvanta::terminal::emulator
