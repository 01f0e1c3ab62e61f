// The buffer scan behind the find bar, on a screen fed the way a program writes it: case, overlap, wrapped
// words, wide and combined characters before a match, full case mappings, blanks.
#include "terminal/TerminalSearch.h"
#include "terminal/emulator/TerminalScreen.h"

#include <gtest/gtest.h>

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
