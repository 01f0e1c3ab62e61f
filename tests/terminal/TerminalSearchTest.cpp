// The buffer scan behind the find bar, on a screen fed the way a program writes it: case, overlap, wrapped
// words, wide and combined characters before a match, full case mappings, blanks; the lower-case copies of the
// scrollback's lines; and searches again after the scrollback changed under the copies an earlier search made.
#include "terminal/TerminalSearch.h"
#include "terminal/emulator/TerminalScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace orvanta::terminal;
using emulator::TerminalScreen;

namespace {
std::vector<std::tuple<int, int, int>> rowsOf(const QList<TerminalSearchResult>& results) {
    std::vector<std::tuple<int, int, int>> rows;
    for (const TerminalSearchResult& r : results)
        rows.emplace_back(r.row, r.col, r.length);
    return rows;
}
} // namespace

TEST(TerminalSearch, FindsMatchesByCellColumn) {
    struct Case {
        const char* name;
        QByteArray output; // fed to a 4 × 10 screen
        QString needle;
        std::vector<std::tuple<int, int, int>> expected; // row, column, length
    };
    const Case cases[] = {
        {"case-insensitive, typed length", "error\r\nError\r\nERROR", QStringLiteral("ERROR"),
         {{0, 0, 5}, {1, 0, 5}, {2, 0, 5}}},
        {"no overlap", "aaaa", QStringLiteral("aa"), {{0, 0, 2}, {0, 2, 2}}},
        {"wrapped word not found", "12345678wrap", QStringLiteral("wrap"), {}},
        {"same word on one line", "12345678\r\nwrap", QStringLiteral("wrap"), {{1, 0, 4}}},
        {"emoji before the match", "\xF0\x9F\x98\x80 ok", QStringLiteral("ok"), {{0, 3, 2}}},
        {"CJK before the match", "\xE6\x97\xA5\xE6\x9C\xAC ok", QStringLiteral("ok"), {{0, 5, 2}}},
        {"combining mark before the match", "e\xCC\x81 ok", QStringLiteral("ok"), {{0, 2, 2}}},
        {"match of a combined character counts one", "xe\xCC\x81y", QStringLiteral("e\u0301y"), {{0, 1, 2}}},
        {"dotted capital I lowers to two units", "\xC4\xB0stanbul", QStringLiteral("istanbul"), {}},
        {"dotted capital I against itself", "\xC4\xB0stanbul x", QStringLiteral("\u0130stanbul"), {{0, 0, 8}}},
        {"column after a dotted capital I", "\xC4\xB0 ok", QStringLiteral("ok"), {{0, 2, 2}}},
        {"leading blank", "an error", QStringLiteral(" error"), {{0, 2, 6}}},
        {"blank matches only inside the text", "a b", QStringLiteral(" "), {{0, 1, 1}}},
        {"match reaching into trailing blanks", "abc", QStringLiteral("c  "), {{0, 2, 3}}},
        {"blank lines skipped", "\r\n\r\n  ", QStringLiteral(" "), {}},
        {"empty text", "abc", QString(), {}},
        {"Kelvin sign lowers to a k", "\xE2\x84\xAA" "elvin", QStringLiteral("kelvin"), {{0, 0, 6}}},
        {"accent after a match", "ok \xC3\xA9 ok", QStringLiteral("OK"), {{0, 0, 2}, {0, 5, 2}}},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(4, 10);
        screen.feed(c.output);
        EXPECT_EQ(rowsOf(searchTerminalBuffer(screen, c.needle)), c.expected) << c.name;
    }
}

TEST(TerminalSearch, CoversScrollbackAndScreenInBufferOrder) {
    TerminalScreen screen(3, 20);
    for (int i = 0; i < 8; ++i)
        screen.feed(QByteArray(QByteArray("line ") + QByteArray::number(i) + (i % 2 ? " hit" : "") + "\r\n"));
    const auto results = searchTerminalBuffer(screen, QStringLiteral("HIT"));
    ASSERT_EQ(results.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i].row, 2 * i + 1);
        EXPECT_EQ(screen.lineText(results[i].row), QStringLiteral("line %1 hit").arg(2 * i + 1));
    }
}

// A search, then a change of the scrollback, then more searches: the same results as on a screen that went
// through the same changes without the earlier search (whose scrollback made its lower-case copies afresh).
TEST(TerminalSearch, SearchesAgainAfterTheScrollbackChanged) {
    const auto lines = [](const char* word, int from, int count) {
        QByteArray out;
        for (int i = from; i < from + count; ++i)
            out += QByteArray(word) + ' ' + QByteArray::number(i) + (i % 3 ? "" : " \xC3\xA9") + "\r\n";
        return out;
    };
    const struct {
        const char* name;
        int capacity;
        std::function<void(TerminalScreen&)> before;
        std::function<void(TerminalScreen&)> change;
    } cases[] = {
        {"the ring wraps", 500, [&](TerminalScreen& s) { s.feed(lines("alpha", 0, 600)); },
         [&](TerminalScreen& s) { s.feed(lines("beta", 0, 300)); }},
        {"lines go back to the screen and others come", 500,
         [&](TerminalScreen& s) { s.feed(lines("alpha", 0, 100)); },
         [&](TerminalScreen& s) {
             s.resize(40, 30);
             s.feed(lines("beta", 0, 60));
         }},
        {"the capacity shrinks", 1000, [&](TerminalScreen& s) { s.feed(lines("alpha", 0, 800)); },
         [&](TerminalScreen& s) {
             s.setScrollbackCapacity(500);
             s.feed(lines("beta", 0, 30));
         }},
        {"a clear", 500, [&](TerminalScreen& s) { s.feed(lines("alpha", 0, 100)); },
         [&](TerminalScreen& s) {
             s.resetToInitialState();
             s.feed(lines("beta", 0, 50));
         }},
    };
    const QStringList needles{QStringLiteral("ALPHA 1"), QStringLiteral("beta 2"), QStringLiteral("a 5"),
                              QStringLiteral("9 \u00e9")};
    for (const auto& c : cases) {
        TerminalScreen searched(4, 30);
        TerminalScreen fresh(4, 30);
        searched.setScrollbackCapacity(c.capacity);
        fresh.setScrollbackCapacity(c.capacity);
        c.before(searched);
        c.before(fresh);
        for (const QString& needle : needles)
            searchTerminalBuffer(searched, needle);
        c.change(searched);
        c.change(fresh);
        ASSERT_EQ(searched.lineCount(), fresh.lineCount()) << c.name;
        size_t found = 0;
        for (const QString& needle : needles) {
            const auto expected = rowsOf(searchTerminalBuffer(fresh, needle));
            found += expected.size();
            EXPECT_EQ(rowsOf(searchTerminalBuffer(searched, needle)), expected)
                << c.name << " " << needle.toStdString();
        }
        EXPECT_GT(found, 0u) << c.name;
    }
}

// The copies a search reads instead of the cells: a byte per stored cell, A to Z lowered, an empty cell a blank,
// and none for a line with any character past ASCII, wherever it stands (lines are read sixteen cells at a time,
// then one by one).
TEST(TerminalSearch, ScrollbackCopiesAreTheCellsInLowerCase) {
    QByteArray printable;
    for (char c = 0x20; c < 0x7f; ++c)
        printable += c;
    const QByteArray lowered = printable.toLower();
    const auto ab = [](int n) { return QByteArray("aB").repeated(n).left(n); };
    const struct {
        const char* name;
        QByteArray output; // one line of a 120-column screen
        std::optional<std::string> expected;
    } cases[] = {
        {"every printable character", printable, lowered.toStdString()},
        {"one cell", "Q", "q"},
        {"a block less one", ab(15), ab(15).toLower().toStdString()},
        {"one block", ab(16), ab(16).toLower().toStdString()},
        {"a block and one", ab(17), ab(17).toLower().toStdString()},
        {"two blocks and one", ab(33), ab(33).toLower().toStdString()},
        {"empty cells across a block edge", "X\x1b[20CY", "x" + std::string(20, ' ') + "y"},
        {"accent in the first block", "ab\xC3\xA9" + ab(30), std::nullopt},
        {"accent in the second block", ab(20) + "\xC3\xA9" + ab(20), std::nullopt},
        {"accent after the last block", ab(33) + "\xC3\xA9", std::nullopt},
        {"wide character", ab(18) + "\xE6\x97\xA5" + ab(20), std::nullopt},
        {"combining mark", ab(18) + "e\xCC\x81" + ab(20), std::nullopt},
        {"character past the low byte", ab(17) + "\xC4\x81" + ab(20), std::nullopt},
    };
    for (const auto& c : cases) {
        TerminalScreen screen(2, 120);
        screen.feed(QByteArray(c.output + "\r\n\r\n\r\n"));
        ASSERT_GE(screen.scrollBase(), 1) << c.name;
        const std::string* copy = screen.asciiLowerText(0);
        if (!c.expected) {
            EXPECT_EQ(copy, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_EQ(*copy, *c.expected) << c.name;
    }
}
