#include "terminal/TerminalSearch.h"

#include "platform/Text.h"
#include "terminal/CellTextMap.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QStringView>

#include <algorithm>
#include <optional>
#include <string>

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

} // namespace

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
    for (int row = 0; row <= last; ++row) {
        const TerminalLine* line = screen.line(row);
        if (!line)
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
