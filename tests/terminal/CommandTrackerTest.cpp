// The command tracker on raw shell output cut into chunks the way a pseudo-terminal may deliver it.
#include "terminal/CommandTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using orvanta::terminal::CommandTracker;
using orvanta::terminal::CommandTrackerDelegate;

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
         {"start ls", "end ls [a\r\nb] 0"}},
        {"output and end in one chunk", {L + "ls\x07" + C, "a\r\nb\r\n" + D("0")}, {"start ls", "end ls [a\r\nb] 0"}},
        {"text, output and end in one chunk",
         {L + "echo hi\x07" + C + "hi\r\n" + D("0") + A},
         {"start echo hi", "end echo hi [hi] 0"}},
        {"two commands in one chunk",
         {L + "echo 1\x07" + C + "1\r\n" + D("0") + A + L + "false\x07" + C + D("1") + A},
         {"start echo 1", "end echo 1 [1] 0", "start false", "end false [] 1"}},
        {"introducer cut in two",
         {L + "pwd\x07\x1b]13", "3;C\x07/tmp\r\n\x1b]1", "33;D;0\x07"},
         {"start pwd", "end pwd [/tmp] 0"}},
        {"an escape that only starts like a mark stays output",
         {L + "x\x07" + C + "\x1b]1", "0;?\x07ok\x1b]7;/tmp\x1b\\" + D("0")},
         {"start x", "end x [\x1b]10;?\x07ok\x1b]7;/tmp\x1b\\] 0"}},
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

TEST(CommandTracker, CleansControlSequencesButKeepsOtherText) {
    struct Case {
        const char* name;
        QByteArray raw;
        QString cleaned;
    };
    const std::vector<Case> cases = {
        {"colours go", "\x1b[1;31merror\x1b[0m: \x1b[32mok\x1b[m", "error: ok"},
        {"private modes stay", "\x1b[?2004hx", "\x1b[?2004hx"},
        {"zsh's partial-line mark goes", "abc\x1b[1m\x1b[7m%\x1b[27m\x1b[1m\x1b[0m   \r \r", "abc"},
        {"and the superuser's", "hi\r\n\x1b[1m\x1b[7m#\x1b[27m\x1b[1m\x1b[0m   \r \r", "hi"},
        {"marks go", "\x1b]133;C\x07out\x1b]133;D;1\x07\x1b]133;L;ls\x07", "out"},
        {"carriage returns inside stay", "  a\r\nb  \n", "a\r\nb"},
        {"a mark cut by a line break stays", "x\x1b]133;D;1\ny\x07", "x\x1b]133;D;1\ny\x07"},
        {"invalid text is replaced", "a\xff\x1b[0mb", QString("a") + QChar(0xFFFD) + "b"},
        {"an escape at the very end stays", "x\x1b[", "x\x1b["},
        {"nothing captured (a D mark without C: no storage at all)", QByteArray(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandTracker::cleanOutput(c.raw), c.cleaned) << c.name;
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
    // Numbered lines in reads of odd sizes, so that the kept window starts and wraps mid-read.
    QByteArray stream;
    for (int i = 0; stream.size() < CommandTracker::maxCapturedBytes + 1234567; ++i)
        stream += "line " + QByteArray::number(i) + "\n";
    for (const qsizetype read : {qsizetype(4095), qsizetype(65536 + 7), CommandTracker::maxCapturedBytes + 3}) {
        Recorder recorder;
        CommandTracker tracker;
        tracker.setDelegate(&recorder);
        tracker.process(QByteArray(L + "seq\x07" + C));
        for (qsizetype at = 0; at < stream.size(); at += read)
            tracker.process(QByteArrayView(stream).sliced(at, std::min(read, stream.size() - at)));
        tracker.process(QByteArray("end" + D("0")));
        ASSERT_EQ(recorder.events.size(), 2u) << read;
        const QByteArray all = stream + "end";
        const std::string expected = all.right(CommandTracker::maxCapturedBytes).trimmed().toStdString();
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
