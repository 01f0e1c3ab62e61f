// The command tracker on raw shell output cut into chunks the way a pseudo-terminal may deliver it.
#include "terminal/CommandTracker.h"
#include "terminal/emulator/TerminalScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using orvanta::terminal::CommandTracker;
using orvanta::terminal::CommandTrackerDelegate;
using orvanta::terminal::emulator::TerminalScreen;

// Readable values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {
struct Recorder : CommandTrackerDelegate {
    std::vector<std::string> events;
    void commandDidStart(const std::optional<QString>& command) override {
        events.push_back("start " + (command ? command->toStdString() : std::string("<none>")));
    }
    void commandDidEnd(const std::optional<QString>& command, const QString& output, int exitCode) override {
        events.push_back("end " + (command ? command->toStdString() : std::string("<none>")) + " [" +
                         output.toStdString() + "] " + std::to_string(exitCode));
    }
};

std::vector<std::string> track(const std::vector<QByteArray>& chunks) {
    Recorder recorder;
    CommandTracker tracker;
    tracker.setDelegate(&recorder);
    for (const QByteArray& chunk : chunks)
        tracker.process(chunk);
    return recorder.events;
}

const QByteArray L = "\x1b]133;L;";
const QByteArray C = "\x1b]133;C\x07";
const QByteArray A = "\x1b]133;A\x07";
QByteArray D(const char* status) {
    return QByteArray("\x1b]133;D;") + status + '\x07';
}
} // namespace

TEST(CommandTracker, ReportsCommandsFromChunkedOutput) {
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"text cut after its seventh character", {L + "git sta", "tus\x07"}, {"start git status"}},
        {"text over three chunks, the middle taken whole",
         {L + "echo ", "\"a b\" ", "| wc\x07" + C},
         {"start echo \"a b\" | wc"}},
        {"statuses",
         {L + "a\x07" + C + D("130"), L + "b\x07" + C + D(""), L + "c\x07" + C + D("x1")},
         {"start a", "end a [] 130", "start b", "end b [] 0", "start c", "end c [] 0"}},
        {"negative status", {D("-1")}, {"end <none> [] -1"}},
        {"status cut from its terminator", {L + "x\x07" + C + "\x1b]133;D;4", "2\x07"}, {"start x", "end x [] 42"}},
        {"output in the chunks after the C mark, end alone",
         {L + "ls\x07" + C, "a\r\n", "b\r\n", D("0")},
         {"start ls", "end ls [a\nb] 0"}},
        {"output and end in one chunk", {L + "ls\x07" + C, "a\r\nb\r\n" + D("0")}, {"start ls", "end ls [a\nb] 0"}},
        {"text, output and end in one chunk",
         {L + "echo hi\x07" + C + "hi\r\n" + D("0") + A},
         {"start echo hi", "end echo hi [hi] 0"}},
        {"two commands in one chunk",
         {L + "echo 1\x07" + C + "1\r\n" + D("0") + A + L + "false\x07" + C + D("1") + A},
         {"start echo 1", "end echo 1 [1] 0", "start false", "end false [] 1"}},
        {"introducer cut in two",
         {L + "pwd\x07\x1b]13", "3;C\x07/tmp\r\n\x1b]1", "33;D;0\x07"},
         {"start pwd", "end pwd [/tmp] 0"}},
        {"an escape that only starts like a mark is another sequence, and shows nothing",
         {L + "x\x07" + C + "\x1b]1", "0;?\x07ok\x1b]7;/tmp\x1b\\" + D("0")},
         {"start x", "end x [ok] 0"}},
        {"end at the first prompt, before any command", {A + D("0")}, {"end <none> [] 0"}},
        {"a new text replaces the current one",
         {L + "first\x07", L + "second\x07" + C + D("0")},
         {"start first", "start second", "end second [] 0"}},
        {"no marks at all", {"plain output\r\n", "\x1b[31mred\x1b[0m"}, {}},
        {"a C mark discards an earlier capture", {C + "old", C + "new" + D("0")}, {"end <none> [new] 0"}},
        {"a chunk that ends right after an introducer",
         {C + "out\r\n\x1b]133;", "D;1\x07"},
         {"end <none> [out] 1"}},
        {"a chunk that ends right after the rest of a cut introducer",
         {C + "out\r\n\x1b]1", "33;", "D;2\x07"},
         {"end <none> [out] 2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(track(c.chunks), c.events) << c.name;
}

namespace {
// What the emulator shows for `raw` on a screen wide enough for every line: its lines without trailing blanks.
QString screenText(const QByteArray& raw) {
    TerminalScreen screen(24, 120);
    screen.feed(raw);
    QStringList lines = screen.bufferText().split(u'\n');
    for (QString& line : lines) {
        while (line.endsWith(u' '))
            line.chop(1);
    }
    return lines.join(u'\n').trimmed();
}

const QByteArray zshMark = "\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m" + QByteArray(119, ' ') + "\r \r";

struct Shown {
    const char* name;
    QByteArray raw;
    QString text;
    bool asTheScreen = true; // the emulator shows the same text
};

// Output as programs print it, each kind of escape and control sequence among it.
const std::vector<Shown> shownCases = {
    {"colours", "\x1b[1;31merror\x1b[0m: \x1b[32mok\x1b[m \x1b[38;2;1;2;3mrgb\x1b[38:5:9mx", "error: ok rgbx"},
    {"modes, leaders and intermediates", "\x1b[?2004hx\x1b[>4;1my\x1b[ qz\x1b[?25l\x1b[!p", "xyz"},
    {"zsh's directory reports inside a command (OSC 7, ST and BEL)",
     "\x1b]7;/tmp\x1b\\\x1b]7;file://host/tmp/d\x07zsh: command not found: gti\r\n", "zsh: command not found: gti"},
    {"OSC of other numbers: titles, colours, a link, marks, private ones",
     "\x1b]0;title\x07\x1b]2;t\x1b\\\x1b]11;?\x07\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\ \x1b]133;A\x07"
     "\x1b]1337;SetMark\x07" "end",
     "link end"},
    {"DCS, SOS, PM and APC strings", "a\x1bPq#0;2;0;0;0#1!6~\x1b\\b\x1bP$qm\x1b\\c\x1bXsos\x1b\\d\x1b^pm\x1b\\e"
                                     "\x1b_Gf=100;AAAA\x1b\\f",
     "abcdef"},
    {"C1 controls written in UTF-8", "a\xc2\x9b\xc2\x9d\xc2\x90\xc2\x9c\xc2\x85\xc2\x80z", "az"},
    {"other escapes", "\x1b" "7\x1b" "8a\x1b(Bb\x1b=c\x1b>d\x1b%Ge\x1b#3f", "abcdef"},
    {"an escape with intermediates ends at its final byte, also one that starts a CSI elsewhere", "a\x1b%[31mb",
     "a31mb"},
    {"CAN and SUB cancel a string, which shows nothing", "\x1b]0;ti\x18tle \x1b]2;x\x1ay", "tle y"},
    {"an ESC ends a string unfinished and starts its own sequence", "\x1b]0;x\x1b[31mred", "red"},
    {"controls inside a sequence act", "ab\x1b[\r1mc", "cb"},
    {"control characters, also far into a run of text",
     QByteArray("a\x07\x00\x01\x0e\x0f\x7f\x1c" "b, and a longer run\x07 of text\x7f\xc3\xa9" "nd", 41),
     QString::fromUtf8("ab, and a longer run of text\u00e9nd")},
    {"a progress line rewritten", "10%\r 50%\r100%\r\ndone", "100%\ndone"},
    {"erase in line", "downloading\rok\x1b[K\r\nabcdef\x1b[3D\x1b[1K\r\nx\x1b[2K\ry", "ok\n    ef\ny"},
    {"backspace and overstrike", "ab\bc _\bu", "ac u"},
    {"cursor moves along the line", "abcd\x1b[3Dx\x1b[Cy\x1b[1Gz", "zxcy"},
    {"lines rewritten from below", "a 1%\r\nb 1%\r\n\x1b[2A\ra 99%\r\nb 99%\r\n", "a 99%\nb 99%"},
    {"a clear screen", "old\r\n\x1b[H\x1b[2J\x1b[3Jnew", "new"},
    {"insert, delete and erase characters", "xabcdef\r\x1b[C\x1b[2P\x1b[1@\x1b[C\x1b[2X", "x   ef"},
    {"a repeated character", "a\x1b[3b-", "aaaa-"},
    {"a rule drawn with a repeat", "-\x1b[99b", QString(100, u'-')},
    {"repeats over printed text, past its end and after a move beyond it",
     "abcdef\rx\x1b[2b\r\nab\rx\x1b[3b\r\na\x1b[3Cb\x1b[1b", "xxxdef\nxxxx\na   bb"},
    {"invalid UTF-8 shows as the replacement character", "a\xff" "b\xe6\x97" "c", "a\uFFFDb\uFFFDc"},
    {"wide and combining characters", "\xe6\x97\xa5\xe6\x9c\xac e\xcc\x81 \xf0\x9f\x98\x80",
     QString::fromUtf8("日本 e\u0301 😀")},
    {"an escape at the very end", "x\x1b[", "x"},
    {"zsh's partial-line mark after an unfinished line", "abc" + zshMark, "abc", false},
    {"and after a finished one, the superuser's",
     "hi\r\n\x1b[1m\x1b[7m#\x1b[27m\x1b[1m\x1b[0m" + QByteArray(119, ' ') + "\r \r", "hi"},
    {"line feeds with and without carriage returns", "a\nb\r\nc", "a\nb\nc", false},
    {"a tab at the end of a line stays", "a\tb", "a\tb", false},
    {"blanks at both ends go", "  a\r\nb  \r\n", "a\nb"},
    {"nothing captured", QByteArray(), ""},
};
} // namespace

TEST(CommandTracker, AnOutputIsTheTextTheScreenShows) {
    for (const Shown& c : shownCases) {
        EXPECT_EQ(CommandTracker::cleanOutput(c.raw), c.text) << c.name;
        if (c.asTheScreen) {
            EXPECT_EQ(screenText(c.raw), c.text) << c.name << " (the emulator)";
        }
    }
}

// Every byte and every C1 control, alone and at each place a sequence can hold it: no control character but the
// line feed and the tab reaches the text.
TEST(CommandTracker, NoControlCharacterOfAnyKindReachesTheText) {
    const auto holdsControl = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7f && u < 0xa0);
        });
    };
    std::vector<QByteArray> characters;
    for (int b = 0; b < 256; ++b)
        characters.emplace_back(1, char(b));
    for (char32_t c = 0x80; c < 0xa0; ++c)
        characters.push_back(QString(QChar(c)).toUtf8());
    const QByteArray places[] = {"", "\x1b", "\x1b[", "\x1b[1;", "\x1b[?", "\x1b(", "\x1b]0;", "\x1bP1$", "\x1b]7;/t\x1b"};
    for (const QByteArray& place : places) {
        for (const QByteArray& character : characters) {
            const QByteArray raw = "a" + place + character + "z\r\nb" + character + character + "\r\n";
            const QString text = CommandTracker::cleanOutput(raw);
            EXPECT_FALSE(holdsControl(text)) << raw.toHex().toStdString() << " shows as " << text.toStdString();
        }
    }
}

// On a screen, repeats, insertions and cursor moves overwrite the same rows; as lines of text they could grow
// without bound from a few bytes.
TEST(CommandTracker, SequencesCannotMakeTheTextOutgrowTheOutput) {
    QByteArray raw;
    while (raw.size() < 1024 * 1024)
        raw += "ab\x1b[D\x1b[65535@\x1b[65535b\x1b[999Cx\x1b[999Gy\t\x1b[65535C\tz\r\n";
    const QString text = CommandTracker::cleanOutput(raw);
    EXPECT_LE(text.size(), 2 * raw.size());
    EXPECT_EQ(text.count(u'\n'), raw.count('\n') - 1); // every line is still read
}

TEST(CommandTracker, ASequenceCutBetweenReadsIsStillOne) {
    for (const Shown& c : shownCases) {
        const QByteArray stream = L + "cmd\x07" + C + c.raw + "\r\n" + D("0");
        const std::string expected = "end cmd [" + c.text.toStdString() + "] 0";
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            const std::vector<std::string> events = track({stream.left(cut), stream.sliced(cut)});
            ASSERT_EQ(events.size(), 2u) << c.name << " cut at " << cut;
            EXPECT_EQ(events[1], expected) << c.name << " cut at " << cut;
        }
        std::vector<QByteArray> bytes;
        for (char b : stream)
            bytes.emplace_back(1, b);
        EXPECT_EQ(track(bytes).back(), expected) << c.name << " byte by byte";
    }
}

TEST(CommandTracker, CaptureKeepsTheNewestFourMegabytes) {
    Recorder recorder;
    CommandTracker tracker;
    tracker.setDelegate(&recorder);
    tracker.process(QByteArray(L + "yes\x07" + C));
    const QByteArray block(256 * 1024, 'y');
    for (int i = 0; i < 40; ++i) // 10 MB
        tracker.process(block);
    tracker.process(QByteArray("\xc3\xa9nd" + D("0")));
    ASSERT_EQ(recorder.events.size(), 2u);
    const std::string& end = recorder.events[1];
    const std::string prefix = "end yes [";
    const std::string output = end.substr(prefix.size(), end.size() - prefix.size() - 3);
    EXPECT_LE(output.size(), size_t(CommandTracker::maxCapturedBytes));
    EXPECT_GT(output.size(), size_t(CommandTracker::maxCapturedBytes) - 8);
    EXPECT_EQ(output.substr(output.size() - 4), "\xc3\xa9nd");
}

TEST(CommandTracker, TheKeptOutputIsTheNewestBytesInOrderWhateverTheReads) {
    // Numbered coloured lines in reads of odd sizes, so that the kept window starts and wraps mid-read; the window
    // starts inside a line's colour sequence, whose rest must not read as text: the output starts at the next line.
    QByteArray stream;
    for (int i = 0; stream.size() < CommandTracker::maxCapturedBytes + 1234567; ++i)
        stream += "\x1b[32mline " + QByteArray::number(i) + "\x1b[0m\r\n";
    const qsizetype start = stream.size() + 3 - CommandTracker::maxCapturedBytes;
    const qsizetype nextLine = stream.indexOf("\x1b[32m", start);
    stream += QByteArray(nextLine + 2 - start, 'x'); // the window now starts two bytes into that sequence
    const QByteArray all = stream + "end";
    QByteArray kept = all.right(CommandTracker::maxCapturedBytes);
    ASSERT_TRUE(kept.startsWith("32mline "));
    kept = kept.sliced(kept.indexOf('\n') + 1);
    const std::string expected = kept.replace("\x1b[32m", "").replace("\x1b[0m", "").replace("\r", "").toStdString();
    for (const qsizetype read : {qsizetype(4095), qsizetype(65536 + 7), CommandTracker::maxCapturedBytes + 3}) {
        Recorder recorder;
        CommandTracker tracker;
        tracker.setDelegate(&recorder);
        tracker.process(QByteArray(L + "seq\x07" + C));
        for (qsizetype at = 0; at < stream.size(); at += read)
            tracker.process(QByteArrayView(stream).sliced(at, std::min(read, stream.size() - at)));
        tracker.process(QByteArray("end" + D("0")));
        ASSERT_EQ(recorder.events.size(), 2u) << read;
        EXPECT_EQ(recorder.events[1], "end seq [" + expected + "] 0") << read;
    }
}

TEST(CommandTracker, AMarkWithoutTerminatorIsGivenUp) {
    Recorder recorder;
    CommandTracker tracker;
    tracker.setDelegate(&recorder);
    tracker.process(QByteArray(L + QByteArray(CommandTracker::maxMarkLength + 10, 'x')));
    EXPECT_TRUE(recorder.events.empty());
    tracker.process(QByteArray(L + "ls\x07" + C + "a\r\n" + D("0")));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start ls", "end ls [a] 0"}));
}

TEST(CommandTracker, StateWithoutDelegate) {
    CommandTracker tracker;
    tracker.process(QByteArray(L + "make\x07" + C));
    EXPECT_TRUE(tracker.isCapturing());
    EXPECT_EQ(tracker.currentCommand(), QStringLiteral("make"));
    tracker.process(D("2"));
    EXPECT_FALSE(tracker.isCapturing());
    EXPECT_EQ(tracker.lastExitCode(), 2);
    EXPECT_FALSE(tracker.currentCommand());
}
