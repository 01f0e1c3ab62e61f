// The command tracker on shell output cut into chunks the way a pseudo-terminal may deliver it, read by the
// emulator: commands, statuses, and outputs as the screen shows them.
#include "terminal/CommandTracker.h"
#include "terminal/emulator/OutputFeeder.h"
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

// Runs the chunks through a new screen and tracker and returns the events. Each chunk is one feed,
// so the places where the list is cut are where a read from the pseudo-terminal would end.
std::vector<std::string> track(const std::vector<QByteArray>& chunks, int columns = 120) {
    TerminalScreen screen(24, columns);
    Recorder recorder;
    CommandTracker tracker(&screen);
    // Set before the first feed, as the recorder can only note what is reported while it is the
    // delegate.
    tracker.setDelegate(&recorder);
    for (const QByteArray& chunk : chunks)
        screen.feed(chunk);
    return recorder.events;
}

// Left open on purpose: the caller adds the command's text and the closing \x07, and can cut the
// text between chunks. The marks for C and A below are complete.
const QByteArray L = "\x1b]133;L;";
const QByteArray C = "\x1b]133;C\x07";
const QByteArray A = "\x1b]133;A\x07";
// Takes the status as text, so a case can send an empty or malformed one: D("") and D("x1").
QByteArray D(const char* status) {
    return QByteArray("\x1b]133;D;") + status + '\x07';
}
} // namespace

// L gives the command's text, C starts the capture and D ends it. A status that is empty or not a
// number is reported as 0, and an end without a text before it has no command.
TEST(CommandTracker, ReportsCommandsFromChunkedOutput) {
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<std::string> events;
    };
    // The cuts fall inside texts, statuses and the introducer itself. The rows of an output are
    // joined by line feeds, and the line break before the end mark is not part of it.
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
// The rows of `screen` from `first` up to the cursor's, each as lineText() reads it, joined by line feeds.
QString rowsShown(const TerminalScreen& screen, int first) {
    // Stops before the cursor's row, so the output must end with a line break for its last row to
    // be read.
    QStringList rows;
    for (int row = first; row < screen.cursorBufferRow(); ++row)
        rows << screen.lineText(row);
    // Only rows that are blank throughout are dropped, at the start here and at the end below: the
    // first row keeps its indent, and blank rows in the middle stay.
    while (!rows.isEmpty() && rows.first().trimmed().isEmpty())
        rows.removeFirst();
    while (!rows.isEmpty() && rows.last().trimmed().isEmpty())
        rows.removeLast();
    return rows.join(u'\n');
}

// A bold inverse %, 199 blanks, then a return. Made for 200 columns: at the start of a row it
// fills exactly that row, and the space after the return wipes the %; after "abc" it wraps, and
// the % stays. It must be defined above shownCases, which is built from it.
const QByteArray zshMark = "\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m" + QByteArray(199, ' ') + "\r \r";

// The raw bytes go between the C mark and a final line break. The literals are split after \x1b
// where the next character is a hex digit, as "\x1b7" would be read as a single escape.
struct Shown {
    const char* name;
    QByteArray raw;
    QString text;
};

// Output as programs print it, at 200 columns: what a command's output reads as is what the screen shows of it.
const std::vector<Shown> shownCases = {
    {"the first line keeps its indent", "   Compiling demo v0.1.0\r\nerror: could not compile",
     "   Compiling demo v0.1.0\nerror: could not compile"},
    {"a saved and restored cursor writes over", "abc\x1b" "7def\x1b" "8X", "abcXef"},
    {"a progress line drawn at the bottom and back",
     "Setting up foo \xe2\x80\xa6\r\n\x1b" "7\x1b[24;0f Progress: [ 20%] [###.......]\x1b" "8"
     "Setting up bar \xe2\x80\xa6\r\n",
     QString::fromUtf8("Setting up foo \u2026\nSetting up bar \u2026")},
    {"insert mode pushes the text on", "\x1b[4habc\rX\x1b[4l", "Xabc"},
    {"a combining mark belongs to its character's cell", "e\xcc\x81x\b\bY", "Yx"},
    {"half of a wide character overwritten leaves a blank", "\xe6\xbc\xa2\xe5\xad\x97" "abc\rX",
     QString::fromUtf8("X \u5b57abc")},
    {"colours, titles, links and strings show nothing",
     "\x1b[1;31merror\x1b[0m: \x1b]0;t\x07\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\ \x1bPq#0\x1b\\\x1b_G\x1b\\ok",
     "error: link ok"},
    {"a progress line rewritten", "10%\r 50%\r100%\r\ndone", "100%\ndone"},
    {"a clear screen", "old\r\n\x1b[H\x1b[2Jnew", "new"},
    {"zsh's mark of an unfinished last line", "abc" + zshMark, "abc"},
    {"the alternate screen leaves what was there", "before\r\n\x1b[?1049h\x1b[Hfull screen\x1b[?1049lafter",
     "before\nafter"},
    {"blank lines before and blanks after go", "\r\n\r\n  a\r\nb  \r\n\r\n", "  a\nb"},
    {"invalid UTF-8 shows as the replacement character", "a\xff" "b", QString::fromUtf8("a\uFFFDb")},
};
} // namespace

TEST(CommandTracker, AnOutputIsWhatTheScreenShows) {
    for (const Shown& c : shownCases) {
        TerminalScreen screen(24, 200);
        Recorder recorder;
        CommandTracker tracker(&screen);
        tracker.setDelegate(&recorder);
        // The line break added after the raw bytes puts the cursor below the last row of output,
        // which rowsShown() needs.
        screen.feed(QByteArray(L + "make\x07" + C + c.raw + "\r\n"));
        // Read before the end mark, while the screen holds just this command: its output starts on
        // row 0, as the marks themselves take no cells.
        const QString shown = rowsShown(screen, 0);
        screen.feed(D("1"));
        ASSERT_EQ(recorder.events.size(), 2u) << c.name;
        EXPECT_EQ(recorder.events[1], "end make [" + c.text.toStdString() + "] 1") << c.name;
        // Only the tracker takes zsh's mark out of the output, so the rows read from the screen
        // cannot match the text in that case.
        if (std::string(c.name).find("zsh") == std::string::npos) { // the screen shows the mark
            EXPECT_EQ(shown, c.text) << c.name << " (the rows as the screen shows them)";
        }
    }
}

// Cuts each stream in two at every position, inside escapes, UTF-8 characters and the marks alike,
// then feeds it one byte at a time. The output must not depend on where the reads end.
TEST(CommandTracker, ASequenceCutBetweenReadsIsStillOne) {
    for (const Shown& c : shownCases) {
        const QByteArray stream = L + "cmd\x07" + C + c.raw + "\r\n" + D("0");
        const std::string expected = "end cmd [" + c.text.toStdString() + "] 0";
        // Starts at 1 and stops before the size, so neither half is empty. The 200 columns match
        // the width zshMark is made for.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            const std::vector<std::string> events = track({stream.left(cut), stream.sliced(cut)}, 200);
            ASSERT_EQ(events.size(), 2u) << c.name << " cut at " << cut;
            EXPECT_EQ(events[1], expected) << c.name << " cut at " << cut;
        }
        std::vector<QByteArray> bytes;
        for (char b : stream)
            bytes.emplace_back(1, b);
        EXPECT_EQ(track(bytes, 200).back(), expected) << c.name << " byte by byte";
    }
}

// Every byte and every C1 control, alone and at each place a sequence can hold it: no control character but the
// line feed reaches the text.
TEST(CommandTracker, NoControlCharacterOfAnyKindReachesTheText) {
    // True for C0 controls other than the line feed, for DEL and for U+0080 to U+009F. The line
    // feed is let through because it joins the rows of an output.
    const auto holdsControl = [](const std::string& event) {
        const QString text = QString::fromStdString(event);
        return std::any_of(text.begin(), text.end(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u < 0x20 && u != u'\n') || (u >= 0x7f && u < 0xa0);
        });
    };
    std::vector<QByteArray> characters;
    for (int b = 0; b < 256; ++b)
        characters.emplace_back(1, char(b));
    // The same C1 controls as proper UTF-8, two bytes each: U+0080 is C2 80. The loop above gave
    // them only as lone bytes, which are not valid UTF-8.
    for (char32_t c = 0x80; c < 0xa0; ++c)
        characters.push_back(QString(QChar(c)).toUtf8());
    // Sequences broken off at different points: after the escape, among parameters, in a character
    // set choice, inside strings, and with the first half of a string's terminator read. With 288
    // characters at each of the nine places, 2592 streams are run.
    const QByteArray places[] = {"", "\x1b", "\x1b[", "\x1b[1;", "\x1b[?", "\x1b(", "\x1b]0;", "\x1bP1$", "\x1b]7;/t\x1b"};
    for (const QByteArray& place : places) {
        for (const QByteArray& character : characters) {
            const QByteArray raw = "a" + place + character + "z\r\nb" + character + character + "\r\n";
            // The \x18 (CAN) cancels a sequence or string the place left open; otherwise it could
            // swallow the end mark and there would be no event to check.
            const std::vector<std::string> events = track({C + raw + "\x18\r\n" + D("0")});
            ASSERT_FALSE(events.empty()) << raw.toHex().toStdString();
            EXPECT_FALSE(holdsControl(events.back())) << raw.toHex().toStdString() << " shows as " << events.back();
        }
    }
}

// Rows erased whole or reset during a command, and rows that left the scrollback, are no longer its output: it starts
// where they did. An output larger than the bound keeps its newest rows.
TEST(CommandTracker, AnOutputIsTheRowsStillShown) {
    struct Case {
        const char* name;
        QByteArray raw;
        QString text;
    };
    // In the last case the cursor goes up to "two" and the erase takes that row's text, but the
    // row itself stays in the output and "three" is written on it.
    const Case cases[] = {
        {"the screen cleared below the output's start", "old\r\n\x1b[H\x1b[2Jnew", "new"},
        {"a full reset", "old\r\n\x1b" "cnew", "new"},
        {"rows below the cursor erased, the cursor's own kept", "one\r\ntwo\r\n\x1b[A\x1b[J\rthree", "one\nthree"},
    };
    for (const Case& c : cases) {
        // The command starts low on the screen: the clear takes its first rows.
        EXPECT_EQ(track({"\r\n\r\n\r\n" + L + "x\x07" + C + c.raw + "\r\n" + D("0")}).back(),
                  "end x [" + c.text.toStdString() + "] 0")
            << c.name;
    }

    TerminalScreen screen(24, 200);
    // Small enough for 2000 lines to overflow it many times over while the command is still
    // running.
    screen.setScrollbackCapacity(500);
    Recorder recorder;
    CommandTracker tracker(&screen);
    tracker.setDelegate(&recorder);
    screen.feed(QByteArray(C));
    for (int i = 0; i < 2000; ++i)
        screen.feed(QByteArray("line " + QByteArray::number(i) + "\r\n"));
    screen.feed(D("0"));
    const QStringList kept = QString::fromStdString(recorder.events.back()).split(u'\n');
    EXPECT_EQ(kept.size(), 500 + 23) << "the scrollback and the screen's rows above the cursor";
    EXPECT_EQ(kept.last(), "line 1999] 0");

    // Raised so that the bound on the output's cells, not the scrollback, decides how much is
    // kept.
    screen.setScrollbackCapacity(100000);
    const QByteArray wide(200, 'w');
    screen.feed(QByteArray(C));
    // A hundred rows more than the bound holds at 200 cells each. Each row of w's fills the width
    // exactly, so it takes one row and does not wrap.
    const int rows = int(CommandTracker::maxOutputCells / 200) + 100;
    for (int i = 0; i < rows; ++i)
        screen.feed(QByteArray(wide + "\r\n"));
    screen.feed(QByteArray("last\r\n" + D("0")));
    const std::string& end = recorder.events.back();
    // Cells are counted by rows, the screen's whole.
    EXPECT_NEAR(double(std::count(end.begin(), end.end(), '\n')), double(CommandTracker::maxOutputCells / 200), 30);
    // The last eight characters of the event: a line feed, "last" and "] 0". They show that the
    // rows dropped were the oldest.
    EXPECT_EQ(end.substr(end.size() - 8), "\nlast] 0") << "the newest rows";
}

TEST(CommandTracker, AMarkWithoutTerminatorIsGivenUp) {
    TerminalScreen screen(24, 80);
    Recorder recorder;
    CommandTracker tracker(&screen);
    tracker.setDelegate(&recorder);
    // Ten characters past the longest string the feeder keeps, with no terminator: nothing may be
    // reported as a command.
    screen.feed(QByteArray(L + QByteArray(orvanta::terminal::emulator::OutputFeeder::maxStringLength + 10, 'x')));
    EXPECT_TRUE(recorder.events.empty());
    // The \x07 that comes late must not bring the abandoned text back, and the next command has to
    // be read as usual.
    screen.feed(QByteArray("\x07\r\n" + L + "ls\x07" + C + "a\r\n" + D("0")));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start ls", "end ls [a] 0"}));
}

// The tracker keeps its own state whether or not a delegate listens: L sets the command, C starts
// the capture, and D ends it, clears the command and leaves the status to be read.
TEST(CommandTracker, StateWithoutDelegate) {
    TerminalScreen screen(24, 80);
    CommandTracker tracker(&screen);
    screen.feed(QByteArray(L + "make\x07" + C));
    EXPECT_TRUE(tracker.isCapturing());
    EXPECT_EQ(tracker.currentCommand(), QStringLiteral("make"));
    screen.feed(D("2"));
    EXPECT_FALSE(tracker.isCapturing());
    EXPECT_EQ(tracker.lastExitCode(), 2);
    EXPECT_FALSE(tracker.currentCommand());
}
