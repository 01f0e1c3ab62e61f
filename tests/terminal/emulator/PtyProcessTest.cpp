// Programs in real pseudo-terminals: output, exit, environment, size, signals, writes.
#include "terminal/emulator/PtyProcess.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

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
