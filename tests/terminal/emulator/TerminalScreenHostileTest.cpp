// The screen against output a program may print on purpose or by accident: control sequences longer than
// libvterm holds, characters cut between reads, screens shrinking under the cursor, the older alternate-screen
// switch, and endless streams of links and combining sequences. Run under the sanitizer build too.
#include "terminal/emulator/TerminalScreen.h"
#include "terminal/emulator/ScreenCells.h"

#include "terminal/emulator/ScreenInput.h"
#include "support/FuzzChecks.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <vterm.h>

using namespace orvanta::terminal::emulator;
using Buffer = TerminalScreen::Buffer;
using orvanta::test::cellAt;

namespace {

void feedInPieces(TerminalScreen& s, const QByteArray& bytes, qsizetype piece) {
    for (qsizetype i = 0; i < bytes.size(); i += piece)
        s.feed(bytes.mid(i, piece));
}

// A base letter with two marks out of 112 combining marks: distinct for every i below 26 × 112².
QString combiningSequence(int i) {
    QString text(QChar(u'a' + i % 26));
    text += QChar(char16_t(0x300 + (i / 26) % 112));
    text += QChar(char16_t(0x300 + (i / 26 / 112) % 112));
    return text;
}

bool cursorOnScreen(const TerminalScreen& s) {
    const QPoint ours = s.cursorPosition();
    const QPoint engine = s.engineCursorPosition();
    return ours.x() >= 0 && ours.x() < s.columns() && ours.y() >= 0 && ours.y() < s.rows() && engine == ours;
}

} // namespace

TEST(TerminalScreenHostile, OverlongSequencesAreDroppedWhole) {
    auto repeat = [](const char* piece, int times) {
        QByteArray out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const QByteArray cases[] = {
        "\x1b[" + repeat(";", 19) + "m",
        "\x1b[" + repeat(";", 16) + "H",
        "\x1b[" + repeat("1;", 1000) + "m",
        "\x1b[?" + repeat("1049;", 40) + "h",
        "\x1b[" + repeat(":", 17) + "m",
        "\x1b[" + repeat("9", 5000) + "C",
        "\x1b[>" + repeat(";", 30) + "c",
        "\x1b(" + repeat(" ", 1000) + "B",
        "\x1bP" + repeat("q", 100000) + "\x1b\\",
        "\x1b]8;;" + repeat("a", 100000) + "\x07",
        "\x1b]0;" + repeat(";", 70000) + "\x1b\\",
    };
    for (const QByteArray& hostile : cases) {
        for (qsizetype piece : {hostile.size() + 1, qsizetype(1), qsizetype(61)}) {
            SCOPED_TRACE(hostile.left(24).toStdString() + " in pieces of " + std::to_string(piece));
            auto s = std::make_unique<TerminalScreen>(3, 20);
            feedInPieces(*s, hostile + "X", piece);
            EXPECT_EQ(s->lineText(s->scrollBase()), QStringLiteral("X"));
            EXPECT_EQ(s->cursorPosition(), QPoint(1, 0));
            EXPECT_EQ(cellAt(*s, 0, 0).fg, CellColor::defaultColor);
            EXPECT_EQ(cellAt(*s, 0, 0).link, 0);
            s.reset(); // libvterm frees its state: corruption shows here under the sanitizers
        }
    }
    // Sixteen parameters are what libvterm holds: such a sequence still works.
    TerminalScreen s(3, 20);
    s.feed("\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;31mR\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;32mG");
    EXPECT_EQ(s.lineText(0), QStringLiteral("RG"));
    EXPECT_EQ(cellAt(s, 0, 0).fg, CellColor::indexed(1));
    EXPECT_EQ(cellAt(s, 0, 1).fg, CellColor::indexed(1)) << "seventeen are dropped";
}

TEST(TerminalScreenHostile, RepeatNeverLoopsForEver) {
    // libvterm's REP loops for ever when no character came before it (after a reset, at the start).
    struct Case {
        QByteArray input;
        QString line;
    };
    const Case cases[] = {
        {"\x1b[5b", ""},
        {"\x1b" "c\x1b[b", ""},
        {"x\x1b[3b", "xxxx"},
        {"-\x1b[b", "--"},
        {"\xe2\x94\x80\x1b[4b|", QString::fromUtf8("\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80|")},
        {"ab\x1b[2147483647b", "abbbbbbbbbbbbbbbbbbb"},
        {"\x1b[>5b", ""},
    };
    for (const Case& c : cases) {
        TerminalScreen s(3, 20);
        s.feed(c.input);
        EXPECT_EQ(s.lineText(0), c.line) << c.input.toStdString();
    }
}

// A few bytes can ask for a whole screen of work. What one read asks of REP, the alignment pattern, erases, resets,
// scrolls by a count and moves of part of the width is bounded; past the bound the rest of that read's is left
// undone (how long a read takes is the terminal benchmark's to show). Ordinary output never comes near it, and
// the read after a flood is carried out whole.
TEST(TerminalScreenHostile, FloodsOfEditsAreCutPerReadAndTheScreenStaysWhole) {
    constexpr int rows = 100;
    constexpr int columns = 200;
    struct Case {
        const char* name;
        QByteArray setup;
        QByteArray unit;
        int times;
    };
    const Case floods[] = {
        {"REP at its largest count", "", "a\x1b[65535b", 8},
        {"REP after a wide character", "", "\xe4\xb8\xad\x1b[65535b", 8},
        {"alignment pattern", "", "\x1b#8", 1000},
        {"erase of the screen", "", "\x1b[2J", 1000},
        {"selective erase of the screen", "", "\x1b[?2J", 1000},
        {"scroll up by a count", "", "\x1b[65535S", 1000},
        {"scroll down by a count", "", "\x1b[65535T", 1000},
        {"lines inserted at the top", "\x1b[H", "\x1b[65535L", 1000},
        {"full reset", "", "\x1b" "c", 1000},
        {"alternate screen", "", "\x1b[?1049h\x1b[?1049l", 1000},
        {"line feeds inside left and right margins", "\x1b[?69h\x1b[2;199s\x1b[100;2H", "\n", 1000},
        {"lines deleted inside left and right margins", "\x1b[?69h\x1b[50;150s\x1b[1;60H", "\x1b[65535M", 2000},
    };
    for (const Case& c : floods) {
        SCOPED_TRACE(c.name);
        TerminalScreen s(rows, columns);
        s.feed(QByteArray(QByteArray(columns - 1, 'x') + "\r\n"));
        s.feed(c.setup);
        s.feed(c.unit.repeated(c.times));
        EXPECT_GT(s.cellWritesLeftUndone(), 0) << "the read was cut";
        ASSERT_TRUE(cursorOnScreen(s));
        for (int r = s.scrollBase(); r < s.lineCount(); ++r)
            ASSERT_GE(s.line(r)->cells.size(), size_t(columns)) << r;
        const qint64 undone = s.cellWritesLeftUndone();
        s.feed("\x1b[?69l\x1b[r\x1b[H\x1b[2JY\x1b[4b");
        EXPECT_EQ(s.cellWritesLeftUndone(), undone) << "the next read is carried out whole";
        QStringList expected(rows, QString());
        expected[0] = QStringLiteral("YYYYY");
        EXPECT_EQ(s.screenText().split(QLatin1Char('\n')), expected);
    }

    // Redraws as full-screen programs send them, twenty in one read: what they show does not depend on the read.
    QByteArray frames;
    for (int frame = 0; frame < 20; ++frame) {
        frames += "\x1b[H\x1b[2J";
        for (int r = 1; r <= 50; ++r)
            frames += "\x1b[" + QByteArray::number(r) + ";1H" + (r % 2 ? "\xe2\x94\x80" : "=") + "\x1b[198b";
        frames += "\x1b[3;40r\x1b[5L\x1b[3S\x1b[r\x1b[?1049h\x1b[2Jframe " + QByteArray::number(frame) +
                  "\x1b[?1049l\x1b[10;10H\x1b[5X\x1b[3@\x1b[2P\x1b[K\x1b[?69h\x1b[20;180s\x1b[40;30H\n\n\x1b[?69l";
    }
    TerminalScreen whole(50, 200);
    whole.feed(frames);
    TerminalScreen pieces(50, 200);
    feedInPieces(pieces, frames, 7);
    EXPECT_EQ(whole.cellWritesLeftUndone(), 0);
    EXPECT_EQ(orvanta::test::screenSnapshot(whole), orvanta::test::screenSnapshot(pieces));
}

TEST(TerminalScreenHostile, EscapesWithIntermediatesStartNoControlSequence) {
    // To xterm, ESC, intermediates and `[`, `]` or `P` is one escape sequence that means nothing and the
    // bytes after it are text; libvterm starts a CSI, OSC or DCS there, past every check made on those.
    struct Case {
        const char* name;
        QByteArray input;
        QString line;
    };
    const Case cases[] = {
        {"REP after ESC %", "\x1b%[b", "b"},
        {"REP after three intermediates", "\x1b(  [3b", "3b"},
        {"seventeen parameters after ESC SP", "\x1b [" + QByteArray(20, ';') + "m", QString(20, ';') + "m"},
        {"cursor hidden after ESC #", "\x1b#[?25l", "?25l"},
        {"OSC after ESC (", "\x1b(]0;title\x07", "0;title"},
        {"DCS after ESC %", "\x1b%P1$r\x1b\\x", "1$rx"},
        {"REP where it cuts an OSC string short", "\x1b]0;t\x1b%[b", "b"},
        {"REP that cuts an OSC string short", "x\x1b]0;t\x1b[2b", "xxx"},
        {"designations still work", "\x1b(0q\x1b(Bq", QString::fromUtf8("\xe2\x94\x80q")},
        // libvterm passes over bytes 0x80 to 0xFF inside an escape: ESC 0xFF [ is a CSI to it.
        {"REP after ESC 0xFF", "x\x1b\xff[2b", "xxx"},
        {"REP after ESC 0xFF with nothing before it", "\x1b\xff[2b", ""},
        {"REP after ESC 0x9B, an intermediate and NUL", QByteArray("\x1b\x9b,\x00[\x01" "b", 7), "b"},
        {"seventeen parameters after ESC 0x80", "\x1b\x80[" + QByteArray(20, ';') + "m", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype split = 0; split <= c.input.size(); ++split) {
            auto s = std::make_unique<TerminalScreen>(3, 40);
            s->feed(c.input.first(split));
            s->feed(c.input.sliced(split));
            ASSERT_EQ(s->lineText(0).toStdString(), c.line.toStdString()) << "split at " << split;
            EXPECT_EQ(s->cursorPosition(), QPoint(int(c.line.size()), 0));
            EXPECT_EQ(s->engineCursorPosition(), s->cursorPosition());
            EXPECT_TRUE(s->isCursorVisible());
            EXPECT_EQ(s->title(), QString());
            s.reset(); // libvterm frees its state: corruption shows here under the sanitizers
        }
    }
}

TEST(TerminalScreenHostile, AStringAnEscapeCutsShortSetsNothingWhateverFollowsTheEscape) {
    // libvterm stays inside the string past an ESC that controls follow and takes the `\` after them for
    // its end, read on into the bytes after it: the title took in as much of them as the write held.
    struct Case {
        const char* name;
        QByteArray input;
        QString screen;
    };
    const QByteArray nul(1, '\0');
    const Case cases[] = {
        {"NUL", "\x1b]0;t\x1b" + nul + "\\after", "after\n\n"},
        {"DEL", "\x1b]2;t\x1b\x7f\\after", "after\n\n"},
        {"a bell", "\x1b]0;t\x1b\x07\\after", "after\n\n"},
        {"a line feed, still carried out", "\x1b]0;t\x1b\n\\after", "\nafter\n"},
        {"several controls", "\x1b]0;t\x1b\r" + nul + "\x7f\\after", "after\n\n"},
        {"a link", "\x1b]8;;https://example.org/\x1b" + nul + "\\after", "after\n\n"},
        {"a DCS", "\x1bP$qm\x1b" + nul + "\\after", "after\n\n"},
        {"an ESC after the controls", "\x1b]0;t\x1b" + nul + "\x1b\\after", "after\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen whole(3, 20);
        whole.feed(c.input);
        EXPECT_EQ(whole.title().toStdString(), "");
        EXPECT_EQ(whole.screenText().toStdString(), c.screen.toStdString());
        EXPECT_EQ(cellAt(whole, whole.cursorPosition().y(), 0).link, 0);
        for (qsizetype split = 0; split <= c.input.size(); ++split) {
            auto s = std::make_unique<TerminalScreen>(3, 20);
            s->feed(c.input.first(split));
            s->feed(c.input.sliced(split));
            ASSERT_EQ(orvanta::test::screenSnapshot(*s).join('\n').toStdString(),
                      orvanta::test::screenSnapshot(whole).join('\n').toStdString())
                << "split at " << split;
            s.reset(); // libvterm frees its state: corruption shows here under the sanitizers
        }
    }
}

TEST(TerminalScreenHostile, AStringTheScreenWithholdsEndsTheSequenceItsEscapeCutShort) {
    // The strings libvterm never sees still end what their ESC cut short: left waiting in libvterm, `ESC [ 3`
    // took the `b` after the string for a REP with nothing to repeat, which loops for ever.
    struct Case {
        const char* name;
        QByteArray string;
    };
    const Case cases[] = {
        {"a request for a setting libvterm does not report", "\x1bP$qz\x07"},
        {"the same, ended by ST", "\x1bP$qmp; gtk\x1b\\"},
        {"an APC", "\x1b_x\x1b\\"},
        {"a PM", "\x1b^x\x07"},
        {"an SOS", "\x1bXx\x1b\\"},
        {"an APC a CAN ends", "\x1b_x\x18"},
        {"an OSC too long to keep", "\x1b]0;" + QByteArray(70000, 'a') + "\x07"},
    };
    for (const Case& c : cases) {
        for (const QByteArray& cut : {QByteArray("\x1b[3"), QByteArray("\x1b[31"), QByteArray("\x1b")}) {
            const QByteArray input = cut + c.string + "bX";
            SCOPED_TRACE(std::string(c.name) + " after " + cut.sliced(1).toStdString());
            for (qsizetype piece : {input.size(), qsizetype(1), qsizetype(7)}) {
                auto s = std::make_unique<TerminalScreen>(3, 30);
                feedInPieces(*s, input, piece);
                EXPECT_EQ(s->lineText(0), QStringLiteral("bX")) << "in pieces of " << piece;
                EXPECT_EQ(cellAt(*s, 0, 0).fg, CellColor::defaultColor);
                s.reset(); // libvterm frees its state: corruption shows here under the sanitizers
            }
        }
    }
}

TEST(TerminalScreenHostile, C1ControlsWrittenInUtf8MoveNothing) {
    // libvterm prints U+0080 to U+009F with a width of -1: the cursor went back a column, off the
    // screen at column 0.
    struct Case {
        QByteArray input;
        QString line;
    };
    const Case cases[] = {
        {"\xc2\x80", ""},
        {"A\xc2\x85" "B", "AB"},
        {"\xc2\x9f\xc2\x9f" "C", "C"},
        {"\xc2\xa0x", QString::fromUtf8("\xc2\xa0x")}, // the first character after them still prints
    };
    for (const Case& c : cases) {
        for (qsizetype split = 0; split <= c.input.size(); ++split) {
            TerminalScreen s(3, 20);
            s.feed(c.input.first(split));
            s.feed(c.input.sliced(split));
            ASSERT_EQ(s.lineText(0).toStdString(), c.line.toStdString()) << c.input.toHex().toStdString() << " split at "
                                                                        << split;
            EXPECT_EQ(s.cursorPosition(), QPoint(int(c.line.size()), 0));
            EXPECT_EQ(s.engineCursorPosition(), s.cursorPosition());
        }
    }
    // Ill-formed text can leave a lead byte waiting in libvterm across a reset or an escape sequence.
    TerminalScreen afterReset(3, 20);
    afterReset.feed("\xc2\xc2\xc2");
    afterReset.resetToInitialState();
    afterReset.feed("\x80");
    EXPECT_TRUE(cursorOnScreen(afterReset));
    TerminalScreen acrossEscape(3, 20);
    acrossEscape.feed("\xc2\x1b[m\x80");
    EXPECT_TRUE(cursorOnScreen(acrossEscape));
}

// libvterm's UTF-8 decoder keeps a lead byte waiting across controls, escape sequences, bytes 0xFE and 0xFF and the
// end of a write: a C1 control whose bytes come apart (a slow pipe writes a byte at a time) printed as a glyph of
// width -1, and REP repeated it until the cursor was 20 columns off the screen and the text after it never showed.
// Each input must look, whole and a byte at a time, as `same` does in one read: a C1 control is gone, a lead
// whose character never comes shows as U+FFFD, and REP repeats only a character that takes cells.
TEST(TerminalScreenHostile, C1ControlsAndBrokenCharactersComeToTheSameWhateverTheReads) {
    const QByteArray replacement = "\xef\xbf\xbd";
    const QByteArray nuls64(64, '\0');
    const struct {
        const char* name;
        int rows;
        int columns;
        QByteArray input;
        QByteArray same;
    } cases[] = {
        {"NUL inside a C1, then REP", 5, 20, QByteArray("A\xc2\0\x9d", 4) + "\x1b[80bZ more",
         QByteArray("A\0", 2) + "\x1b[80bZ more"},
        {"BEL inside a C1, then REP", 5, 20, "A\xc2\x07\x9d\x1b[80bZ more", "A\x07\x1b[80bZ more"},
        {"REP with no character before", 1, 1, "\xc2\x07\x8d\x1b[bZ", "\x07\x1b[bZ"},
        {"leads that replace each other", 5, 20, "\xc2\xc2\xc2\x85\x85Z", replacement + replacement + "\x85Z"},
        {"a lead across an escape sequence", 5, 20, "\xc2\x1b[m\x85Z", replacement + "\x1b[m\x85Z"},
        {"a lead across a reset", 5, 20, "\xc2\x1b" "c\x85Z", replacement + "\x1b" "c\x85Z"},
        {"0xFE inside a C1", 5, 20, "\xc2\xfe\x9dZ", "\xfeZ"},
        {"as many controls inside as are held", 5, 20, "\xc2" + nuls64 + "\x9dZ", nuls64 + "Z"},
        {"more controls inside than are held", 5, 20, "\xc2" + nuls64 + QByteArray(1, '\0') + "\x9dZ",
         replacement + nuls64 + QByteArray(1, '\0') + "\x9dZ"},
        {"another character a control splits", 5, 20, "\xe2\x07\x82\xacZ", "\x07\xe2\x82\xacZ"},
        {"REP after a mark printed alone", 5, 20, "\xcc\x81\x1b[3bZ", "\xcc\x81Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen same(c.rows, c.columns);
        same.feed(c.same);
        const std::string expected = orvanta::test::screenSnapshot(same).join(QLatin1Char('\n')).toStdString();
        ASSERT_NE(expected.find('Z'), std::string::npos);
        TerminalScreen whole(c.rows, c.columns);
        whole.feed(c.input);
        EXPECT_TRUE(cursorOnScreen(whole));
        EXPECT_EQ(orvanta::test::screenSnapshot(whole).join(QLatin1Char('\n')).toStdString(), expected) << "in one read";
        TerminalScreen bytes(c.rows, c.columns);
        for (qsizetype i = 0; i < c.input.size(); ++i) {
            bytes.feed(c.input.sliced(i, 1));
            ASSERT_TRUE(cursorOnScreen(bytes)) << "after byte " << i;
        }
        EXPECT_EQ(orvanta::test::screenSnapshot(bytes).join(QLatin1Char('\n')).toStdString(), expected)
            << "a byte at a time";
    }
}

TEST(TerminalScreenHostile, AResetEndsASequenceLibvtermWasGivenInPart) {
    // A byte no sequence holds (here a UTF-8 lead) ends the CSI. Whatever libvterm was left inside, a reset
    // must leave it outside any sequence.
    auto s = std::make_unique<TerminalScreen>(3, 60);
    s->feed("\x1b[1;1;1;1;1;1;1;1;1;1;1;1\xfb");
    s->resetToInitialState();
    s->feed("1;1;1;1;1;1;1;1;1;1mX");
    EXPECT_EQ(s->lineText(0).toStdString(), "1;1;1;1;1;1;1;1;1;1mX");
    s.reset(); // twenty-two parameters in libvterm would corrupt its heap: it shows here
}

TEST(TerminalScreenHostile, TheByteThatEndsASequenceIsNeverTheStartOfACharacter) {
    // libvterm ends a CSI at a byte no sequence holds and swallows it. When that byte is a UTF-8 lead, the
    // feeder must neither hold it back as a cut character nor take it with the next byte for a C1 control:
    // both left libvterm inside the CSI, reading the text after it as parameters (past sixteen, into its
    // own heap).
    const QByteArray text = "1;1;1;1;1;1;1;1;1;1mX";
    const QByteArray input = "\x1b[" + QByteArray("1;").repeated(12) + "\xc2\x80" + text;
    for (qsizetype split = 0; split < input.size(); ++split) { // 0: in one read
        SCOPED_TRACE(split);
        auto s = std::make_unique<TerminalScreen>(3, 60);
        s->feed(input.first(split));
        s->feed(input.sliced(split));
        EXPECT_TRUE(s->lineText(0).endsWith(QString::fromLatin1(text))) << s->lineText(0).toStdString();
        s.reset();
    }
}

TEST(TerminalScreenHostile, CombiningMarksInALaterReadJoinTheGlyphAtTheLineEnd) {
    // libvterm joins marks that start a write to the glyph before only while its cursor is past that
    // glyph: after one in the last column it printed them alone at the start of the next line.
    const QString acute = QString::fromUtf8("\xcc\x81");
    struct Case {
        const char* name;
        QByteArray input;
        int rowWidth;    // columns of the screen
        int column;      // of the glyph the marks belong to, on the first row
        QString glyph;   // that cell's characters; empty: only "the same as fed whole" is checked
        QString nextRow; // the second row's text
    };
    const Case cases[] = {
        {"after the last column", "abcd\xcc\x81", 4, 3, "d" + acute, ""},
        {"two marks, then text on the next line", "abcd\xcc\x81\xcc\xa3x", 4, 3, QString::fromUtf8("d\xcc\x81\xcc\xa3"),
         "x"},
        {"after a wide character", "ab\xe6\xb0\xb4\xcc\x81", 4, 2, QString::fromUtf8("\xe6\xb0\xb4") + acute, ""},
        {"autowrap off", "\x1b[?7labcdef\xcc\x81", 4, 3, "f" + acute, ""},
        {"on a double-width line", "\x1b#6ab\xe2\x83\x9d", 4, 1, QString::fromUtf8("b\xe2\x83\x9d"), ""},
        {"a format character libvterm joins too", "abcd\xe2\x80\x8b", 4, 3, QString::fromUtf8("d\xe2\x80\x8b"), ""},
        {"a precomposed letter is no mark", "abcd\xc3\xa9", 4, 3, "d", QString::fromUtf8("\xc3\xa9")},
        {"inside the line", "ab\xcc\x81" "c", 4, 1, "b" + acute, ""},
        // Marks after a control or a sequence start a new text to libvterm, whatever the reads.
        {"after a sequence", "abcd\x1b[1m\xcc\x81", 4, 3, "", ""},
        {"after a control", "abcd\x07\xcc\x81", 4, 3, "", ""},
        // There libvterm printed the mark alone, with no width: it joins later marks to it itself.
        {"after a mark printed alone", "abcd\x07\xcc\x81\xcc\x81\x07\xcc\x81", 4, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalScreen whole(3, c.rowWidth);
        whole.feed(c.input);
        if (!c.glyph.isEmpty()) {
            EXPECT_EQ(whole.cellCharacters(cellAt(whole, 0, c.column)), c.glyph);
            EXPECT_EQ(whole.lineText(1), c.nextRow);
        }
        for (qsizetype split = 1; split < c.input.size(); ++split) {
            auto s = std::make_unique<TerminalScreen>(3, c.rowWidth);
            s->feed(c.input.first(split));
            s->feed(c.input.sliced(split));
            ASSERT_EQ(orvanta::test::screenSnapshot(*s), orvanta::test::screenSnapshot(whole)) << "split at " << split;
            EXPECT_EQ(s->engineCursorPosition(), s->cursorPosition());
        }
    }
}

TEST(TerminalScreenHostile, CombiningMarksAreTheCharactersLibvtermJoins) {
    // What libvterm joins to the glyph before, asked of libvterm itself for every character.
    VTerm* vt = vterm_new(1, 8);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    struct Seen {
        bool joined = false;
        bool any = false;
    } seen;
    VTermStateCallbacks callbacks{};
    callbacks.putglyph = [](VTermGlyphInfo* info, VTermPos, void* user) {
        auto* s = static_cast<Seen*>(user);
        if (!s->any)
            s->joined = info->chars[0] && info->chars[1];
        s->any = true;
        return 1;
    };
    vterm_state_set_callbacks(state, &callbacks, &seen);
    vterm_state_reset(state, 1);
    int mismatches = 0;
    for (char32_t c = 0xa0; c < 0x110000; ++c) {
        if (c >= 0xd800 && c < 0xe000)
            continue;
        QString text(QChar(u'a'));
        if (QChar::requiresSurrogates(c))
            text += QChar(QChar::highSurrogate(c)), text += QChar(QChar::lowSurrogate(c));
        else
            text += QChar(char16_t(c)); // not fromUcs4(), which takes U+FEFF for a byte order mark
        const QByteArray bytes = "\r" + text.toUtf8();
        seen = {};
        vterm_input_write(vt, bytes.constData(), size_t(bytes.size()));
        if (seen.joined != TerminalScreen::joinsPreviousGlyph(c) && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "U+" << uint32_t(c) << (seen.joined ? " joined" : " not joined") << " by libvterm";
    }
    EXPECT_EQ(mismatches, 0);
    vterm_free(vt);
}

TEST(TerminalScreenHostile, ACursorRestoredOntoADoubleWidthLineStaysWhereLibvtermHasIt) {
    // libvterm reports the restored position, then puts the cursor back onto the double-width line
    // (half as many columns) without telling when that is where it was before the sequence.
    struct Case {
        QByteArray input;
        int columns;
        QPoint cursor;
    };
    const Case cases[] = {
        {"H\x1b" "7\x1b#6\r\x1b[?1049l", 2, {0, 0}},
        {"abcdef\x1b" "7\x1b#6\x1b[3D\x1b[?1048l", 8, {3, 0}},
        {"abcdef\x1b[?1048h\x1b#3\x1b[3D\x1b[?1048l", 8, {3, 0}},
        {"ab\x1b" "7\x1b#6\r\x1b[?1049l", 8, {2, 0}}, // on the line: no change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        for (qsizetype split = 0; split <= c.input.size(); ++split) {
            TerminalScreen s(2, c.columns);
            s.feed(c.input.first(split));
            s.feed(c.input.sliced(split));
            ASSERT_EQ(s.engineCursorPosition(), s.cursorPosition()) << "split at " << split;
            EXPECT_EQ(s.cursorPosition(), c.cursor);
        }
    }
}

TEST(TerminalScreenHostile, ShrinkingKeepsTheCursorOnTheScreen) {
    QByteArray tall;
    for (int i = 0; i < 23; ++i)
        tall += "line " + QByteArray::number(i) + "\r\n";
    struct Case {
        const char* name;
        QSize before; // columns × rows
        QByteArray content;
        QSize after;
        QString topLine; // the screen's first row after the shrink
    };
    const Case cases[] = {
        {"cursor above the content (tput cup 0 0)", {80, 24}, tall + "\x1b[H", {80, 10}, "line 0"},
        {"cursor in the middle", {80, 24}, tall + "\x1b[12;1H", {80, 10}, "line 11"},
        {"cursor at the bottom", {80, 24}, tall, {80, 10}, "line 14"},
        {"down to one row of two cells", {80, 24}, tall + "\x1b[5;7H", {1, 1}, "li"},
        {"saved cursor past the new size", {80, 24}, tall + "\x1b[20;70H\x1b" "7\x1b[H", {10, 5}, "line 0"},
        {"alternate screen, cursor low", {80, 24}, tall + "\x1b[?1049h\x1b[22;60Hx", {20, 4}, "line 20"},
        {"alternate screen saved from low", {80, 24}, tall + "\x1b[20;70H\x1b[?1049h\x1b[H", {10, 3}, "line 19"},
        {"47 over a tall screen", {80, 24}, tall + "\x1b[?47h\x1b[24;80Hy", {8, 2}, "line 22"},
        {"scrolling region below the new bottom", {80, 24}, tall + "\x1b[20;24r", {80, 10}, "line 0"},
        {"scrolling region to one row", {10, 30}, tall + "\x1b[4r", {10, 1}, "line 0"},
        {"left margin right of the new width", {80, 24}, tall + "\x1b[?69h\x1b[50;70s", {20, 10}, "line 0"},
        {"both margins, in origin mode", {80, 24}, tall + "\x1b[?69h\x1b[12;20r\x1b[30;60s\x1b[?6h", {10, 5}, "line 11"},
    };
    // Then output that reaches every row and column operation, and the restores of saved cursors.
    const QByteArray after = QByteArray("\x1b#6wide\x1b#3\x1b" "8x\x1b[?1049l\x1b[?1048lz\x1b[u\x1b[?47l\x1b[5@\x1b[3P\x1b[2L"
                                        "\x1b[2M\x1b[4S\x1b[4T\x1b[9X\x1b[2;40r\x1b[?6h\x1b[H\x1b" "8q\x1bM\x1b" "D\x1b" "E") +
                             tall;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool alsoGrow : {false, true}) {
            auto s = std::make_unique<TerminalScreen>(c.before.height(), c.before.width());
            s->feed(c.content);
            s->resize(c.after.height(), c.after.width());
            ASSERT_TRUE(cursorOnScreen(*s)) << s->cursorPosition().x() << "," << s->cursorPosition().y();
            EXPECT_EQ(s->lineText(s->scrollBase(Buffer::normal), Buffer::normal).left(c.topLine.size()), c.topLine);
            if (alsoGrow) {
                s->resize(c.before.height(), c.before.width());
                ASSERT_TRUE(cursorOnScreen(*s));
            }
            for (qsizetype i = 0; i < after.size(); i += 7) {
                s->feed(after.mid(i, 7));
                ASSERT_TRUE(cursorOnScreen(*s)) << "after " << after.left(i + 7).toStdString();
            }
            s->resize(1, 1);
            s->feed(after);
            ASSERT_TRUE(cursorOnScreen(*s));
            s.reset();
        }
    }
    // Margins the smaller screen cannot hold give way to the whole screen, as in xterm; the cursor stays.
    // (Left where libvterm keeps it, a left margin past the right one made line feeds on the last row
    // scroll nothing: each line overwrote the one before.)
    struct Margins {
        QByteArray set;
        int columnsAfter;
    };
    for (const Margins& m : {Margins{"\x1b[20;24r", 80}, Margins{"\x1b[?69h\x1b[50;70s", 20}}) {
        SCOPED_TRACE(m.set.toStdString());
        TerminalScreen s(24, 80);
        s.feed(QByteArray(m.set + "\x1b[5;7H"));
        s.resize(10, m.columnsAfter);
        EXPECT_EQ(s.cursorPosition(), QPoint(6, 4));
        const int base = s.scrollBase();
        s.feed("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng");
        EXPECT_EQ(s.scrollBase(), base + 1) << "the top line scrolled off";
        EXPECT_EQ(s.lineText(s.scrollBase() + 8), QStringLiteral("f"));
        EXPECT_EQ(s.lineText(s.scrollBase() + 9), QStringLiteral("g"));
    }
}

TEST(TerminalScreenHostile, CharactersCutBetweenReadsLookAsWhenWhole) {
    QByteArray cjk;
    for (int i = 0; i < 400; ++i)
        cjk += "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0 ";
    const QByteArray streams[] = {
        "ab\xe6\x97\xa5\xe6\x9c\xacX",
        // emoji with zero-width joiners and a skin tone, a flag
        "x\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
        "\xf0\x9f\x87\xaf\xf0\x9f\x87\xb5!",
        // combining marks, also several on one base
        "e\xcc\x81 a\xcc\x80\xcc\xa3 n\xcc\x83o",
        // box drawing in colour, as rich and htop draw it
        "\x1b[1;35m\xe2\x94\x8f\xe2\x94\x81\xe2\x94\x81\xe2\x94\x93\x1b[0m\r\n\xe2\x94\x83 \x1b[38;2;10;200;30m\xe2\x96"
        "\x88\xe2\x96\x88\x1b[m \xe2\x94\x83\r\n\xe2\x94\x97\xe2\x94\x81\xe2\x94\x81\xe2\x94\x9b",
        // mixed with an OSC and a link
        "\xe4\xb8\xad\x1b]0;t\xc3\xa9tle\x07\xe6\x96\x87\x1b]8;;https://example.org/\xc3\xa9\x1b\\l\xc3\xafnk\x1b]8;;\x1b\\"
        "\xe2\x82\xac",
        cjk,
    };
    for (const QByteArray& stream : streams) {
        SCOPED_TRACE(stream.left(20).toStdString());
        TerminalScreen whole(6, 33);
        whole.feed(stream);
        const QStringList expected = orvanta::test::screenSnapshot(whole);
        for (qsizetype piece : {1, 2, 3, 61, 4096}) {
            TerminalScreen s(6, 33);
            feedInPieces(s, stream, piece);
            ASSERT_EQ(orvanta::test::screenSnapshot(s), expected) << "pieces of " << piece;
        }
        if (stream.size() <= 200) {
            for (qsizetype split = 0; split <= stream.size(); ++split) {
                TerminalScreen s(6, 33);
                s.feed(stream.first(split));
                s.feed(stream.sliced(split));
                ASSERT_EQ(orvanta::test::screenSnapshot(s), expected) << "split at " << split;
            }
        }
    }
    TerminalScreen s(2, 20);
    feedInPieces(s, "ab\xe6\x97\xa5\xe6\x9c\xacX", 3);
    EXPECT_EQ(s.lineText(0), QString::fromUtf8("ab\xe6\x97\xa5\xe6\x9c\xacX"));
    // A character cut by the end of a long run of text (the feeder writes text in slices) is whole too.
    TerminalScreen big(4, 80);
    big.feed(QByteArray(QByteArray(OutputFeeder::maxWrite - 1, 'a') + "\xe2\x94\x83" + QByteArray(100, 'b')));
    EXPECT_TRUE(big.bufferText().contains(QString::fromUtf8("a\xe2\x94\x83" "b")));
    EXPECT_FALSE(big.bufferText().contains(QChar(0xfffd)));
}

TEST(TerminalScreenHostile, TheOlderAlternateScreenModes) {
    struct Case {
        int mode;
        QPoint cursorAfter; // where the cursor is once back on the normal screen
        bool keepsAlternateContent;
    };
    const Case cases[] = {
        {47, {5, 2}, true},
        {1047, {5, 2}, false},
        {1049, {2, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const QByteArray mode = QByteArray::number(c.mode);
        TerminalScreen s(4, 20);
        QSignalSpy switched(&s, &TerminalScreen::alternateScreenChanged);
        s.feed("ab");
        s.feed(QByteArray("\x1b[?" + mode + "h\x1b[3;3Hful"));
        EXPECT_TRUE(s.isAlternateScreenActive());
        EXPECT_EQ(s.screenText(Buffer::normal), QStringLiteral("ab\n\n\n"));
        EXPECT_EQ(s.lineText(2), QStringLiteral("  ful"));
        s.feed(QByteArray("\x1b[?" + mode + "l"));
        EXPECT_FALSE(s.isAlternateScreenActive());
        EXPECT_EQ(s.screenText(), QStringLiteral("ab\n\n\n"));
        EXPECT_EQ(s.cursorPosition(), c.cursorAfter);
        EXPECT_EQ(switched.count(), 2);
        s.feed(QByteArray("\x1b[?" + mode + "h"));
        EXPECT_EQ(s.lineText(2) == QStringLiteral("  ful"), c.keepsAlternateContent);
    }
}

TEST(TerminalScreenHostile, LinksStreamThroughInBoundedMemory) {
    TerminalScreen s(5, 40);
    s.setScrollbackCapacity(ScrollbackRing::minimumCapacity);
    // Far more distinct links than ids: the ids of links that left the scrollback come back.
    const int total = 150000;
    QByteArray batch;
    for (int i = 0; i < total; ++i) {
        batch += "\x1b]8;;https://example.org/" + QByteArray::number(i) + "\x1b\\L" + QByteArray::number(i) +
                 "\x1b]8;;\x1b\\\r\n";
        if (batch.size() > 60000) {
            s.feed(batch);
            batch.clear();
            ASSERT_LE(s.hyperlinkCount(), size_t(0xffff));
        }
    }
    s.feed(batch);
    // Every cell still shows the link it was written with.
    for (int r = 0; r < s.lineCount() - 1; ++r) {
        const QString text = s.lineText(r);
        ASSERT_TRUE(text.startsWith(QLatin1Char('L'))) << r;
        ASSERT_EQ(s.hyperlink(s.line(r)->cells[0].link), "https://example.org/" + text.mid(1)) << r;
    }

    // A link id used again for another target gives a new link: earlier cells keep theirs.
    TerminalScreen t(3, 40);
    t.feed("\x1b]8;id=a;https://one.example\x1b\\one\x1b]8;;\x1b\\ \x1b]8;id=a;https://two.example\x1b\\two\x1b]8;;\x1b\\");
    EXPECT_EQ(t.hyperlink(cellAt(t, 0, 0).link), QStringLiteral("https://one.example"));
    EXPECT_EQ(t.hyperlink(cellAt(t, 0, 4).link), QStringLiteral("https://two.example"));

    // A link that stays on the screen keeps its target however many links come after it.
    TerminalScreen v(3, 40);
    v.feed("\x1b]8;;https://first.example\x1b\\first\x1b]8;;\x1b\\");
    QByteArray more;
    for (int i = 0; i < 70000; ++i)
        more += "\x1b[2H\x1b]8;;https://example.org/" + QByteArray::number(i) + "\x1b\\x\x1b]8;;\x1b\\";
    feedInPieces(v, more, 65536);
    EXPECT_EQ(v.hyperlink(cellAt(v, 0, 0).link), QStringLiteral("https://first.example"));
    EXPECT_EQ(v.hyperlink(cellAt(v, 1, 0).link), QStringLiteral("https://example.org/69999"));

    // A full reset lets go of the links that were only on the screen.
    TerminalScreen u(3, 40);
    for (int i = 0; i < 3000; ++i)
        u.feed(QByteArray("\x1b[H\x1b]8;;https://example.org/" + QByteArray::number(i) + "\x1b\\x\x1b]8;;\x1b\\"));
    EXPECT_EQ(u.hyperlinkCount(), 3000u);
    u.feed("\x1b" "c");
    EXPECT_EQ(u.hyperlinkCount(), 0u);
}

TEST(TerminalScreenHostile, CombiningSequencesStreamThroughInBoundedMemory) {
    TerminalScreen s(5, 20);
    s.setScrollbackCapacity(ScrollbackRing::minimumCapacity);
    const int total = 200000;
    QString batch;
    for (int i = 0; i < total; ++i) {
        batch += combiningSequence(i) + QStringLiteral("\r\n");
        if (batch.size() > 20000) {
            s.feed(batch.toUtf8());
            batch.clear();
        }
    }
    s.feed(batch.toUtf8());
    EXPECT_LE(s.combinedSequenceCount(), size_t(1 << 16));
    for (int r = 0; r < s.lineCount() - 1; ++r) {
        const int i = total - (s.lineCount() - 1) + r;
        ASSERT_EQ(s.cellCharacters(s.line(r)->cells[0]), combiningSequence(i)) << r;
    }
}

TEST(TerminalScreenHostile, CombiningSequencesAreStoredAgainOnceTheCellsHoldingAFullTableAreGone) {
    // First more distinct sequences than the table holds, every one still in a cell: passes over the lines free
    // nothing and the rest are stored as their base letter. Once those cells are erased, new sequences are stored
    // whole again, though more of them come than the table holds.
    constexpr int rows = 400;
    constexpr int columns = 200;
    TerminalScreen s(rows, columns);
    auto cells = [&](int from, int count) {
        QString text;
        for (int i = from; i < from + count; ++i)
            text += combiningSequence(i);
        return text.toUtf8();
    };
    // Ten rows written over and over at `row`, `count` times, from sequence `from` on.
    constexpr int block = 10 * columns;
    auto blocksAt = [&](int row, int from, int count) {
        QByteArray text;
        for (int b = 0; b < count; ++b)
            text += "\x1b[" + QByteArray::number(row + 1) + "H" + cells(from + b * block, block);
        return text;
    };
    feedInPieces(s, cells(0, 350 * columns), 256 * 1024);
    feedInPieces(s, blocksAt(340, 350 * columns, 100), 256 * 1024);
    ASSERT_EQ(s.cellCharacters(s.line(349)->cells[0]).size(), 1) << "the table was full";
    s.feed("\x1b[2J");
    const int from = 450 * columns;
    constexpr int blocks = 40;
    feedInPieces(s, blocksAt(0, from, blocks), 256 * 1024);
    for (int i = 0; i < block; ++i) {
        ASSERT_EQ(s.cellCharacters(s.line(i / columns)->cells[size_t(i % columns)]),
                  combiningSequence(from + (blocks - 1) * block + i))
            << i;
    }
}

// libvterm answers the status requests it knows; the others it answers through a format that reads the request's
// length as a pointer (a crash under the sanitizers, undefined anywhere). Those are answered as invalid without
// echoing the request, whatever the terminator, the controls inside and the reads it comes in.
TEST(TerminalScreenHostile, StatusRequestsAreAnsweredWithoutEchoingTheRequest) {
    const QByteArray invalid = "\x1bP0$r\x1b\\";
    struct Case {
        const char* name;
        QByteArray request;
        QByteArray answer; // empty: libvterm's own, which starts "ESC P 1 $ r"
    };
    const Case cases[] = {
        {"graphic rendition", "\x1bP$qm\x1b\\", {}},
        {"scroll region", "\x1bP$qr\x1b\\", {}},
        {"cursor style", "\x1bP$q q\x1b\\", {}},
        {"protection", "\x1bP$q\"q\x07", {}},
        {"an unknown setting", "\x1bP$qmp; gtk\x07", invalid},
        {"nothing asked", "\x1bP$q\x1b\\", invalid},
        {"a known name with more after it", "\x1bP$qmm\x1b\\", invalid},
        {"a long request", "\x1bP$q" + QByteArray(300, 'x') + "\x1b\\", invalid},
        {"controls inside", "\x1bP$q\x05x\x01y\x1b\\", invalid},
        {"high bytes before the P", "\x1b\xff\xfeP$qmp; gtk\x07", invalid},
        {"a control before the P", "\x1b\x05P$qx\x1b\\", invalid},
        {"high bytes before a known request", "\x1b\xffP$qm\x1b\\", {}},
    };
    for (const Case& c : cases) {
        for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096)}) {
            SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(piece) + " bytes at a time");
            TerminalScreen s(5, 20);
            QByteArray sent;
            orvanta::test::collectInput(s, sent);
            feedInPieces(s, "a" + c.request + "b", piece);
            if (c.answer.isEmpty())
                EXPECT_TRUE(sent.startsWith("\x1bP1$r") && sent.endsWith("\x1b\\")) << sent.toStdString();
            else
                EXPECT_EQ(sent, c.answer);
            EXPECT_EQ(s.screenText(Buffer::active).split(QLatin1Char('\n')).first(), QStringLiteral("ab"));
        }
    }
}
