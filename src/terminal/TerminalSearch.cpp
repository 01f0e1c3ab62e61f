#include "terminal/TerminalSearch.h"

#include "platform/Text.h"
#include "terminal/CellTextMap.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QStringView>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::terminal {

using emulator::attrWideTail;
using emulator::Cell;
using emulator::TerminalLine;
using emulator::TerminalScreen;

namespace {

// One line in lower case, built straight from its cells (ASCII inline, the rest through QString), and
// whether every cell gave exactly one UTF-16 unit (then a text index is a column).
struct FoldedLine {
    std::u16string text;
    qsizetype contentEnd = 0; // just past the last unit that is not a blank or a tab
    bool oneUnitPerCell = true;

    void build(const TerminalScreen& screen, const TerminalLine& line, int columns, qsizetype needleLength) {
        text.clear();
        contentEnd = 0;
        oneUnitPerCell = true;
        QString characters;
        const size_t stored = std::min(line.cells.size(), size_t(columns));
        for (size_t col = 0; col < stored; ++col) {
            const Cell& cell = line.cells[col];
            if (cell.attrs & attrWideTail) {
                text.push_back(u' ');
                continue;
            }
            const char32_t ch = cell.ch;
            if (ch < 0x80) {
                const char16_t c = ch == 0 ? u' ' : char16_t(ch >= U'A' && ch <= U'Z' ? ch + 32 : ch);
                text.push_back(c);
                if (c != u' ' && c != u'\t')
                    contentEnd = qsizetype(text.size());
                continue;
            }
            characters.clear();
            screen.appendCellCharacters(characters, cell);
            const QString lower = characters.toLower();
            if (lower.size() != 1)
                oneUnitPerCell = false;
            text.append(reinterpret_cast<const char16_t*>(lower.utf16()), size_t(lower.size()));
            contentEnd = qsizetype(text.size());
        }
        // Blanks past the content matter only as far as a match that starts in the content can reach.
        const qsizetype available = qsizetype(text.size()) + (columns - qsizetype(stored));
        const qsizetype wanted = std::min(available, contentEnd + needleLength - 1);
        text.resize(size_t(std::max<qsizetype>(wanted, 0)), u' ');
    }
};

// A line whose cells are all plain ASCII is searched on its cells, with no text built: most lines are, and the
// cells a needle of ASCII characters can start at are rare. The pass over the cells is kept light (it reads every
// cell of the scrollback): whether the line is plain ASCII is gathered on the way and decided at its end, and the
// end of its content is looked up only for a line that matched. The result is what the folded text would give.
class AsciiLineSearch {
  public:
    static constexpr size_t prefetchCells = 64;

    // `needle`: lower case, ASCII only.
    explicit AsciiLineSearch(const QString& needle) {
        m_needle.reserve(size_t(needle.size()));
        for (const QChar c : needle)
            m_needle.push_back(char(c.unicode()));
        const char first = m_needle.front();
        m_firstMask = first >= 'a' && first <= 'z' ? 0x20 : 0; // a letter matches both cases
        m_first = char32_t(first);
        m_firstIsBlank = first == ' ';
    }

    // Appends the line's matches; false (and nothing appended) when a cell is not plain ASCII.
    bool search(const TerminalLine& line, int columns, int row, int length,
                QList<TerminalSearchResult>& results) const {
        const qsizetype before = results.size();
        const size_t stored = std::min(line.cells.size(), size_t(columns));
        const Cell* cells = line.cells.data();
        const char32_t first = m_first;
        const char32_t mask = m_firstMask;
        const char32_t blankFirst = m_firstIsBlank ? 0 : 0xffffffffu; // a blank needle starts at empty cells too
        char32_t anyChar = 0;
        uint32_t anyAttrs = 0;
        size_t nextStart = 0; // matches do not overlap
        for (size_t col = 0; col < stored; ++col) {
            if ((col & 3) == 0)
                __builtin_prefetch(cells + col + prefetchCells); // a cache line of four cells, well ahead
            const char32_t ch = cells[col].ch;
            anyChar |= ch;
            anyAttrs |= cells[col].attrs;
            if ((ch | mask) != first && ch != blankFirst)
                continue;
            if (col >= nextStart && matchesAt(cells, stored, size_t(columns), col)) {
                results.append({row, int(col), length});
                nextStart = col + m_needle.size();
            }
        }
        // Cells that are not plain ASCII (the marks made the comparisons above meaningless): the caller's.
        if (anyChar >= 0x80 || (anyAttrs & attrWideTail)) {
            results.resize(before);
            return false;
        }
        if (results.size() > before) {
            // A match that starts in the blanks after the content is none.
            size_t contentEnd = stored;
            while (contentEnd > 0 && isBlank(cells[contentEnd - 1].ch))
                --contentEnd;
            while (results.size() > before && size_t(results.last().col) >= contentEnd)
                results.removeLast();
        }
        return true;
    }

    // The pass reads ahead of itself within a line; the start of the next line is asked for before.
    static void prefetchStart(const TerminalLine& line) {
        const size_t cells = std::min(line.cells.size(), prefetchCells);
        for (size_t col = 0; col < cells; col += 4)
            __builtin_prefetch(line.cells.data() + col);
    }

    // A scrollback line's lower-case text kept by the scrollback: the needle is looked for in its bytes. Only for
    // a needle that does not end in a blank (such a match may reach into the blanks past the stored cells).
    bool searchText(const std::string& text, int columns, int row, int length,
                    QList<TerminalSearchResult>& results) const {
        const std::string_view haystack(text.data(), std::min(text.size(), size_t(columns)));
        size_t contentEnd = haystack.size();
        while (contentEnd > 0 && (haystack[contentEnd - 1] == ' ' || haystack[contentEnd - 1] == '\t'))
            --contentEnd;
        for (size_t at = haystack.find(m_needle); at != std::string_view::npos && at < contentEnd;
             at = haystack.find(m_needle, at + m_needle.size()))
            results.append({row, int(at), length});
        return true;
    }
    bool endsInBlank() const { return m_needle.back() == ' '; }

    static bool isAscii(const QString& needle) {
        return std::all_of(needle.cbegin(), needle.cend(), [](QChar c) { return c.unicode() < 0x80; });
    }

  private:
    static bool isBlank(char32_t ch) { return ch == 0 || ch == U' ' || ch == U'\t'; }
    static char fold(char32_t ch) {
        if (ch == 0)
            return ' ';
        return char(ch >= U'A' && ch <= U'Z' ? ch + 32 : ch);
    }

    // Whether the needle lies at `col`; cells past the stored ones are blanks up to the line's width.
    bool matchesAt(const Cell* cells, size_t stored, size_t columns, size_t col) const {
        const size_t n = m_needle.size();
        if (col + n > columns)
            return false;
        for (size_t k = 1; k < n; ++k) {
            const size_t at = col + k;
            if ((at < stored ? fold(cells[at].ch) : ' ') != m_needle[k])
                return false;
        }
        return true;
    }

    std::string m_needle;
    char32_t m_first = 0;
    char32_t m_firstMask = 0;
    bool m_firstIsBlank = false;
};

} // namespace

constexpr int lowerTextLookahead = 8;

QList<TerminalSearchResult> searchTerminalBuffer(const TerminalScreen& screen, const QString& searchText) {
    QList<TerminalSearchResult> results;
    if (searchText.isEmpty())
        return results;
    const QString needle = searchText.toLower();
    const int length = int(platform::graphemeCount(searchText));
    const int columns = screen.columns();
    const int last = std::min(screen.scrollBase() + screen.rows() + 99, screen.lineCount() - 1);
    FoldedLine folded;
    folded.text.reserve(size_t(columns) * 2);
    std::optional<AsciiLineSearch> ascii;
    if (AsciiLineSearch::isAscii(needle))
        ascii.emplace(needle);
    const bool lowerTexts = ascii && !ascii->endsInBlank();
    for (int row = 0; row <= last; ++row) {
        // Scrollback lines of plain ASCII: their kept lower-case text, with no cell read.
        if (lowerTexts) {
            if (const std::string* text = screen.asciiLowerText(row)) {
                // The copies a few lines on are asked for ahead of their turn (they are apart in memory).
                if (row + lowerTextLookahead <= last)
                    if (const std::string* ahead = screen.asciiLowerText(row + lowerTextLookahead))
                        for (size_t at = 0; at < ahead->size(); at += 64)
                            __builtin_prefetch(ahead->data() + at);
                ascii->searchText(*text, columns, row, length, results);
                continue;
            }
        }
        const TerminalLine* line = screen.line(row);
        if (!line)
            continue;
        if (row < last)
            if (const TerminalLine* next = screen.line(row + 1); next && !next->cells.empty())
                AsciiLineSearch::prefetchStart(*next);
        if (ascii && ascii->search(*line, columns, row, length, results))
            continue;
        folded.build(screen, *line, columns, needle.size());
        if (folded.contentEnd == 0)
            continue; // blanks and tabs only
        const QStringView haystack(folded.text.data(), qsizetype(folded.text.size()));
        qsizetype from = 0;
        std::optional<CellTextMap> map;
        while (true) {
            const qsizetype index = haystack.indexOf(needle, from);
            if (index < 0 || index >= folded.contentEnd)
                break;
            int col = int(index);
            if (!folded.oneUnitPerCell) {
                if (!map)
                    map.emplace(screen, row, TerminalScreen::Buffer::active, true);
                col = map->cellAtIndex(int(index));
            }
            results.append({row, col, length});
            from = index + needle.size();
        }
    }
    return results;
}

} // namespace orvanta::terminal
