// The screen model against byte sequences: contents, attributes, lines and their fields.
#include "terminal/emulator/TerminalScreen.h"
#include "terminal/emulator/ScreenCells.h"
#include "terminal/emulator/ScreenInput.h"

#include <QDir>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace orvanta::terminal::emulator;
using Buffer = TerminalScreen::Buffer;
using orvanta::test::cellAt;
using orvanta::test::collectInput;

namespace {

// Splitting keeps empty parts, so a screen of three rows gives three strings even when its lower
// rows are blank. That is why the expected lists below spell out their trailing "" entries.
QStringList screenLines(const TerminalScreen& s, Buffer b = Buffer::active) {
    return s.screenText(b).split(QLatin1Char('\n'));
}

} // namespace

TEST(TerminalScreen, TextControlsAndCursor) {
    struct Case {
        const char* input;
        QStringList lines;
        QPoint cursor;
    };
    // Cursor points are (column, row) counted from 0, while the sequences count row;column from 1:
    // ESC[2;3H then x writes at column 2 of row 1 and leaves the cursor at {3, 1}. In the tab case
    // the next stop is column 8, so b lands there, the skipped cells read as spaces and the cursor
    // ends at 9.
    const Case cases[] = {
        {"hello", {"hello", "", ""}, {5, 0}},
        {"ab\r\ncd", {"ab", "cd", ""}, {2, 1}},
        {"abc\bX", {"abX", "", ""}, {3, 0}},
        {"a\tb", {"a       b", "", ""}, {9, 0}},
        {"abcdef\x1b[3D\x1b[K", {"abc", "", ""}, {3, 0}},
        {"\x1b[2;3Hx", {"", "  x", ""}, {3, 1}},
        {"one\r\ntwo\x1b[1;1H\x1b[2J", {"", "", ""}, {0, 0}},
        {"abc\x1b[1;2H\x1b[P", {"ac", "", ""}, {1, 0}},
        {"abc\x1b[1;2H\x1b[2@", {"a  bc", "", ""}, {1, 0}},
    };
    for (const Case& c : cases) {
        // A new screen per case keeps modes, contents and the cursor of one input from reaching
        // the next.
        TerminalScreen s(3, 20);
        s.feed(c.input);
        EXPECT_EQ(screenLines(s), c.lines) << c.input;
        EXPECT_EQ(s.cursorPosition(), c.cursor) << c.input;
    }
}

TEST(TerminalScreen, GraphicRenditionIsKeptPerCell) {
    struct Case {
        const char* input;
        uint32_t fg;
        uint32_t bg;
        uint16_t attrs;
    };
    // Semicolons separate renditions and a colon gives a sub-parameter, so 3;4;7;9 sets four
    // attributes while 4:3 sets the curly underline alone. The last case sets a bright colour and
    // bold and takes both back before x is printed, so x must carry nothing of them.
    const Case cases[] = {
        {"x", CellColor::defaultColor, CellColor::defaultColor, 0},
        {"\x1b[31mx", CellColor::indexed(1), CellColor::defaultColor, 0},
        {"\x1b[1;44mx", CellColor::defaultColor, CellColor::indexed(4), attrBold},
        {"\x1b[38;5;200;48;5;17mx", CellColor::indexed(200), CellColor::indexed(17), 0},
        {"\x1b[38;2;1;2;3mx", CellColor::rgb(1, 2, 3), CellColor::defaultColor, 0},
        {"\x1b[48;2;250;128;0mx", CellColor::defaultColor, CellColor::rgb(250, 128, 0), 0},
        {"\x1b[3;4;7;9mx", CellColor::defaultColor, CellColor::defaultColor,
         uint16_t(attrItalic | attrUnderline | attrReverse | attrStrike)},
        {"\x1b[4:3mx", CellColor::defaultColor, CellColor::defaultColor, attrCurlyUnderline},
        {"\x1b[21mx", CellColor::defaultColor, CellColor::defaultColor, attrDoubleUnderline},
        {"\x1b[95;1m\x1b[0mx", CellColor::defaultColor, CellColor::defaultColor, 0},
    };
    for (const Case& c : cases) {
        TerminalScreen s(2, 10);
        s.feed(c.input);
        const Cell& cell = cellAt(s, 0, 0);
        EXPECT_EQ(cell.ch, U'x') << c.input;
        EXPECT_EQ(cell.fg, c.fg) << c.input;
        EXPECT_EQ(cell.bg, c.bg) << c.input;
        EXPECT_EQ(cell.attrs, c.attrs) << c.input;
    }
}

TEST(TerminalScreen, EraseTakesTheCurrentBackground) {
    TerminalScreen s(2, 10);
    // The erase runs while background 2 is set. The reset after it must not touch cells already
    // erased, so the last column keeps the colour although no character was ever written there;
    // its ch stays 0.
    s.feed("\x1b[42m\x1b[2K\x1b[0m");
    EXPECT_EQ(cellAt(s, 0, 9).bg, CellColor::indexed(2));
    EXPECT_EQ(cellAt(s, 0, 9).ch, 0u);
}

TEST(TerminalScreen, WideAndCombiningCharactersTakeCellsAsOnScreen) {
    TerminalScreen s(2, 10);
    // The literal is cut before b because a hex escape takes as many hex digits as follow, and b
    // is one: written together, \xad and b would form a single escape.
    s.feed("a\xe4\xb8\xad"
           "b"); // a, CJK (two cells), b
    // The wide character starts in column 1 and its placeholder fills column 2, so b moves to
    // column 3 and the cursor to column 4.
    EXPECT_EQ(cellAt(s, 0, 1).ch, U'\u4e2d');
    EXPECT_TRUE(cellAt(s, 0, 1).attrs & attrWide);
    EXPECT_TRUE(cellAt(s, 0, 2).attrs & attrWideTail);
    EXPECT_EQ(cellAt(s, 0, 3).ch, U'b');
    // cellText gives the placeholder as a space and keeps trailing blanks, so here its ten
    // characters match the ten columns. lineText below leaves out both the placeholder and the
    // blanks at the end.
    EXPECT_EQ(s.cellText(s.scrollBase()), QString::fromUtf8("a\xe4\xb8\xad b      "));
    EXPECT_EQ(s.lineText(s.scrollBase()), QString::fromUtf8("a\xe4\xb8\xad"
                                                            "b"));
    EXPECT_EQ(s.cursorPosition(), QPoint(4, 0));

    // A combining accent joins the character before it, also when it arrives in the next write.
    TerminalScreen t(2, 10);
    t.feed("e");
    // The accent arrives after the write of e has returned, so the screen must still find the cell
    // it belongs to. That x lands in column 1 shows the mark took no column.
    t.feed("\xcc\x81x");
    EXPECT_EQ(t.cellCharacters(cellAt(t, 0, 0)), QString::fromUtf8("e\xcc\x81"));
    EXPECT_EQ(cellAt(t, 0, 1).ch, U'x');
    // The mark is part of cellText as well, so e with its accent takes two positions in the
    // string. After such a cell an index into the text is no longer a column number.
    EXPECT_EQ(t.cellText(t.scrollBase()).left(2), QString::fromUtf8("e\xcc\x81x").left(2));

    // Overwriting half of a wide character blanks the other half.
    TerminalScreen u(2, 10);
    // The wide character covers columns 0 and 1, and z is written into column 1, its second half.
    // Column 0 must lose both the character and the wide attribute, or it would claim a neighbour
    // that now holds z.
    u.feed("\xe4\xb8\xad\x1b[1;2Hz");
    EXPECT_EQ(cellAt(u, 0, 0).ch, 0u);
    EXPECT_FALSE(cellAt(u, 0, 0).attrs & attrWide);
    EXPECT_EQ(cellAt(u, 0, 1).ch, U'z');

    // A wide character that does not fit at the end of the row wraps.
    TerminalScreen w(2, 5);
    // After abcd one column of five is free and the character needs two. Column 4 stays blank and
    // the character starts the next row, so the first row reads as abcd without a trailing space.
    w.feed("abcd\xe4\xb8\xad");
    EXPECT_EQ(screenLines(w), (QStringList{"abcd", QString::fromUtf8("\xe4\xb8\xad")}));
}

TEST(TerminalScreen, RepeatAndAlignmentPatternShowWhatXtermShows) {
    // Each screen and cursor as xterm 379 shows them (read back through its print of the screen; xterm composes
    // e + U+0301 into one character where this screen keeps both in one cell).
    const QString wide = QString::fromUtf8("\xe4\xb8\xad");
    // Twenty columns of b, one full row in the cases with a large count.
    const QString bRow(20, QLatin1Char('b'));
    struct Case {
        const char* name;
        int rows;
        int columns;
        QByteArray input;
        QStringList lines;
        QPoint cursor;
    };
    // Traces for the less obvious cases. A count of 65535 after "ab" and before X prints 65538
    // characters: 3276 full rows of 20 and 18 more, so the last row is 17 b and X. Without
    // autowrap the repeats and then X overwrite column 19, and the cursor stays there. In insert
    // mode four a go in before the b, then X. When a control or sequence came in between, the
    // repeat prints nothing.
    const Case cases[] = {
        {"counts 0, 1 and none repeat once", 3, 20, "a\x1b[0bXb\x1b[1bYc\x1b[bZ", {"aaXbbYccZ", "", ""}, {9, 0}},
        {"a large count wraps and scrolls", 5, 20, "ab\x1b[65535bX", {bRow, bRow, bRow, bRow, bRow.left(17) + "X"},
         {18, 4}},
        {"a count past 65535 is 65535", 5, 20, "ab\x1b[4000000bX", {bRow, bRow, bRow, bRow, bRow.left(17) + "X"},
         {18, 4}},
        {"nothing before", 3, 20, "\x1b[3bX", {"X", "", ""}, {1, 0}},
        {"after a carriage return", 3, 20, "a\r\x1b[3bX", {"X", "", ""}, {1, 0}},
        {"after a line feed", 3, 20, "a\n\x1b[3bX", {"a", " X", ""}, {2, 1}},
        {"after a bell", 3, 20, "a\a\x1b[3bX", {"aX", "", ""}, {2, 0}},
        {"after a graphic rendition", 3, 20, "a\x1b[31m\x1b[3bX", {"aX", "", ""}, {2, 0}},
        {"after a title", 3, 20, "a\x1b]0;t\a\x1b[3bX", {"aX", "", ""}, {2, 0}},
        {"after another repeat", 3, 20, "a\x1b[2b\x1b[2bX", {"aaaX", "", ""}, {4, 0}},
        {"after a combining mark, the base alone", 3, 20, "e\xcc\x81\x1b[2bX", {"e\u0301eeX", "", ""}, {4, 0}},
        {"after a mark printed alone", 3, 20, "\xcc\x81\x1b[3bX", {"X", "", ""}, {1, 0}},
        {"after a wide character", 3, 20, "\xe4\xb8\xad\x1b[2bX", {wide + wide + wide + "X", "", ""}, {7, 0}},
        {"a wide character in the last two columns", 3, 20, "\x1b[1;19H\xe4\xb8\xad\x1b[2bX",
         {QString(18, QLatin1Char(' ')) + wide, wide + wide + "X", ""}, {5, 1}},
        {"a wide character that does not fit", 3, 20, "\x1b[1;18H\xe4\xb8\xad\x1b[2bX",
         {QString(17, QLatin1Char(' ')) + wide, wide + wide + "X", ""}, {5, 1}},
        {"at the right margin", 3, 20, "\x1b[1;18Hab\x1b[3bX", {QString(17, QLatin1Char(' ')) + "abb", "bbX", ""},
         {3, 1}},
        {"with a wrap pending", 3, 20, "\x1b[1;20Ha\x1b[2bX", {QString(19, QLatin1Char(' ')) + "a", "aaX", ""},
         {3, 1}},
        {"at the right margin without autowrap", 3, 20, "\x1b[?7l\x1b[1;18Hab\x1b[3bX",
         {QString(17, QLatin1Char(' ')) + "abX", "", ""}, {19, 0}},
        {"in insert mode", 3, 20, "\x1b[4hab\x1b[Da\x1b[3bX", {"aaaaaXb", "", ""}, {6, 0}},
        {"a line-drawing character", 3, 20, "\x1b(0q\x1b[3bX", {QString(4, QChar(0x2500)) + "X", "", ""}, {5, 0}},
        {"alignment pattern: the cursor home", 3, 10, "ab\x1b[2;5H\x1b#8X\r\nY",
         {"XEEEEEEEEE", "YEEEEEEEEE", "EEEEEEEEEE"}, {1, 1}},
        {"alignment pattern: the whole screen scrolls again", 3, 10, "\x1b[1;2r\x1b#8\x1b[3;1H\nZ",
         {"EEEEEEEEEE", "EEEEEEEEEE", "Z"}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen s(c.rows, c.columns);
        s.feed(c.input);
        EXPECT_EQ(screenLines(s), c.lines);
        EXPECT_EQ(s.cursorPosition(), c.cursor);
        // Both cursor getters have to agree. A repeat that filled the right cells but left one of
        // the two positions behind would pass the checks above and fail here.
        EXPECT_EQ(s.engineCursorPosition(), c.cursor);
    }
    // Every line the large count printed is kept above the screen.
    TerminalScreen large(5, 20);
    large.feed("ab\x1b[65535bX");
    // The rounded-up division gives the rows needed for 65538 characters: 3277, of which five are
    // on screen.
    EXPECT_EQ(large.lineCount(), (2 + 65535 + 1 + 19) / 20);
    // Row 0 is the very first row printed, so this also needs the default scrollback to hold the
    // 3272 rows above the screen without dropping one.
    EXPECT_EQ(large.lineText(0), "a" + bRow.left(19));
    // The pattern takes the default rendition, not the pen's.
    TerminalScreen pattern(2, 4);
    // Bold and both colours are set before the pattern, so a fill that used the pen would show up
    // in the last cell, which is the one read back.
    pattern.feed("\x1b[1;31;44m\x1b#8");
    EXPECT_EQ(cellAt(pattern, 1, 3).ch, U'E');
    EXPECT_EQ(cellAt(pattern, 1, 3).fg, CellColor::defaultColor);
    EXPECT_EQ(cellAt(pattern, 1, 3).bg, CellColor::defaultColor);
    EXPECT_EQ(cellAt(pattern, 1, 3).attrs, 0);
}

TEST(TerminalScreen, ScrollRegionMovesOnlyItsLines) {
    TerminalScreen s(5, 10);
    s.feed("top\r\nr1\r\nr2\r\nr3\r\nbottom");
    // The region covers r1, r2 and r3. Setting it moves the cursor home, so the cursor is placed
    // on row 4 afterwards; each line feed there drops the region's top line, first r1 and then r2,
    // and r3 ends at the region's top.
    s.feed("\x1b[2;4r\x1b[4;1H\n\n"); // two line feeds at the region's bottom
    EXPECT_EQ(screenLines(s), (QStringList{"top", "r3", "", "", "bottom"}));
    EXPECT_EQ(s.scrollBase(), 0) << "a region below the top keeps its lines out of the scrollback";
    // At the region's top a reverse index scrolls down instead of moving the cursor: r3 goes from
    // the second row to the third, and top and bottom stay put.
    s.feed("\x1b[2;4r\x1b[2;1H\x1bM"); // reverse index at the region's top
    EXPECT_EQ(screenLines(s), (QStringList{"top", "", "r3", "", "bottom"}));
}

TEST(TerminalScreen, AlternateScreenKeepsTheNormalScreenReadable) {
    TerminalScreen s(3, 10);
    QSignalSpy alternate(&s, &TerminalScreen::alternateScreenChanged);
    s.feed("shell$ ls\r\nfile");
    // Mode 1049 switches screens and saves the cursor. The text has 11 characters on 10 columns,
    // so its last letter wraps to the second row.
    s.feed("\x1b[?1049h\x1b[H\x1b[2Jfull screen");
    EXPECT_TRUE(s.isAlternateScreenActive());
    EXPECT_EQ(screenLines(s), (QStringList{"full scree", "n", ""}));
    // The normal buffer can be read by name while the alternate one is active, and the clear just
    // sent must not have reached it.
    EXPECT_EQ(screenLines(s, Buffer::normal), (QStringList{"shell$ ls", "file", ""}));
    // Three rows in all: what the alternate screen printed adds no scrollback.
    EXPECT_EQ(s.lineCount(), 3);
    s.feed("\x1b[?1049l");
    EXPECT_FALSE(s.isAlternateScreenActive());
    EXPECT_EQ(screenLines(s), (QStringList{"shell$ ls", "file", ""}));
    EXPECT_EQ(s.cursorPosition(), QPoint(4, 1)) << "1049 restores the cursor";
    // One signal for entering and one for leaving.
    EXPECT_EQ(alternate.count(), 2);
}

TEST(TerminalScreen, ResizeMovesLinesThroughTheScrollback) {
    TerminalScreen s(4, 10);
    s.feed("l1\r\nl2\r\nl3\r\nl4");
    // The cursor is on the last of four used rows, so there are no blank rows to give up: l1 and
    // l2 move into the scrollback and the cursor goes from row 3 to row 1, still behind l4.
    s.resize(2, 10);
    EXPECT_EQ(screenLines(s), (QStringList{"l3", "l4"}));
    EXPECT_EQ(s.scrollBase(), 2);
    EXPECT_EQ(s.cursorPosition(), QPoint(2, 1));
    // Growing takes the two lines back out of the scrollback and puts the cursor on row 3 again.
    // The width changes in the same call, and a line that had been in the scrollback must come
    // back with the new number of cells.
    s.resize(4, 6);
    EXPECT_EQ(screenLines(s), (QStringList{"l1", "l2", "l3", "l4"}));
    EXPECT_EQ(s.scrollBase(), 0);
    EXPECT_EQ(s.cursorPosition(), QPoint(2, 3));
    EXPECT_EQ(s.line(0)->cells.size(), 6u);

    // Shrinking with blank rows under the cursor drops those rows and keeps every line.
    TerminalScreen t(5, 10);
    t.feed("a\r\nb");
    // The cursor is on row 1 with three blank rows below it, exactly the number that has to go, so
    // nothing moves into the scrollback.
    t.resize(2, 10);
    EXPECT_EQ(screenLines(t), (QStringList{"a", "b"}));
    EXPECT_EQ(t.scrollBase(), 0);
}

TEST(TerminalScreen, NarrowingHidesCellsUntilErased) {
    TerminalScreen s(3, 12);
    s.feed("0123456789ab\r\nshort");
    // Narrowing does not wrap the long line again: columns 6 to 11 are hidden, and the line below
    // keeps its row.
    s.resize(3, 6);
    EXPECT_EQ(screenLines(s), (QStringList{"012345", "short", ""}));
    s.resize(3, 12);
    EXPECT_EQ(screenLines(s), (QStringList{"0123456789ab", "short", ""})) << "widening shows them again";
    s.resize(3, 6);
    // The erase is sent while only six columns show. It has to reach the hidden cells too, or
    // widening afterwards would bring back text the program had cleared.
    s.feed("\x1b[H\x1b[2J");
    s.resize(3, 12);
    EXPECT_EQ(screenLines(s), (QStringList{"", "", ""})) << "an erase to the end of the line drops them";
}

TEST(TerminalScreen, WrappedLinesAreTrackedAndJoinedInText) {
    TerminalScreen s(4, 5);
    s.feed("abcdefghijkl\r\nxy");
    // Twelve letters fill rows abcde and fghij and leave kl. The flag is on the row that goes on
    // below, not on the one that continues it, so rows 0 and 1 have it and row 2, ended by CR LF,
    // has not.
    EXPECT_TRUE(s.line(0)->wrapped);
    EXPECT_TRUE(s.line(1)->wrapped);
    EXPECT_FALSE(s.line(2)->wrapped);
    EXPECT_FALSE(s.line(3)->wrapped);
    // Rows joined by a wrap come out without a line feed between them, so the four rows give two
    // lines of text.
    EXPECT_EQ(s.textRange(0, 0, 3, 4), QStringLiteral("abcdefghijkl\nxy"));

    // Exactly a full row followed by CR LF is not a wrap.
    TerminalScreen t(3, 5);
    // After the fifth letter the wrap is only pending, and it takes place when another character
    // is printed. The carriage return comes first and cancels it.
    t.feed("abcde\r\nf");
    EXPECT_FALSE(t.line(0)->wrapped);

    // A wrap at the bottom row scrolls and still marks the line, also across writes.
    TerminalScreen u(2, 4);
    u.feed("1\r\n2\r\nabcd");
    // The first write ends with the bottom row full and the wrap pending. Here e scrolls the
    // screen and must mark abcd, which moves up in the same step; the row above it, holding 2,
    // must stay unmarked.
    u.feed("ef");
    EXPECT_EQ(u.lineText(u.scrollBase()), QStringLiteral("abcd"));
    EXPECT_TRUE(u.line(u.scrollBase())->wrapped);
    EXPECT_FALSE(u.line(u.scrollBase() - 1)->wrapped);
}

TEST(TerminalScreen, ScrollbackKeepsTheNewestLinesAndTheirFields) {
    TerminalScreen s(2, 20);
    s.setScrollbackCapacity(10); // clamped to the minimum
    EXPECT_EQ(s.scrollbackCapacity(), ScrollbackRing::minimumCapacity);
    for (int i = 0; i < 1200; ++i) {
        s.feed(QByteArray(QByteArray::number(i) + "\r\n"));
        // The line feed has already moved the cursor below the line just printed, hence the row
        // before the cursor's. The fields must then travel with the line into the scrollback and
        // through the rows dropped above it.
        if (i == 1000)
            s.setLineFields(s.cursorBufferRow() - 1, {LineMarker::commandEnd, 7});
    }
    EXPECT_EQ(s.scrollBase(), 500);
    // The output fills 1200 lines and the empty row after the last line feed, 1201 rows. Two are
    // on screen and 500 are kept, so 699 are gone, and as the numbers start at 0 the oldest line
    // left is 699.
    EXPECT_EQ(s.droppedLineCount(), 1200 + 1 - 2 - 500);
    EXPECT_EQ(s.lineText(0), QStringLiteral("699"));
    EXPECT_EQ(s.lineText(499), QStringLiteral("1198"));
    const int marked = 1000 - 699;
    EXPECT_EQ(s.lineText(marked), QStringLiteral("1000"));
    EXPECT_EQ(s.lineFields(marked)->marker, LineMarker::commandEnd);
    EXPECT_EQ(s.lineFields(marked)->exitCode, 7);
    // Scrollback fields stay writable.
    EXPECT_TRUE(s.setLineFields(3, {LineMarker::promptStart, std::nullopt}));
    EXPECT_EQ(s.lineFields(3)->marker, LineMarker::promptStart);

    // Raising the capacity cannot bring back dropped lines, and lowering it to 500 fits the 500
    // lines held. The next line feed pushes one line into the full scrollback, and the oldest,
    // 699, goes.
    s.setScrollbackCapacity(600);
    EXPECT_EQ(s.scrollBase(), 500);
    s.setScrollbackCapacity(500);
    s.feed("more\r\n");
    EXPECT_EQ(s.lineText(0), QStringLiteral("700"));
    s.setScrollbackCapacity(0); // clamped to 500 again: nothing dropped
    EXPECT_EQ(s.scrollBase(), 500);

    // Lines recycled from the full ring come back without fields.
    for (int i = 0; i < 600; ++i)
        s.feed("x\r\n");
    // The 600 lines are more than the 500 kept and the two on screen, so each row now holds a
    // newer line and neither marker set above may show.
    for (int r = 0; r < s.lineCount(); ++r)
        ASSERT_EQ(s.lineFields(r)->marker, LineMarker::none) << r;
}

TEST(TerminalScreen, ScrollbackKeepsEveryKindOfLineInOrderThroughAFullRing) {
    // Lines of every shape go round a full ring more than once, in reads that cut sequences and
    // characters: whatever storage a line lands in, it keeps its own text, cells and wrap flag only.
    constexpr int columns = 12;
    TerminalScreen s(3, columns);
    s.setScrollbackCapacity(ScrollbackRing::minimumCapacity);
    struct Kind {
        QByteArray bytes; // {n} is the line's number
        QString text;
    };
    const Kind kinds[] = {
        {"\x1b[1;31m{n} \xe6\x97\xa5\xe6\x9c\xac\x1b[0m", QStringLiteral("{n} \u65e5\u672c")}, // bold red, wide
        {"{n}", QStringLiteral("{n}")},                                                           // short after a wide one
        {"abcdefghijklmnopqrst{n}", QStringLiteral("abcdefghijklmnopqrst{n}")},                   // wraps once
        {"e\xcc\x81{n}", QStringLiteral("e\u0301{n}")},                                          // combining mark
        {"=\x1b[4b{n}", QStringLiteral("====={n}")},                                              // REP
        {"\x1b[44m  \x1b[0m{n}", QStringLiteral("  {n}")},                                        // coloured blanks first
        {"", QString()},                                                                         // empty
    };
    QByteArray output;
    QStringList expected; // one entry per screen row the output fills
    QList<bool> wrapped;
    // Seven kinds take turns, and the long one fills two rows: 243 of the 1700 lines do, which
    // makes 1943 rows, more than three times the capacity of 500.
    for (int i = 0; i < 1700; ++i) {
        const Kind& kind = kinds[i % std::size(kinds)];
        const QByteArray number = QByteArray::number(i);
        output += QByteArray(kind.bytes).replace("{n}", number) + "\r\n";
        const QString text = QString(kind.text).replace(QStringLiteral("{n}"), QString::fromLatin1(number));
        const bool wide = text.contains(QChar(0x65e5));
        const int width = int(text.size()) - int(text.count(QChar(0x301))) + (wide ? 2 : 0);
        if (width > columns) {
            // Only the plain letters are long enough to wrap, so here a position in the text is
            // also a column and the cut at 12 matches the screen's.
            expected << text.left(columns) << text.mid(columns);
            wrapped << true << false;
        } else {
            expected << text;
            wrapped << false;
        }
    }
    // Seven bytes at a time cut through escape sequences, UTF-8 characters and CR LF pairs at
    // changing places; the last piece is whatever remains.
    for (qsizetype at = 0; at < output.size(); at += 7)
        s.feed(QByteArrayView(output).sliced(at, std::min<qsizetype>(7, output.size() - at)));

    ASSERT_EQ(s.scrollBase(), ScrollbackRing::minimumCapacity);
    // The buffer ends with the empty row the last line feed opened.
    const int shown = s.lineCount() - 1;
    ASSERT_EQ(s.lineText(shown), QString());
    // The buffer holds 503 rows, 502 without the empty one, so the first 1441 expected rows have
    // been dropped and buffer row 0 is compared with expected row 1441.
    const int skipped = int(expected.size()) - shown;
    for (int r = 0; r < shown; ++r) {
        ASSERT_EQ(s.lineText(r), expected[skipped + r]) << "buffer row " << r;
        ASSERT_EQ(s.line(r)->wrapped, wrapped[skipped + r]) << "buffer row " << r;
        ASSERT_EQ(s.lineFields(r)->marker, LineMarker::none) << "buffer row " << r;
        const auto& cells = s.line(r)->cells;
        if (expected[skipped + r].contains(QChar(0x65e5))) {
            // Only digits and a space come before the wide characters, so the index in the text is
            // also the column. The two characters and their placeholders take the four columns
            // from there.
            const qsizetype wideAt = expected[skipped + r].indexOf(QChar(0x65e5));
            // The last placeholder, blank itself, may be trimmed in the scrollback.
            ASSERT_GE(cells.size(), size_t(wideAt + 3)) << "buffer row " << r;
            for (size_t c = 0; c < std::min(cells.size(), size_t(wideAt + 4)); ++c) {
                EXPECT_TRUE(cells[c].attrs & attrBold) << r << ":" << c;
                EXPECT_EQ(cells[c].fg, CellColor::indexed(1)) << r << ":" << c;
            }
            EXPECT_TRUE(cells[size_t(wideAt)].attrs & attrWide) << r;
            EXPECT_TRUE(cells[size_t(wideAt + 1)].attrs & attrWideTail) << r;
            EXPECT_TRUE(cells[size_t(wideAt + 2)].attrs & attrWide) << r;
        } else {
            // Nothing of a line that was in this storage before: no attributes, no wide cells.
            for (size_t c = 0; c < cells.size(); ++c) {
                EXPECT_EQ(cells[c].attrs & (attrBold | attrWide | attrWideTail), 0) << r << ":" << c;
                // Only the kind with coloured blanks starts with two spaces. Its first two cells
                // keep background 4, and a cell with another background elsewhere would be left
                // over from an earlier line.
                const bool colouredBlank = expected[skipped + r].startsWith(QLatin1String("  ")) && c < 2;
                EXPECT_EQ(cells[c].bg, colouredBlank ? CellColor::indexed(4) : CellColor::defaultColor) << r << ":" << c;
            }
        }
    }
}

TEST(TerminalScreen, LongLineWithoutNewlineStaysBounded) {
    TerminalScreen s(24, 80);
    s.setScrollbackCapacity(500);
    const QByteArray chunk(64 * 1024, 'x');
    // About 10.5 million characters at 80 a row are 131072 rows, without a line feed to end any of
    // them.
    for (int i = 0; i < 160; ++i) // 10 MB
        s.feed(chunk);
    EXPECT_EQ(s.scrollBase(), 500);
    size_t cells = 0;
    for (int r = 0; r < s.lineCount(); ++r)
        cells += s.line(r)->cells.size();
    // At most 500 kept rows and 24 on screen, each no wider than 80 cells.
    EXPECT_LE(cells, size_t(524 * 80));
    // The oldest row left still says that it goes on below, although the start of its line is long
    // gone.
    EXPECT_TRUE(s.line(0)->wrapped);
}

TEST(TerminalScreen, OscAndResetSequencesSurviveEverySplit) {
    // In order: a prompt mark, a title, a linked L, a command end mark, an ignored APC string, b,
    // a full reset and a column mode reset, then z. The reset's c is a literal of its own because
    // the hex escape before it would take it as a digit.
    const QByteArray stream = QByteArray("a\x1b]133;A\x07") + "\x1b]0;T\xc3\xa9tle\x07" +
                              "\x1b]8;id=1;https://example.org/x\x1b\\L\x1b]8;;\x1b\\" + "\x1b]133;D;42\x1b\\" +
                              "\x1b_Gignored\x1b\\" +
                              "b\x1b"
                              "c" +
                              "\x1b[?3l" + "z";
    // The loop includes both ends, where one of the two writes is empty. Other cuts fall inside
    // introducers, between the bytes of é and between the ESC and the backslash that end a string.
    for (int split = 0; split <= stream.size(); ++split) {
        TerminalScreen s(3, 20);
        QList<QByteArray> marks;
        QList<TerminalScreen::ResetKind> resets;
        QObject::connect(&s, &TerminalScreen::shellIntegrationMark,
                         [&](const QByteArray& payload, int) { marks << payload; });
        QObject::connect(&s, &TerminalScreen::terminalReset, [&](TerminalScreen::ResetKind k) { resets << k; });
        s.feed(stream.first(split));
        s.feed(stream.sliced(split));
        ASSERT_EQ(marks, (QList<QByteArray>{"A", "D;42"})) << split;
        ASSERT_EQ(resets, (QList<TerminalScreen::ResetKind>{TerminalScreen::ResetKind::fullReset,
                                                            TerminalScreen::ResetKind::columnMode}))
            << split;
        // The title was set before the full reset and is still there after it, while the text on
        // screen is not: z alone is left in the first row.
        ASSERT_EQ(s.title(), QString::fromUtf8("T\xc3\xa9tle")) << split;
        ASSERT_EQ(screenLines(s).first(), QStringLiteral("z")) << split;
    }
    for (int split = 0; split <= stream.size(); ++split) {
        // Before the reset the link and the text are on screen.
        TerminalScreen s(3, 20);
        // The index found is that of b, and the added 1 keeps b while leaving out the reset that
        // follows.
        const QByteArray head = stream.first(stream.indexOf("b\x1b"
                                                            "c") +
                                             1);
        // The loop counts up to the length of the whole stream, so a cut past the end of this
        // shorter part is clamped to it and the second write is then empty.
        s.feed(head.first(std::min<qsizetype>(split, head.size())));
        s.feed(head.sliced(std::min<qsizetype>(split, head.size())));
        ASSERT_EQ(screenLines(s).first(), QStringLiteral("aLb")) << split;
        ASSERT_EQ(s.hyperlink(cellAt(s, 0, 1).link), QStringLiteral("https://example.org/x")) << split;
        // The empty link sequence after L closes the link, so b carries link 0.
        ASSERT_EQ(cellAt(s, 0, 2).link, 0) << split;
    }
}

TEST(TerminalScreen, StringsAreCleanedBoundedAndNeverPrinted) {
    TerminalScreen s(3, 40);
    QList<QByteArray> marks;
    QObject::connect(&s, &TerminalScreen::shellIntegrationMark,
                     [&](const QByteArray& payload, int) { marks << payload; });
    // A command text with a line feed and a long body: delivered whole, the line feed never
    // reaches the screen.
    const QByteArray longText(300, 'y');
    s.feed(QByteArray("\x1b]133;L;for x\ndo " + longText + "\x07" + "ok"));
    ASSERT_EQ(marks.size(), 1);
    // The line feed is removed, not replaced by a space, so x and do run together in the payload.
    EXPECT_EQ(marks[0], "L;for xdo " + longText);
    EXPECT_EQ(screenLines(s), (QStringList{"ok", "", ""}));
    // A string over the bound is dropped whole, and so are APC/PM/SOS bodies.
    s.feed(QByteArray("\x1b]133;L;" + QByteArray(OutputFeeder::maxStringLength + 10, 'z') + "\x07" + "!"));
    s.feed("\x1b_secret\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\?");
    EXPECT_EQ(marks.size(), 1);
    EXPECT_EQ(screenLines(s).first(), QStringLiteral("ok!?"));
    // Also when the long string comes in pieces, as reads from the terminal deliver it.
    const QByteArray huge = "\x1b]133;L;" + QByteArray(OutputFeeder::maxStringLength * 2, 'q') + "\x07#";
    for (qsizetype i = 0; i < huge.size(); i += 4096)
        s.feed(huge.mid(i, 4096));
    EXPECT_EQ(marks.size(), 1);
    EXPECT_EQ(screenLines(s).first(), QStringLiteral("ok!?#"));
    // OSC 52 (clipboard) does nothing.
    s.feed("\x1b]52;c;ZWNobyBoaQ==\x07");
    EXPECT_EQ(screenLines(s).first(), QStringLiteral("ok!?#"));
}

TEST(TerminalScreen, WorkingDirectoryIsReportedOnlyForExistingLocalFolders) {
    QTemporaryDir dir;
    // Links in the temporary path are resolved here, so the comparison holds whether or not the
    // reported path has them resolved too.
    const QByteArray path = QDir(dir.path()).canonicalPath().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    struct Case {
        QByteArray value;
        QString expected;
    };
    // An empty host, this machine's name and localhost count as local. Another host is refused
    // although the same folder exists here, and so are missing folders, relative paths and other
    // schemes.
    const Case cases[] = {
        {path, QString::fromUtf8(path)},
        {"file://" + path, QString::fromUtf8(path)},
        {"file://" + host + path, QString::fromUtf8(path)},
        {"file://localhost" + path, QString::fromUtf8(path)},
        {"file://other-machine.example" + path, {}},
        {"file://" + path + "/missing", {}},
        {path + "/missing", {}},
        {"relative/path", {}},
        {"https://example.org/", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        TerminalScreen s;
        QSignalSpy spy(&s, &TerminalScreen::workingDirectoryReported);
        s.feed(QByteArray("\x1b]7;" + c.value + "\x1b\\"));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(spy.count(), 0) << c.value.constData();
        } else {
            // The assertion stops the test before the signal's arguments are read when there was
            // no signal.
            ASSERT_EQ(spy.count(), 1) << c.value.constData();
            EXPECT_EQ(spy.at(0).at(0).toString(), c.expected);
        }
    }
}

TEST(TerminalScreen, ShellIntegrationMarksCarryTheCursorRow) {
    TerminalScreen s(3, 20);
    QList<int> rows;
    QObject::connect(&s, &TerminalScreen::shellIntegrationMark, [&](const QByteArray&, int row) { rows << row; });
    s.feed("1\r\n2\r\n3\r\n4\r\n\x1b]133;D;0\x07");
    // The row counts from the top of the buffer, not of the screen: four lines and the empty row
    // after them put the cursor on screen row 2, with two rows in the scrollback above, so row 4.
    EXPECT_EQ(rows, QList<int>{4});
    EXPECT_EQ(s.scrollBase(), 2);
}

TEST(TerminalScreen, RepliesAndModesGoToTheProcess) {
    TerminalScreen s(5, 20);
    QByteArray sent;
    collectInput(s, sent);
    // The cursor is at column 2 of row 0, and the reply counts from 1 with the row first, hence
    // 1;3.
    s.feed("ab\x1b[6n");
    EXPECT_EQ(sent, "\x1b[1;3R");
    sent.clear();
    s.setReportedColors(qRgb(0xee, 0xdd, 0xcc), qRgb(0x10, 0x20, 0x30), qRgb(1, 2, 3));
    s.feed("\x1b]11;?\x07\x1b]10;?\x1b\\");
    // Each 8-bit component is doubled to 16 bits, so 0x10 becomes 1010. Answers come in the order
    // of the questions and end with ESC and a backslash, also for the question that ended with
    // BEL.
    EXPECT_EQ(sent, "\x1b]11;rgb:1010/2020/3030\x1b\\\x1b]10;rgb:eeee/dddd/cccc\x1b\\");
    sent.clear();
    s.sendKey(VTERM_KEY_UP, VTERM_MOD_NONE);
    s.feed("\x1b[?1h");
    s.sendKey(VTERM_KEY_UP, VTERM_MOD_NONE);
    // The same key gives ESC [ A at first and ESC O A once the program has turned on application
    // cursor keys.
    EXPECT_EQ(sent, "\x1b[A\x1bOA");
    sent.clear();
    s.paste("echo a\nrm x\x1b[201~\n");
    // Without bracketed paste the line feeds go out as carriage returns, as the Return key would
    // send them, and the ESC is left out of the text here too.
    EXPECT_EQ(sent, "echo a\rrm x[201~\r");
    sent.clear();
    s.feed("\x1b[?2004h");
    s.paste("x\x1b[201~y");
    EXPECT_EQ(sent, "\x1b[200~x[201~y\x1b[201~");
    sent.clear();
    // Focus reporting is still off here, so nothing goes out, and the expected bytes hold the
    // later focus-out report alone.
    s.sendFocus(true);
    s.feed("\x1b[?1004h");
    s.sendFocus(false);
    EXPECT_EQ(sent, "\x1b[O");
}

// Keys and text go out as typed, the terminal's answers as replies and its focus and mouse reports as reports: only
// what the user typed may stop a paste, only reports wait for a paste's closing bracket (see PtyProcess), and the
// answers hold ESC too.
TEST(TerminalScreen, InputSaysWhoSentIt) {
    using Kind = TerminalScreen::InputKind;
    TerminalScreen s(5, 20);
    // Focus and mouse reports are sent only after the program asks for them, so the modes are on
    // before the cases run.
    s.feed("\x1b[?1004h\x1b[?1000h");
    QList<Kind> kinds;
    QObject::connect(&s, &TerminalScreen::sendToProcess, [&](const QByteArray&, Kind kind) { kinds << kind; });
    const struct {
        const char* name;
        std::function<void()> send;
        Kind kind;
    } cases[] = {
        {"a key", [&] { s.sendKey(VTERM_KEY_UP, VTERM_MOD_NONE); }, Kind::typed},
        {"a character", [&] { s.sendCharacter(U'\x03', VTERM_MOD_NONE); }, Kind::typed},
        {"text", [&] { s.sendBytes("ls\r"); }, Kind::typed},
        {"a cursor report", [&] { s.feed("\x1b[6n"); }, Kind::reply},
        {"a focus report", [&] { s.sendFocus(false); }, Kind::report},
        {"a mouse report", [&] { s.sendMouseButton(1, true, VTERM_MOD_NONE, {1, 1}); }, Kind::report},
        {"a mouse move", [&] { s.feed("\x1b[?1003h"); s.sendMouseMove({2, 2}, VTERM_MOD_NONE); }, Kind::report},
    };
    for (const auto& c : cases) {
        kinds.clear();
        c.send();
        // Comparing the whole list also checks that each action sends exactly once.
        EXPECT_EQ(kinds, QList<Kind>{c.kind}) << c.name;
    }
}

// Pasted text carries no key of its own: no control but tab and the line breaks reaches the program. Without ESC
// (or the 8-bit CSI) it cannot end the paste bracket early, not even from pieces that removing a whole one would
// join; without the quit, suspend and end-of-file characters the terminal has nothing to act on before the program
// reads the paste (an interrupt drops unread input, the opening bracket with it). The rest stays.
TEST(TerminalScreen, PastedTextHoldsNoControls) {
    TerminalScreen s(5, 40);
    QByteArray sent;
    collectInput(s, sent);
    s.feed("\x1b[?2004h");
    // Controls go before line breaks are joined: in a, CR, two controls, LF the CR and LF become
    // neighbours and give a single CR. The text with NUL has an explicit length, since it would
    // otherwise end at the NUL. A lone surrogate has no UTF-8 form and goes out as U+FFFD, the
    // bytes ef bf bd.
    const struct {
        const char* name;
        QString text;
        QByteArray body;
    } cases[] = {
        {"end bracket", QStringLiteral("a\x1b[201~b"), "a[201~b"},
        {"nested in itself", QStringLiteral("a\x1b[20\x1b[201~1~b"), "a[20[201~1~b"},
        {"twice nested", QStringLiteral("\x1b[20\x1b[20\x1b[201~1~1~"), "[20[20[201~1~1~"},
        {"split across an ESC", QStringLiteral("\x1b\x1b[201~[201~"), "[201~[201~"},
        {"start bracket", QStringLiteral("\x1b[200~x"), "[200~x"},
        {"8-bit CSI", QStringLiteral("a\u009b201~b"), "a201~b"},
        {"other sequences", QStringLiteral("\x1b]0;t\x07\x1b[2J\u00e9\t"), "]0;t[2J\xc3\xa9\t"},
        {"quit, suspend, end of file",
         QStringLiteral("a\x1c"
                        "b\x1a"
                        "c\x04"
                        "d\x03"),
         "abcd"},
        {"NUL and DEL", QString::fromUtf16(u"a\u0000b\u007fc", 5), "abc"},
        {"C1 controls", QStringLiteral("a\u0085b\u0080\u009fc\u00a0"), "abc\xc2\xa0"},
        {"tab and line breaks stay", QStringLiteral("a\tb\r\nc\nd\re"), "a\tb\rc\rd\re"},
        {"CR, controls, LF", QStringLiteral("a\r\x01\x1b\nb\r\r\n"), "a\rb\r\r"},
        {"characters past the first plane", QStringLiteral("a\U0001F600b"),
         "a\xf0\x9f\x98\x80"
         "b"},
        {"lone surrogates",
         QString::fromUtf16(u"a\xd800"
                            u"b\xdc00",
                            4),
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        sent.clear();
        s.paste(c.text);
        // The closing bracket appears once, at the very end, whatever the text held.
        EXPECT_EQ(sent, "\x1b[200~" + c.body + "\x1b[201~") << c.name;
    }
    sent.clear();
    s.paste(QStringLiteral("\x1b\x1b"));
    // When nothing is left after the controls are removed, not even an empty pair of brackets is
    // sent.
    EXPECT_TRUE(sent.isEmpty()) << "nothing left to paste";
}

TEST(TerminalScreen, MouseReportsFollowTheProgramsModes) {
    TerminalScreen s(10, 40);
    QByteArray sent;
    collectInput(s, sent);
    s.sendMouseButton(1, true, VTERM_MOD_NONE, {2, 3});
    EXPECT_TRUE(sent.isEmpty()) << "no mode, no report";
    s.feed("\x1b[?1000h\x1b[?1006h");
    EXPECT_EQ(s.mouseMode(), TerminalScreen::MouseMode::click);
    s.sendMouseButton(1, true, VTERM_MOD_NONE, {2, 3});
    s.sendMouseButton(1, false, VTERM_MOD_NONE, {2, 3});
    s.sendMouseMove({5, 5}, VTERM_MOD_NONE);
    // Column 2 and row 3 are reported from 1 as 3;4. In this form a press ends with M and a
    // release with m.
    EXPECT_EQ(sent, "\x1b[<0;3;4M\x1b[<0;3;4m") << "click mode does not report motion";
    sent.clear();
    s.feed("\x1b[?1003h");
    s.sendMouseMove({6, 5}, VTERM_MOD_NONE);
    s.sendMouseButton(4, true, VTERM_MOD_CTRL, {6, 5});
    // Motion adds 32 and no button is 3, so a bare move reports 35. Button 4 is the wheel, coded
    // 64, and Ctrl adds 16, which gives 80.
    EXPECT_EQ(sent, "\x1b[<35;7;6M\x1b[<80;7;6M");
    s.feed("\x1b"
           "c");
    EXPECT_EQ(s.mouseMode(), TerminalScreen::MouseMode::off) << "a full reset ends mouse tracking";
}

TEST(TerminalScreen, ResetToInitialStateEmptiesEverything) {
    TerminalScreen s(2, 10);
    for (int i = 0; i < 20; ++i)
        s.feed("line\r\n");
    s.setLineFields(1, {LineMarker::commandStart, std::nullopt});
    // The reset starts from the hardest state: a filled scrollback, a marked line, the alternate
    // screen active and a red pen.
    s.feed("\x1b[?1049h\x1b[31malt");
    QSignalSpy resets(&s, &TerminalScreen::terminalReset);
    s.resetToInitialState();
    EXPECT_FALSE(s.isAlternateScreenActive());
    EXPECT_EQ(s.scrollBase(), 0);
    // Two empty rows joined by one line feed are the whole buffer, so nothing is left of the lines
    // fed before.
    EXPECT_EQ(s.bufferText(), QStringLiteral("\n"));
    EXPECT_EQ(s.cursorPosition(), QPoint(0, 0));
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(resets.last().at(0).value<TerminalScreen::ResetKind>(), TerminalScreen::ResetKind::initialState);
    s.feed("x");
    // The pen was red before the reset, so the default colour here shows that the rendition was
    // reset with the contents.
    EXPECT_EQ(cellAt(s, 0, 0).fg, CellColor::defaultColor);
}
