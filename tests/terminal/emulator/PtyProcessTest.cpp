// Programs in real pseudo-terminals: output, exit, environment, size, signals, writes.
#include "terminal/emulator/PtyProcess.h"

#include "support/LogCapture.h"
#include "support/PasteReader.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <linux/capability.h>
#include <memory>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace orvanta::terminal::emulator;

namespace {
constexpr int deadlineMs = 20000;

struct ProgramRun {
    PtyProcess process;
    QByteArray output;
    QList<QPair<int, int>> exits;

    ProgramRun() {
        QObject::connect(&process, &PtyProcess::dataReceived, [this](const QByteArray& b) { output += b; });
        QObject::connect(&process, &PtyProcess::finished, [this](int code, int sig) { exits.append({code, sig}); });
    }
    bool waitForOutput(const QByteArray& text) {
        return QTest::qWaitFor([&] { return output.contains(text); }, deadlineMs);
    }
    bool waitForExit() {
        return QTest::qWaitFor([&] { return !exits.isEmpty(); }, deadlineMs);
    }
};

// A program that ignores the terminal's signals, takes the terminal settings `stty`, and reads nothing until the
// file `go` exists; then what it reads goes to the file `out`.
bool startHeldReader(ProgramRun& run, const QString& stty, const QString& go, const QString& out) {
    return run.process.start("/bin/sh",
                             {"-c", QString("trap '' INT QUIT TSTP; stty %1; echo ready; while [ ! -e %2 ]; do sleep "
                                            "0.01; done; exec cat > %3")
                                        .arg(stty, go, out)},
                             {}, {}, 24, 80) &&
           run.waitForOutput("ready");
}
} // namespace

TEST(PtyProcess, RunsAProgramAndReportsItsExitOnce) {
    ProgramRun run;
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "echo hello from the pty; exit 3"}, {}, {}, 24, 80));
    EXPECT_GT(run.process.pid(), 0);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(run.output.contains("hello from the pty\r\n")) << run.output.constData();
    EXPECT_EQ(run.exits, (QList<QPair<int, int>>{{3, 0}}));
    EXPECT_FALSE(run.process.isRunning());
    QTest::qWait(50);
    EXPECT_EQ(run.exits.size(), 1);
    // Ended: nothing is signalled any more, writes go nowhere.
    EXPECT_FALSE(run.process.sendSignal(SIGTERM));
    EXPECT_FALSE(run.process.signalProcessGroup(SIGTERM));
    run.process.write("ignored");
}

TEST(PtyProcess, UsesTheGivenEnvironmentWorkingDirectoryAndSize) {
    QTemporaryDir dir;
    const QString cwd = QDir(dir.path()).canonicalPath();
    ProgramRun run;
    ASSERT_TRUE(run.process.start("sh", {"-c", "pwd; echo \"v=$ORVANTA_TEST_VALUE t=$TERM\"; stty size"},
                                  {"ORVANTA_TEST_VALUE=42", "TERM=xterm-256color", "PATH=/usr/bin:/bin"}, cwd, 33,
                                  101));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(run.output.contains(QByteArray(cwd.toUtf8() + "\r\n"))) << run.output.constData();
    EXPECT_TRUE(run.output.contains("v=42 t=xterm-256color")) << run.output.constData();
    EXPECT_TRUE(run.output.contains("33 101")) << run.output.constData();
}

TEST(PtyProcess, ResizeReachesTheProgram) {
    ProgramRun run;
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "read x; stty size; read y"}, {}, {}, 24, 80));
    run.process.resize(40, 132);
    run.process.write("go\n");
    ASSERT_TRUE(run.waitForOutput("40 132"));
    run.process.write("end\n");
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exits.first().first, 0);
}

TEST(PtyProcess, StartFailuresAreReported) {
    struct Case {
        QString program;
        QString cwd;
    };
    const Case cases[] = {
        {"/nonexistent/program", {}},
        {"no-such-program-anywhere", {}},
        {"/bin/sh", "/nonexistent/folder"},
    };
    for (const Case& c : cases) {
        PtyProcess process;
        EXPECT_FALSE(process.start(c.program, {}, {}, c.cwd, 24, 80)) << c.program.toStdString();
        EXPECT_FALSE(process.errorString().isEmpty());
        EXPECT_FALSE(process.isRunning());
    }
}

TEST(PtyProcess, SignalsReachTheProcessGroup) {
    ProgramRun run;
    // The shell waits for a child in its own process group: both must get the signal.
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "echo ready; sleep 100; echo survived"}, {}, {}, 24, 80));
    ASSERT_TRUE(run.waitForOutput("ready"));
    EXPECT_TRUE(run.process.signalProcessGroup(SIGTERM));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exits.first(), qMakePair(-1, int(SIGTERM)));
    EXPECT_FALSE(run.output.contains("survived"));
}

TEST(PtyProcess, WritesNeverBlockOnAProgramThatDoesNotRead) {
    ProgramRun run;
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "echo ready; sleep 100"}, {}, {}, 24, 80));
    ASSERT_TRUE(run.waitForOutput("ready"));
    const QByteArray line = QByteArray(1000, 'x') + '\n';
    for (int i = 0; i < 2000; ++i) // 2 MB, far more than the terminal buffers
        run.process.write(line);
    EXPECT_TRUE(run.process.sendSignal(SIGKILL));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exits.first().second, SIGKILL);
}

TEST(PtyProcess, OutputWrittenJustBeforeTheEndIsDelivered) {
    ProgramRun run;
    // A background child keeps the terminal open after the shell ends; the exit still comes
    // once, after the last output, and EIO later is quiet.
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "(sleep 0.3) & head -c 200000 /dev/zero | tr '\\0' y; exit 0"}, {},
                                  {}, 24, 80));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_GE(run.output.count('y'), 200000);
    EXPECT_EQ(run.exits.size(), 1);
}

TEST(PtyProcess, AFloodNobodyTakesIsHeldAndThenArrivesWholeAndInOrder) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("done");
    ProgramRun run;
    // About 3 MB, far more than the reader keeps waiting and the terminal buffers.
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", QString("echo ready; seq 1 400000; touch %1").arg(marker)}, {},
                                  {}, 24, 80));
    ASSERT_TRUE(run.waitForOutput("ready"));
    // The main thread is busy (no events): reading stops at the bound and the program waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(QFile::exists(marker));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_TRUE(QFile::exists(marker));
    QByteArray expected = "ready\n";
    for (int i = 1; i <= 400000; ++i)
        expected += QByteArray::number(i) + '\n';
    EXPECT_TRUE(run.output.replace("\r\n", "\n") == expected) << run.output.size() << " bytes, not " << expected.size();

    // Destroyed while its reader waits for room: nothing hangs, the program is hung up.
    pid_t pid = 0;
    {
        ProgramRun flood;
        ASSERT_TRUE(flood.process.start("/bin/sh", {"-c", "echo ready; exec yes"}, {}, {}, 24, 80));
        ASSERT_TRUE(flood.waitForOutput("ready"));
        pid = flood.process.pid();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, deadlineMs));
}

TEST(PtyProcess, DestroyingARunningProcessHangsItUp) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("hup");
    pid_t pid = 0;
    {
        ProgramRun run;
        ASSERT_TRUE(run.process.start(
            "/bin/sh",
            {"-c", QString("trap 'touch %1; exit 0' HUP; echo ready; while :; do sleep 0.05; done").arg(marker)}, {},
            {}, 24, 80));
        ASSERT_TRUE(run.waitForOutput("ready"));
        pid = run.process.pid();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, deadlineMs));
    // Reaped in the background: the pid goes away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid, 0) != 0; }, deadlineMs));
}

// A shell can let a hang-up pass: one that lands just before it waits for input only notes the signal.
// Here the first hang-up is let pass on purpose; the second ends the program well within its grace.
TEST(PtyProcess, AHangUpLetPassIsSentAgainBeforeTheProgramIsKilled) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("second-hup");
    // Shared: the reaping thread may outlive the test.
    const auto killed = std::make_shared<std::atomic<bool>>(false);
    ProgramRun run;
    ASSERT_TRUE(run.process.start("/bin/sh",
                                  {"-c", QString("trap 'n=$((n + 1)); if [ $n -ge 2 ]; then touch %1; exit 0; fi' HUP; "
                                                 "echo ready; while :; do sleep 0.05; done")
                                             .arg(marker)},
                                  {}, {}, 24, 80));
    ASSERT_TRUE(run.waitForOutput("ready"));
    run.process.hangUp(deadlineMs, [killed](pid_t) { *killed = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, deadlineMs / 2));
    EXPECT_FALSE(*killed);
}

TEST(PtyProcess, WritesToAProgramThatDoesNotReadAreBounded) {
    // Answers to queries pile up for a program that prints queries and never reads (yes "$(printf '\e[6n')").
    orvanta::test::LogCapture log;
    ProgramRun run;
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "stty raw -echo; echo ready; exec sleep 60"}, {}, {}, 24, 80));
    ASSERT_TRUE(run.waitForOutput("ready"));
    const QByteArray reply("\x1b[12;40R");
    for (int i = 0; i < 400000; ++i)
        run.process.write(reply);
    EXPECT_GT(run.process.pendingWriteBytes(), 0);
    EXPECT_LE(run.process.pendingWriteBytes(), PtyProcess::maxPendingWrites);
    const auto messages = log.messages();
    const auto drops = std::count_if(messages.begin(), messages.end(),
                                     [](const auto& m) { return m.text.contains("reads no input"); });
    EXPECT_EQ(drops, 1) << "told once";
    // One large write into an empty queue is always taken (a long paste).
    ProgramRun paste;
    ASSERT_TRUE(paste.process.start("/bin/sh", {"-c", "stty raw -echo; echo ready; exec sleep 60"}, {}, {}, 24, 80));
    ASSERT_TRUE(paste.waitForOutput("ready"));
    paste.process.write(QByteArray(2 * PtyProcess::maxPendingWrites, 'x'));
    EXPECT_GT(paste.process.pendingWriteBytes(), PtyProcess::maxPendingWrites);
}

// A paste longer than the terminal holds, into a program that reads nothing until it is told to (its input waits
// in the terminal): keys typed meanwhile reach it ahead of the paste's rest (among the pasted bytes the terminal had
// room for), a key that would change what reads that rest (a signal or end-of-file character of the program's
// settings, ESC) cancels it, and whatever went out of a bracketed paste still ends with its closing bracket; an
// interrupt (a signal character with the program's signals on) drops what the program had not read, as the terminal
// drops unread input: here all of the paste, so no bracket follows. A report (focus, mouse) made inside a bracketed
// paste waits for its closing bracket, however early a key brings it.
TEST(PtyProcess, KeysGoAheadOfAPendingPasteAndSignalKeysCancelItsRest) {
    struct Case {
        const char* name;
        const char* stty; // the program's terminal settings
        QByteArray opening;
        QByteArray closing;
        QList<QByteArray> typed;
        QByteArray ahead; // the keys among the pasted bytes, in order
        QByteArray end;   // what ends the input, in one piece
        bool cancelled;
        bool unreadDropped = false; // the program reads nothing of the paste
        QByteArray report = {};     // made once the paste has begun, before the keys
    };
    const QByteArray open("\x1b[200~");
    const QByteArray close("\x1b[201~");
    const Case cases[] = {
        {"keys, then Ctrl+C", "raw -echo", open, close, {"k1", "\r", "\x03"}, "k1\r", close + "\x03", true},
        {"an arrow key's ESC", "raw -echo", open, close, {"\x1b[A"}, {}, close + "\x1b[A", true},
        {"Ctrl+D without brackets", "raw -echo", {}, {}, {"x", "\x04"}, "x", "\x04", true},
        {"the program's own interrupt key", "raw -echo intr ^G", open, close, {"\x03", "\x07"}, "\x03",
         close + "\x07", true},
        {"keys alone go ahead and cancel nothing", "raw -echo", open, close, {"abc\r"}, "abc\r", close, false},
        {"an interrupt", "-echo -icanon", open, close, {"\x03", "after"}, {}, "after", true, true},
        {"a report", "raw -echo", open, close, {"k"}, "k", close + "\x1b[I", false, false, "\x1b[I"},
        {"a report, then ESC", "raw -echo", open, close, {"\x1b[A"}, {}, close + "\x1b[I\x1b[A", true, false, "\x1b[I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString go = dir.filePath("go");
        const QString out = dir.filePath("out");
        ProgramRun run;
        ASSERT_TRUE(startHeldReader(run, QString::fromLatin1(c.stty), go, out));
        QSignalSpy cancelled(&run.process, &PtyProcess::pasteCancelled);
        const QByteArray body(2 * 1024 * 1024, 'p');
        ASSERT_TRUE(run.process.paste(c.opening, body, c.closing));
        ASSERT_TRUE(run.process.isPasting()) << "more than the terminal holds";
        EXPECT_EQ(run.process.pendingWriteBytes(), 0) << "the paste waits apart, not in the input queue";
        if (!c.report.isEmpty())
            run.process.writeReport(c.report);
        for (const QByteArray& key : c.typed)
            run.process.writeTyped(key);
        EXPECT_EQ(cancelled.count(), c.cancelled ? 1 : 0);
        EXPECT_EQ(run.process.isPasting(), !c.cancelled);
        ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
        QByteArray got;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                got = orvanta::test::readFile(out);
                return got.endsWith(c.end);
            },
            deadlineMs))
            << got.size() << " bytes, ending " << got.right(40).toHex().toStdString();
        if (c.unreadDropped) {
            EXPECT_EQ(got, c.end);
            EXPECT_TRUE(run.process.sendSignal(SIGKILL));
            ASSERT_TRUE(run.waitForExit());
            continue;
        }
        ASSERT_TRUE(got.startsWith(c.opening));
        QByteArray middle = got.sliced(c.opening.size(), got.size() - c.opening.size() - c.end.size());
        const qsizetype pasted = middle.count('p');
        EXPECT_GT(pasted, 0);
        if (c.cancelled) {
            EXPECT_LT(pasted, body.size()) << "the rest was not sent";
        } else {
            EXPECT_EQ(pasted, body.size());
            EXPECT_LT(middle.indexOf(c.ahead), middle.lastIndexOf('p')) << "ahead of the paste's rest";
        }
        EXPECT_EQ(middle.removeIf([](char b) { return b == 'p'; }), c.ahead) << "nothing else, nothing twice";
        EXPECT_TRUE(run.process.sendSignal(SIGKILL));
        ASSERT_TRUE(run.waitForExit());
    }
}

namespace {
// A program that reads a terminal as a line editor at its prompt does (signals on, no line editing of the terminal's,
// no echo), a little at a time, and writes what it reads to a file, with "<INT>" where an interrupt reached it. With
// a limit it stops reading after that many bytes until an interrupt comes.
const char* const recorder = R"(
import os, signal, sys, termios, time
attrs = termios.tcgetattr(0)
attrs[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, attrs)
log = open(sys.argv[1], 'wb', buffering=0)
limit = int(sys.argv[2])
interrupted = False
def interrupt(*_):
    global interrupted
    interrupted = True
    log.write(b'<INT>')
signal.signal(signal.SIGINT, interrupt)
print('ready', flush=True)
taken = 0
while True:
    while limit and taken >= limit and not interrupted:
        time.sleep(0.01)
    data = os.read(0, 256)
    taken += len(data)
    log.write(data)
    time.sleep(0.002)
)";

// Where a UTF-8 decoder that drops a byte it cannot take (and with it the character it was in) stands at each byte:
// true where it waits for no continuation byte. An ESC met inside a character is dropped by such a decoder, so a
// bracket there would not be read as one.
bool decoderIsBetweenCharacters(QByteArrayView bytes, qsizetype before) {
    int awaited = 0;
    for (qsizetype i = 0; i < before; ++i) {
        const uchar b = uchar(bytes[i]);
        if (awaited > 0 && (b & 0xC0) == 0x80)
            --awaited;
        else if (awaited > 0)
            awaited = 0; // dropped with the character
        else if (b >= 0xC2 && b <= 0xF4)
            awaited = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    }
    return awaited == 0;
}
} // namespace

// A typed interrupt cuts a bracketed paste into a program that reads it as a line editor does: whatever the program
// took of the paste ends with its closing bracket before the interrupt reaches it (and before a report made inside
// the paste), at a place where the program's UTF-8 decoder stands between characters, and what is typed after the
// interrupt comes after it. Cut at the first piece, midway in text of three-byte characters (the pieces end inside
// characters), after the last piece went out, by ESC; and a program that stopped reading gets the interrupt after a
// second, with the end of the paste behind it.
TEST(PtyProcess, ACutBracketedPasteEndsWithItsBracketBeforeTheInterrupt) {
    enum class When { firstPiece, midway, lastPieceUnread };
    struct Case {
        const char* name;
        When when;
        QByteArray unit; // the paste is made of it
        QByteArray key;
        QByteArray report = {};
        int stopReadingAfter = 0;
    };
    const QByteArray open("\x1b[200~");
    const QByteArray close("\x1b[201~");
    const QByteArray wide("\xe4\xb8\xad\xe6\x96\x87 "); // 7 bytes: pieces of 16 KiB end inside characters
    const Case cases[] = {
        {"interrupt at the first piece", When::firstPiece, "touch pasted\r", "\x03"},
        {"interrupt midway, in three-byte characters", When::midway, wide, "\x03"},
        {"interrupt once the last piece went out", When::lastPieceUnread, "touch pasted\r", "\x03"},
        {"a report inside the paste, then the interrupt", When::midway, wide, "\x03", "\x1b[I"},
        {"ESC midway", When::midway, wide, "\x1b"},
        {"interrupt once the program stopped reading", When::midway, wide, "\x03", {}, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString log = dir.filePath("log");
        ProgramRun run;
        ASSERT_TRUE(run.process.start("/usr/bin/python3", {"-c", recorder, log, QString::number(c.stopReadingAfter)},
                                      {}, {}, 24, 80));
        ASSERT_TRUE(run.waitForOutput("ready"));
        const qsizetype size = c.when == When::lastPieceUnread ? 32 * 1024 : 2 * 1024 * 1024;
        QByteArray body;
        while (body.size() < size)
            body += c.unit;
        ASSERT_TRUE(run.process.paste(open, body, close));
        const qsizetype pending = run.process.pendingPasteBytes();
        if (c.when == When::midway) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return run.process.pendingPasteBytes() < pending - 2 * PtyProcess::pasteStep; }, deadlineMs));
        } else if (c.when == When::lastPieceUnread) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !run.process.isPasting(); }, deadlineMs));
        }
        if (c.stopReadingAfter > 0) { // it has stopped, the terminal full
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return orvanta::test::readFile(log).size() >= c.stopReadingAfter; }, deadlineMs));
        }
        if (!c.report.isEmpty())
            run.process.writeReport(c.report);
        run.process.writeTyped(c.key);
        run.process.writeTyped("after");
        QByteArray got;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                got = orvanta::test::readFile(log);
                return got.endsWith("after");
            },
            deadlineMs))
            << got.size() << " bytes, ending " << got.right(40).toHex().toStdString();
        const qsizetype opened = got.indexOf(open);
        const qsizetype closed = got.indexOf(close);
        const qsizetype key = c.key == "\x03" ? got.indexOf("<INT>") : got.lastIndexOf(c.key);
        ASSERT_GE(key, 0);
        EXPECT_EQ(got.count(open), opened < 0 ? 0 : 1);
        EXPECT_EQ(got.count(close), opened < 0 ? 0 : 1);
        if (opened >= 0) {
            ASSERT_GT(closed, opened);
            if (c.stopReadingAfter > 0)
                EXPECT_GT(closed, key) << "a program that does not read can only read it after";
            else
                EXPECT_LT(closed, key) << "the bracket before the key";
            EXPECT_TRUE(decoderIsBetweenCharacters(got, closed));
        }
        if (!c.report.isEmpty()) {
            const qsizetype report = got.indexOf(c.report);
            EXPECT_GT(report, closed);
            EXPECT_LT(report, key);
        }
        const QByteArray keyRead = c.key == "\x03" ? QByteArray("<INT>") : c.key;
        if (c.stopReadingAfter > 0) {
            EXPECT_TRUE(got.sliced(key).startsWith(keyRead));
            EXPECT_TRUE(got.endsWith(QByteArray(close + "after"))) << "the end of the paste, the typed text whole";
        } else {
            EXPECT_EQ(got.sliced(key), keyRead + "after") << "nothing of the paste after the key, the typed text whole";
        }
        EXPECT_TRUE(run.process.sendSignal(SIGKILL));
        ASSERT_TRUE(run.waitForExit());
    }
}

namespace {
// The calling thread keeps no power over other users' processes (as a program run by a user has none): /proc shows
// it what it shows any user of them. Put back at the end.
class WithoutPowerOverOtherUsers {
  public:
    WithoutPowerOverOtherUsers() {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct less[2] = {m_saved[0], m_saved[1]};
        for (const int cap : {CAP_SYS_PTRACE, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            less[cap / 32].effective &= ~(1u << (cap % 32));
        m_dropped = syscall(SYS_capset, &m_header, less) == 0;
    }
    ~WithoutPowerOverOtherUsers() {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool dropped() const { return m_dropped; }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
} // namespace

// Whoever reads the terminal (the program's main thread, a thread of its own, a child it waits for behind a wrapper,
// a program of another user), a paste cut by a typed interrupt or ESC while it goes out ends with its closing bracket
// before the key reaches the program, and what is typed next comes after: what the program got between the brackets
// is the paste's beginning, nothing of it comes after the bracket, and the typed text comes whole.
TEST(PtyProcess, ACutPasteEndsWithItsBracketWhoeverReads) {
    using orvanta::test::PasteReaderKind;
    struct Reader {
        const char* name;
        PasteReaderKind kind;
    };
    QList<Reader> readers = {
        {"its main thread", PasteReaderKind::mainThread},
        {"a thread of its own", PasteReaderKind::ownThread},
        {"a child behind a wrapper", PasteReaderKind::behindWrapper},
        {"its main thread, writing out what it read beside a thread that waits", PasteReaderKind::writesOut},
    };
    if (orvanta::test::canRunAsOtherUser())
        readers.append({"a program of another user", PasteReaderKind::otherUser});
    const QByteArray open("\x1b[200~");
    const QByteArray close("\x1b[201~");
    QByteArray body;
    for (int i = 0; i < 6000; ++i)
        body += "echo pasted line " + QByteArray::number(i) + "\n";
    for (const Reader& reader : readers) {
        for (const QByteArray& key : {QByteArray("\x03"), QByteArray("\x1b")}) {
            if (reader.kind == PasteReaderKind::writesOut && key != "\x03")
                continue; // what is done with what was read matters only to a key that waits for it
            SCOPED_TRACE(std::string(reader.name) + (key == "\x03" ? ", Control-C" : ", ESC"));
            QTemporaryDir dir;
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::WriteOther | QFileDevice::ExeOther);
            const QString log = dir.filePath("log");
            const auto [program, arguments] = orvanta::test::pasteReaderCommand(reader.kind, log);
            std::optional<WithoutPowerOverOtherUsers> powerless;
            if (reader.kind == PasteReaderKind::otherUser) {
                powerless.emplace();
                ASSERT_TRUE(powerless->dropped());
            }
            ProgramRun run;
            ASSERT_TRUE(run.process.start(program, arguments, {}, {}, 24, 80));
            ASSERT_TRUE(run.waitForOutput("ready"));
            ASSERT_TRUE(run.process.paste(open, body, close));
            // Cut while it goes out, the program inside it.
            ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(log).size() > 8192; }, deadlineMs));
            ASSERT_TRUE(run.process.isPasting());
            run.process.writeTyped(key);
            run.process.writeTyped("typed\r");
            QByteArray got;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    got = orvanta::test::readFile(log);
                    return got.endsWith("typed\n"); // the terminal makes the typed CR a line feed
                },
                deadlineMs))
                << got.size() << " bytes, ending " << got.right(40).toHex().toStdString();
            ASSERT_TRUE(got.startsWith(open));
            const qsizetype closed = got.indexOf(close);
            ASSERT_GT(closed, 0) << "the closing bracket came";
            EXPECT_EQ(got.count(open), 1);
            EXPECT_EQ(got.count(close), 1);
            const QByteArray inside = got.sliced(open.size(), closed - open.size());
            EXPECT_TRUE(body.startsWith(inside)) << "the paste's beginning, nothing lost from its middle";
            EXPECT_LT(inside.size(), body.size());
            QByteArray after = got.sliced(closed + close.size());
            if (reader.kind == PasteReaderKind::writesOut) {
                EXPECT_TRUE(after.startsWith("<done>")) << "done with what it read before the interrupt";
                after.remove(0, 6);
            }
            if (key == "\x03") {
                // A wrapper may pass the interrupt on to its child once more.
                EXPECT_TRUE(after.startsWith("<INT>")) << "the interrupt after the bracket";
                while (after.startsWith("<INT>"))
                    after.remove(0, 5);
                EXPECT_EQ(after, "typed\n") << "then the typed text, whole";
            } else {
                EXPECT_EQ(after, "\x1btyped\n") << "ESC after the bracket, then the typed text, whole";
            }
            EXPECT_TRUE(run.process.signalProcessGroup(SIGKILL));
            ASSERT_TRUE(run.waitForExit());
        }
    }
}

// What is typed after an interrupt waits until the program has taken it; a paste made meanwhile keeps its place
// among the keys (after those typed before it, ahead of those typed after it).
TEST(PtyProcess, InputAfterAnInterruptKeepsItsOrder) {
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    const QString out = dir.filePath("out");
    ProgramRun run;
    ASSERT_TRUE(startHeldReader(run, "-icanon -echo", go, out));
    run.process.writeTyped("\x03");
    run.process.writeTyped("before ");
    ASSERT_TRUE(run.process.paste({}, "pasted ", {}));
    run.process.writeTyped("after");
    EXPECT_EQ(run.process.pendingWriteBytes(), 0) << "all of it waits behind the interrupt";
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    QByteArray got;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            got = orvanta::test::readFile(out);
            return got.endsWith("after");
        },
        deadlineMs));
    EXPECT_EQ(got, "before pasted after");
    EXPECT_TRUE(run.process.sendSignal(SIGKILL));
    ASSERT_TRUE(run.waitForExit());
}

TEST(PtyProcess, PastesBeyondTheBoundAreRefusedWhole) {
    ProgramRun run;
    ASSERT_TRUE(run.process.start("/bin/sh", {"-c", "stty raw -echo; echo ready; exec sleep 60"}, {}, {}, 24, 80));
    ASSERT_TRUE(run.waitForOutput("ready"));
    QSignalSpy refused(&run.process, &PtyProcess::pasteRefused);
    EXPECT_FALSE(run.process.paste({}, QByteArray(PtyProcess::maxPasteBytes + 1, 'p'), {}));
    EXPECT_FALSE(run.process.isPasting());
    EXPECT_EQ(refused.count(), 1);
    // Two that fit one by one, but not together: the second is refused, the first goes on.
    ASSERT_TRUE(run.process.paste({}, QByteArray(PtyProcess::maxPasteBytes / 2, 'a'), {}));
    const qsizetype pending = run.process.pendingPasteBytes();
    EXPECT_FALSE(run.process.paste({}, QByteArray(PtyProcess::maxPasteBytes / 2 + 1024 * 1024, 'b'), {}));
    EXPECT_EQ(refused.count(), 2);
    EXPECT_EQ(run.process.pendingPasteBytes(), pending);
    EXPECT_TRUE(run.process.sendSignal(SIGKILL));
    ASSERT_TRUE(run.waitForExit());
    EXPECT_FALSE(run.process.isPasting()) << "gone with the terminal";
}
