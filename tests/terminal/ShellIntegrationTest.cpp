// Real zsh and bash in pseudo-terminals with the generated start-up files: commands, outputs, exit statuses
// and the working directory reach the widget and its pane; markers land on the right lines.
#include "RealShell.h"

#include "support/TestEnvironment.h"
#include "terminal/ShellIntegrationMarks.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::terminal;
using emulator::LineFields;
using emulator::LineMarker;
using test::RealShell;

namespace {
const QStringList shells = {QStringLiteral("/bin/bash"), QStringLiteral("/bin/zsh")};

std::string describe(const std::optional<QString>& text) {
    return text ? text->toStdString() : std::string("<none>");
}
} // namespace

TEST(ShellIntegration, EachCommandReportsItsTextOutputAndStatus) {
    struct Case {
        QString line;
        QString output;
        int exitCode;
    };
    const QList<Case> cases = {
        {"true", "", 0},
        {"false", "", 1},
        {"(exit 3)", "", 3},
        {"echo hello", "hello", 0},
        {"printf ''", "", 0},
        {"echo one; false", "one", 1},
        {"printf 'a\\nb\\n'; (exit 4)", "a\nb", 4},
        // What the screen shows: zsh reports each directory change from inside the command.
        {"cd /tmp; cd ~; echo done", "done", 0},
        {"printf 'x\\033]0;title\\a\\033[1my\\033[0m 1%%\\r\\033[Cz\\n'", "xz 1%", 0},
    };
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell);
        ASSERT_TRUE(s.waitForPrompt()) << s.terminal.screen()->bufferText().toStdString();
        // The first prompt ends a command of its own: no text, no output.
        EXPECT_TRUE(s.terminal.hasReceivedOSC133());
        EXPECT_FALSE(s.finished.first().command);
        EXPECT_EQ(s.finished.first().output, "");
        for (const Case& c : cases) {
            ASSERT_TRUE(s.run(c.line)) << c.line.toStdString();
            const test::FinishedCommand& f = s.finished.last();
            EXPECT_EQ(describe(f.command), c.line.toStdString());
            EXPECT_EQ(f.output.toStdString(), c.output.toStdString()) << c.line.toStdString();
            EXPECT_EQ(f.exitCode, c.exitCode) << c.line.toStdString();
            EXPECT_EQ(s.terminal.lastCommandOutput(), c.output);
            EXPECT_FALSE(s.terminal.currentCommand());
            // The pane follows on a later turn.
            EXPECT_TRUE(QTest::qWaitFor([&] { return s.pane->lastCommand() == c.line; }, test::shellDeadlineMs));
            EXPECT_FALSE(s.pane->currentCommand());
            // The command's end lands on the new prompt's line, with its status.
            const LineFields* fields = s.terminal.screen()->lineFields(s.terminal.screen()->cursorBufferRow());
            ASSERT_TRUE(fields);
            EXPECT_EQ(fields->marker, LineMarker::commandEnd) << c.line.toStdString();
            EXPECT_EQ(fields->exitCode, c.exitCode) << c.line.toStdString();
        }
    }
}

TEST(ShellIntegration, RunningCommandAndSeveralCommandsAtOnce) {
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell);
        ASSERT_TRUE(s.waitForPrompt());
        // A command that waits for input is the running command until it ends.
        s.terminal.sendText("read answer\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.pane->currentCommand() == "read answer"; }, test::shellDeadlineMs));
        EXPECT_EQ(s.terminal.currentCommand(), "read answer");
        const qsizetype before = s.finished.size();
        s.terminal.sendText("42\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.finished.size() > before; }, test::shellDeadlineMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !s.pane->currentCommand(); }, test::shellDeadlineMs));

        // Typed ahead: the shell runs them one after the other and every one is reported, in order.
        const qsizetype start = s.finished.size();
        s.terminal.sendText("echo first\rfalse\recho third\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.finished.size() >= start + 3; }, test::shellDeadlineMs));
        EXPECT_EQ(describe(s.finished[start].command), "echo first");
        EXPECT_EQ(s.finished[start].output, "first");
        EXPECT_EQ(describe(s.finished[start + 1].command), "false");
        EXPECT_EQ(s.finished[start + 1].exitCode, 1);
        EXPECT_EQ(describe(s.finished[start + 2].command), "echo third");
        EXPECT_EQ(s.finished[start + 2].output, "third");
    }
}

TEST(ShellIntegration, WorkingDirectoryReachesThePane) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell);
        ASSERT_TRUE(s.waitForPrompt());
        // The shell starts in the home folder and tells so.
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.pane->cwd() == QDir(test::testHome()).canonicalPath(); },
                                    test::shellDeadlineMs))
            << describe(s.pane->cwd());
        QSignalSpy changed(s.pane.get(), &TerminalPane::cwdChanged);
        ASSERT_TRUE(s.run("cd '" + folder + "'"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return s.pane->cwd() == folder; }, test::shellDeadlineMs))
            << describe(s.pane->cwd());
        // The same folder again is no change.
        ASSERT_TRUE(s.run("cd ."));
        ASSERT_TRUE(s.run("true"));
        QTest::qWait(50);
        EXPECT_EQ(changed.count(), 1);
    }
}

TEST(ShellIntegration, ScriptsRunInThePaneStayClean) {
    // Nothing of the integration leaks into the programs the shell runs.
    QTemporaryDir dir;
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell);
        ASSERT_TRUE(s.waitForPrompt());
        const QString out = dir.filePath(QFileInfo(shell).fileName() + ".out");
        ASSERT_TRUE(s.run("bash -c 'echo plain; cd /; echo $BASH_ENV' > '" + out + "' 2>&1"));
        QFile file(out);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("plain\n\n"));
        EXPECT_EQ(s.finished.last().exitCode, 0);
    }
}

TEST(ShellIntegration, MarkersTravelIntoTheScrollbackAndBadgesAreDrawnAndClickable) {
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell, 80, 24);
        s.terminal.show();
        ASSERT_TRUE(s.waitForPrompt());
        ASSERT_TRUE(s.run("echo marked-output"));
        ASSERT_TRUE(s.run("false"));
        const emulator::TerminalScreen& screen = *s.terminal.screen();

        const int output = s.findLine("marked-output");
        ASSERT_GE(output, 0);
        EXPECT_EQ(screen.lineFields(output)->marker, LineMarker::commandStart);
        EXPECT_EQ(screen.lineFields(output + 1)->marker, LineMarker::commandEnd);
        EXPECT_EQ(screen.lineFields(output + 1)->exitCode, 0);

        // Drawn: a red badge on the prompt after false, a green one after the echo; the first prompt has none.
        s.terminal.grab();
        ASSERT_TRUE(s.terminal.firstCommandEndRow());
        EXPECT_LT(*s.terminal.firstCommandEndRow(), output);
        const auto& badges = s.terminal.statusBadgeLocations();
        ASSERT_EQ(badges.size(), 2u);
        EXPECT_EQ(badges[0].row, output + 1);
        EXPECT_EQ(badges[0].exitCode, 0);
        EXPECT_EQ(badges[1].row, screen.cursorBufferRow());
        EXPECT_EQ(badges[1].exitCode, 1);

        // A click on a badge is reported and selects nothing.
        QSignalSpy clicked(&s.terminal, &NotchTerminal::statusBadgeClicked);
        QTest::mouseClick(&s.terminal, Qt::LeftButton, {}, badges[1].frame.center().toPoint());
        ASSERT_EQ(clicked.count(), 1);
        EXPECT_EQ(clicked.first().at(0).toInt(), 1);
        EXPECT_EQ(clicked.first().at(1).toInt(), badges[1].row);
        EXPECT_FALSE(s.terminal.hasSelection());

        // Many lines later the marked lines sit in the scrollback with their markers.
        ASSERT_TRUE(s.run("seq 1 100"));
        const int moved = s.findLine("marked-output");
        ASSERT_GE(moved, 0);
        EXPECT_LT(moved, screen.scrollBase());
        EXPECT_EQ(screen.lineFields(moved)->marker, LineMarker::commandStart);
        EXPECT_EQ(screen.lineFields(moved + 1)->marker, LineMarker::commandEnd);
        EXPECT_EQ(screen.lineFields(moved + 1)->exitCode, 0);
    }
}

// Ctrl+L clears the screen: the markers of the commands it showed go with them, and the prompt drawn at the top
// shows none of theirs. Those of the next command land on its own rows.
TEST(ShellIntegration, MarkersGoWithTheRowsAClearErases) {
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell, 80, 24);
        s.terminal.show();
        ASSERT_TRUE(s.waitForPrompt());
        for (const char* line : {"echo one", "false", "echo two", "true"})
            ASSERT_TRUE(s.run(QString::fromLatin1(line)));
        const emulator::TerminalScreen& screen = *s.terminal.screen();
        s.terminal.sendText(QStringLiteral("\x0c"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.findLine("one") < 0 && !screen.lineText(0).isEmpty(); },
                                    test::shellDeadlineMs))
            << screen.bufferText().toStdString();
        ASSERT_TRUE(s.run("gti status"));
        EXPECT_EQ(s.finished.last().exitCode, 127);
        // On the screen: the command's first output row starts it, the prompt after it ends it; nothing else.
        const int output = s.findLine(s.finished.last().output.section(u'\n', 0, 0));
        ASSERT_GT(output, screen.scrollBase());
        for (int row = screen.scrollBase(); row < screen.lineCount(); ++row) {
            const LineMarker expected = row == output                     ? LineMarker::commandStart
                                        : row == screen.cursorBufferRow() ? LineMarker::commandEnd
                                                                          : LineMarker::none;
            EXPECT_EQ(screen.lineFields(row)->marker, expected) << "row " << row << ": "
                                                                << screen.lineText(row).toStdString();
        }
        EXPECT_EQ(screen.lineFields(screen.cursorBufferRow())->exitCode, 127);
    }
}

TEST(ShellIntegration, ABadgeClickGoesToAProgramThatTracksTheMouse) {
    RealShell s("/bin/bash", 80, 24);
    s.terminal.show();
    ASSERT_TRUE(s.waitForPrompt());
    ASSERT_TRUE(s.run("false"));
    s.terminal.grab();
    ASSERT_EQ(s.terminal.statusBadgeLocations().size(), 1u);
    const QPoint badge = s.terminal.statusBadgeLocations().front().frame.center().toPoint();
    ASSERT_TRUE(s.run("printf '\\033[?1000h'"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.terminal.isMouseReportingActive(); }, test::shellDeadlineMs));
    QSignalSpy clicked(&s.terminal, &NotchTerminal::statusBadgeClicked);
    QTest::mouseClick(&s.terminal, Qt::LeftButton, {}, badge);
    EXPECT_EQ(clicked.count(), 0);
}

TEST(ShellIntegration, AStartScriptThatCannotRunStillGivesAShell) {
    // As on a /tmp mounted noexec: the script is written but exec refuses it; the shell starts by itself.
    for (const QString& shell : shells) {
        SCOPED_TRACE(shell.toStdString());
        RealShell s(shell, 100, 30, [](const ShellLaunch& launch) {
            ASSERT_EQ(launch.program, launch.files->startScriptPath());
            ASSERT_TRUE(QFile::setPermissions(launch.program, QFile::ReadOwner | QFile::WriteOwner));
        });
        ASSERT_TRUE(s.started);
        ASSERT_TRUE(s.waitForPrompt());
        ASSERT_TRUE(s.run(QStringLiteral("echo $((6*7)) in $PWD")));
        EXPECT_EQ(s.finished.last().output, QStringLiteral("42 in ") + QDir::homePath());
    }
}
