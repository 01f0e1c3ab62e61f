// Real shells and full-screen programs in the view, driven by keys and the mouse.
#include "terminal/emulator/PtyProcess.h"
#include "terminal/emulator/TerminalEmulatorView.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <csignal>

using namespace orvanta::terminal::emulator;

namespace {
constexpr int viewDeadlineMs = 20000;

QStringList shellEnvironment(const QList<QPair<QString, QString>>& more = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : more)
        env.insert(name, value);
    env.insert("TERM", "xterm-256color");
    env.insert("PS1", "$ ");
    env.insert("LANG", "C.UTF-8");
    env.insert("LESS", "");
    env.insert("HISTFILE", "/dev/null");
    env.insert("ENV", "");
    return env.toStringList();
}

// What a process has read so far, from anywhere.
qint64 bytesRead(qint64 pid) {
    const QByteArray io = orvanta::test::readFile(QStringLiteral("/proc/%1/io").arg(pid));
    return io.mid(io.indexOf(':') + 1, io.indexOf('\n') - io.indexOf(':') - 1).trimmed().toLongLong();
}

struct ShellView {
    TerminalEmulatorView view;
    QList<QPair<int, int>> exits;

    ShellView() {
        view.resize(int(80 * view.cellSize().width()), int(24 * view.cellSize().height()));
        view.show();
        QObject::connect(&view, &TerminalEmulatorView::processTerminated, [this](int code, int sig) {
            exits.append({code, sig});
        });
    }
    bool screenShows(const QString& text, TerminalScreen::Buffer buffer = TerminalScreen::Buffer::active) {
        return QTest::qWaitFor([&] { return view.screen()->bufferText(buffer).contains(text); }, viewDeadlineMs);
    }
    bool waitForExit() {
        return QTest::qWaitFor([&] { return !exits.isEmpty(); }, viewDeadlineMs);
    }
};
} // namespace

TEST(TerminalEmulatorViewShell, TypedCommandsRunInRealShells) {
    struct Case {
        QString shell;
        QStringList arguments;
    };
    QList<Case> cases = {{"/bin/bash", {"--norc", "--noprofile", "-i"}}, {"/bin/sh", {"-i"}}};
    if (QFile::exists("/bin/zsh"))
        cases.append({"/bin/zsh", {"-f", "-i"}});
    for (const Case& c : cases) {
        ShellView s;
        ASSERT_TRUE(s.view.startProcess(c.shell, c.arguments, shellEnvironment())) << c.shell.toStdString();
        ASSERT_TRUE(s.screenShows("$")) << c.shell.toStdString();
        QTest::keyClicks(&s.view, "echo result=$((6*7))");
        QTest::keyClick(&s.view, Qt::Key_Return);
        ASSERT_TRUE(s.screenShows("result=42")) << c.shell.toStdString() << s.view.screen()->bufferText().toStdString();
        // Control keys reach the shell: Ctrl+U clears the typed line.
        QTest::keyClicks(&s.view, "echo lost");
        QTest::keyClick(&s.view, Qt::Key_U, Qt::ControlModifier);
        QTest::keyClicks(&s.view, "exit 5");
        QTest::keyClick(&s.view, Qt::Key_Return);
        ASSERT_TRUE(s.waitForExit()) << c.shell.toStdString();
        EXPECT_EQ(s.exits.first(), qMakePair(5, 0)) << c.shell.toStdString();
        EXPECT_FALSE(s.view.screen()->bufferText().contains("lost\n")) << c.shell.toStdString();
    }
}

TEST(TerminalEmulatorViewShell, ShellIntegrationMarksAndWorkingDirectoryComeThrough) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    ShellView s;
    QList<QByteArray> marks;
    QObject::connect(s.view.screen(), &TerminalScreen::shellIntegrationMark,
                     [&](const QByteArray& payload, int) { marks << payload; });
    QSignalSpy directory(&s.view, &TerminalEmulatorView::currentDirectoryChanged);
    QStringList env = shellEnvironment();
    env << "PROMPT_COMMAND=printf '\\033]133;D;%s\\007\\033]7;%s\\033\\\\' \"$?\" \"$PWD\"";
    ASSERT_TRUE(s.view.startProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, env, folder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !marks.isEmpty(); }, viewDeadlineMs));
    QTest::keyClicks(&s.view, "false");
    QTest::keyClick(&s.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return marks.contains("D;1"); }, viewDeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !directory.isEmpty(); }, viewDeadlineMs));
    EXPECT_EQ(directory.first().first().toString(), folder);
}

TEST(TerminalEmulatorViewShell, LessDrawsOnTheAlternateScreenAndQuitsCleanly) {
    QTemporaryDir dir;
    QFile file(dir.filePath("numbers.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 200; ++i)
        file.write("line number " + QByteArray::number(i) + "\n");
    file.close();

    ShellView s;
    ASSERT_TRUE(s.view.startProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, shellEnvironment()));
    ASSERT_TRUE(s.screenShows("$"));
    QTest::keyClicks(&s.view, "echo before; less " + file.fileName());
    QTest::keyClick(&s.view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.screen()->isAlternateScreenActive(); }, viewDeadlineMs));
    ASSERT_TRUE(s.screenShows("line number 23"));
    EXPECT_FALSE(s.view.screen()->screenText().contains("line number 24"));
    QTest::keyClick(&s.view, Qt::Key_Space); // next page
    ASSERT_TRUE(s.screenShows("line number 40"));
    QTest::keyClick(&s.view, Qt::Key_Q);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view.screen()->isAlternateScreenActive(); }, viewDeadlineMs));
    // Back on the shell's screen, as it was.
    ASSERT_TRUE(s.screenShows("before"));
    EXPECT_FALSE(s.view.screen()->bufferText().contains("line number 40"));
    QTest::keyClicks(&s.view, "echo after");
    QTest::keyClick(&s.view, Qt::Key_Return);
    ASSERT_TRUE(s.screenShows("\nafter"));
}

TEST(TerminalEmulatorViewShell, MouseReportsReachAProgramThatAskedForThem) {
    ShellView s;
    // The program turns on click reporting in SGR form and prints the bytes of one report.
    const QString script = "printf '\\033[?1000h\\033[?1006h'; stty -icanon -echo min 1; echo ready; "
                           "head -c 10 | od -An -c; printf '\\033[?1000l'; sleep 5";
    ASSERT_TRUE(s.view.startProcess("/bin/sh", {"-c", script}, shellEnvironment()));
    ASSERT_TRUE(s.screenShows("ready"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.isMouseReportingActive(); }, viewDeadlineMs));
    QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.view.cellRect(4, 9).center().toPoint());
    ASSERT_TRUE(s.screenShows("033   [   <   0   ;   1   0   ;   5   M"))
        << s.view.screen()->bufferText().toStdString();
    EXPECT_FALSE(s.view.hasSelection());
    s.view.process()->sendSignal(SIGKILL);
}

// A paste still going out when the wheel turns, a button is clicked and the keyboard leaves: the program asked for
// bracketed paste, focus and mouse reports, and gets nothing but the pasted text between the brackets; the reports
// follow the closing one, in order.
TEST(TerminalEmulatorViewShell, ReportsNeverLandInsideAPaste) {
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    const QString out = dir.filePath("out");
    ShellView s;
    const QString script = QString("printf '\\033[?2004h\\033[?1004h\\033[?1000h\\033[?1006h'; stty raw -echo; echo ready; "
                                   "while [ ! -e %1 ]; do sleep 0.01; done; exec cat > %2")
                               .arg(go, out);
    ASSERT_TRUE(s.view.startProcess("/bin/sh", {"-c", script}, shellEnvironment()));
    ASSERT_TRUE(s.screenShows("ready"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.isMouseReportingActive(); }, viewDeadlineMs));
    const QByteArray body(512 * 1024, 'p');
    s.view.pasteText(QString::fromLatin1(body));
    // Going out (a long text is made into bytes first, elsewhere), and more than the terminal holds.
    const auto pending = [&] { return s.view.process()->pendingPasteBytes(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending() > 12 && pending() < 12 + body.size(); }, viewDeadlineMs));

    const QPointF wheelAt = s.view.cellRect(5, 5).center();
    QWheelEvent wheel(wheelAt, s.view.mapToGlobal(wheelAt), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&s.view, &wheel);
    QTest::mouseClick(&s.view, Qt::LeftButton, {}, s.view.cellRect(2, 3).center().toPoint());
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&s.view, &focusOut);
    ASSERT_TRUE(s.view.process()->isPasting()) << "all while the paste was going out";

    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got = orvanta::test::readFile(out);
            const qsizetype closed = got.indexOf("\x1b[201~");
            return closed >= 0 && got.indexOf("\x1b[O", closed) >= 0;
        },
        viewDeadlineMs))
        << got.size() << " bytes";
    // A focus report may come before the paste: the window can take the keyboard as it shows.
    const QByteArray paste = "\x1b[200~" + body + "\x1b[201~";
    const qsizetype start = got.indexOf("\x1b[200~");
    ASSERT_GE(start, 0);
    const qsizetype inside = got.indexOf('\x1b', start + 1);
    EXPECT_TRUE(got.mid(start, paste.size()) == paste)
        << "between the brackets at " << inside - start << ": " << got.mid(inside, 12).toHex().toStdString();
    const QByteArray after = got.sliced(std::min(got.size(), start + paste.size()));
    const qsizetype wheelReport = after.indexOf("\x1b[<64;6;6M");
    const qsizetype click = after.indexOf("\x1b[<0;4;3M\x1b[<0;4;3m");
    const qsizetype focus = after.indexOf("\x1b[O");
    EXPECT_TRUE(wheelReport >= 0 && click > wheelReport && focus > click) << after.toStdString();
    s.view.process()->sendSignal(SIGKILL);
}

// A long paste is made into bytes away from the main thread: it keeps its place before a short paste made after it,
// comes out cleaned as a short one does, one past the bound in UTF-8 is refused whole, and one cut by ESC while it
// is still being made sends nothing of itself.
TEST(TerminalEmulatorViewShell, LongPastesKeepTheirPlace) {
    QTemporaryDir dir;
    const QString go = dir.filePath("go");
    const QString out = dir.filePath("out");
    ShellView s;
    const QString script =
        QString("stty raw -echo; echo ready; while [ ! -e %1 ]; do sleep 0.01; done; exec cat > %2").arg(go, out);
    ASSERT_TRUE(s.view.startProcess("/bin/sh", {"-c", script}, shellEnvironment()));
    ASSERT_TRUE(s.screenShows("ready"));
    QSignalSpy refused(&s.view, &TerminalEmulatorView::pasteRefused);
    QSignalSpy cancelled(&s.view, &TerminalEmulatorView::pasteCancelled);
    const QString line = QString::fromUtf8("\u00e9t\u00e9\x01 \u4e2d\x1b[201~ \U0001F600\r\n");
    const QString longText = line.repeated(PtyProcess::maxPasteBytes / 8 / line.size());
    s.view.pasteText(longText);
    s.view.pasteText("short\n");
    s.view.pasteText(QString(PtyProcess::maxPasteBytes, QChar(0xe9)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, viewDeadlineMs));
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    QByteArray expected;
    for (const QString& text : {longText, QStringLiteral("short\n")})
        expected += *TerminalScreen::pastedBytes(text, PtyProcess::maxPasteBytes);
    QByteArray got;
    const auto arrived = [&](const QByteArray& bytes) {
        return QTest::qWaitFor(
            [&] {
                got = orvanta::test::readFile(out);
                return got.size() >= bytes.size();
            },
            viewDeadlineMs);
    };
    EXPECT_TRUE(arrived(expected));
    EXPECT_TRUE(got == expected) << got.size() << " bytes of " << expected.size();
    EXPECT_TRUE(got.startsWith("\xc3\xa9t\xc3\xa9 \xe4\xb8\xad[201~ \xf0\x9f\x98\x80\r\xc3\xa9"));
    EXPECT_EQ(refused.count(), 1);

    s.view.pasteText(longText);
    QTest::keyClick(&s.view, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    s.view.pasteText("end");
    EXPECT_TRUE(arrived(expected + "\x1b" + "end"));
    EXPECT_TRUE(got == expected + "\x1b" + "end") << got.size() << " bytes";
    s.view.process()->sendSignal(SIGKILL);
}

// A long paste cut by a typed Control-C or ESC in bash, zsh, fish and Python's REPL, which read pastes in brackets
// (fish and the REPL keep what they read across an interrupt): whether the cut comes at the first piece, midway (in
// text of three-byte characters, cut anywhere) or once the last piece went out but before the program read it, the
// program is never left inside the paste: the command typed next runs, and nothing pasted runs.
TEST(TerminalEmulatorViewShell, ACutPasteLeavesTheProgramReadyForTheNextCommand) {
    struct Program {
        const char* name;
        QString executable;
        QStringList arguments;
        QString prompt;
        QString pastedLine; // %1: a number, %2: a word
        QString typed;      // makes a file named "typed"
    };
    QTemporaryDir config;
    ASSERT_TRUE(QDir(config.path()).mkpath("fish"));
    QFile fishConfig(config.filePath("fish/config.fish"));
    ASSERT_TRUE(fishConfig.open(QIODevice::WriteOnly));
    fishConfig.write("set -g fish_greeting\nfunction fish_prompt; printf '$ '; end\n");
    fishConfig.close();
    // Else fish's first start makes completions out of every manual page, seconds of processor time behind the paste.
    ASSERT_TRUE(QDir(config.path()).mkpath("data/fish/generated_completions"));
    // Python's REPL (3.11) turns bracketed paste off once it has read the readline settings; turned on after that.
    QFile startup(config.filePath("startup.py"));
    ASSERT_TRUE(startup.open(QIODevice::WriteOnly));
    startup.write(
        "import readline, sys\nhook = sys.__interactivehook__\ndef bracketed():\n    hook()\n"
        "    readline.parse_and_bind('set enable-bracketed-paste on')\nsys.__interactivehook__ = bracketed\n");
    startup.close();
    QList<Program> programs = {
        {"bash", "/bin/bash", {"--norc", "--noprofile", "-i"}, "$", "touch pasted_%2_%1", "touch typed"},
        {"python3",
         "/usr/bin/python3",
         {"-q", "-i"},
         ">>>",
         "open('pasted_%2_%1', 'w').close()",
         "open('typed', 'w').close()"},
    };
    if (QFile::exists("/bin/zsh"))
        programs.append({"zsh", "/bin/zsh", {"-f", "-i"}, "$", "touch pasted_%2_%1", "touch typed"});
    if (QFile::exists("/usr/bin/fish"))
        programs.append({"fish", "/usr/bin/fish", {"-i"}, "$", "touch pasted_%2_%1", "touch typed"});
    enum class When { firstPiece, midway, lastPieceUnread };
    struct Cut {
        const char* name;
        When when;
        QString word; // in the pasted lines: plain, or three-byte characters
        bool escape;
    };
    const QString wide = QString::fromUtf8("\u4e2d\u6587\u5b57\u7b26").repeated(8);
    const Cut cuts[] = {
        {"Control-C at the first piece", When::firstPiece, "a", false},
        {"Control-C midway, inside a character", When::midway, wide, false},
        {"Control-C once the last piece went out", When::lastPieceUnread, "a", false},
        {"ESC midway", When::midway, "a", true},
    };
    const QStringList env = shellEnvironment({{"XDG_CONFIG_HOME", config.path()},
                                              {"XDG_DATA_HOME", config.filePath("data")},
                                              {"PYTHONSTARTUP", startup.fileName()}});
    for (const Program& p : programs) {
        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            QTemporaryDir dir;
            ShellView s;
            ASSERT_TRUE(s.view.startProcess(p.executable, p.arguments, env, dir.path()));
            ASSERT_TRUE(s.screenShows(p.prompt));
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.screen()->isBracketedPasteEnabled(); }, viewDeadlineMs));
            QStringList lines;
            // After the last piece: a paste well within what the terminal takes at once (at most 7 KB), so that
            // it goes out whole whatever the program reads meanwhile.
            for (int i = 0, n = c.when == When::lastPieceUnread ? 200 : 6000; i < n; ++i)
                lines << p.pastedLine.arg(i).arg(c.word);
            PtyProcess* process = s.view.process();
            const qint64 readBefore = bytesRead(process->pid());
            s.view.pasteText(lines.join('\n') + '\n');
            // A long text is made into bytes first: then the terminal takes what it has room for.
            ASSERT_TRUE(QTest::qWaitFor([&] { return process->pendingPasteBytes() > 12 || !process->isPasting(); },
                                        viewDeadlineMs));
            const qsizetype pending = process->pendingPasteBytes();
            // Where the program stands, should it not take the paste.
            const auto stalled = [&] {
                const QByteArray stat = orvanta::test::readFile(QStringLiteral("/proc/%1/stat").arg(process->pid()));
                return QStringLiteral("%1 of %2 bytes left, %3 read, state %4")
                    .arg(process->pendingPasteBytes())
                    .arg(pending)
                    .arg(bytesRead(process->pid()) - readBefore)
                    .arg(QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2, 1)))
                    .toStdString();
            };
            if (c.when == When::firstPiece) {
                // Once the program reads it, as a person's key comes (not in the moment it wakes up to it).
                ASSERT_TRUE(QTest::qWaitFor([&] { return bytesRead(process->pid()) > readBefore + 6; }, viewDeadlineMs))
                    << stalled();
            } else if (c.when == When::midway) {
                // The program has taken a piece more than the terminal held at first.
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] { return process->pendingPasteBytes() < pending - PtyProcess::pasteStep; }, viewDeadlineMs))
                    << stalled();
                ASSERT_TRUE(process->isPasting());
            } else if (c.when == When::lastPieceUnread) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !process->isPasting(); }, viewDeadlineMs)) << stalled();
            }
            if (c.escape) {
                QTest::keyClick(&s.view, Qt::Key_Escape);
                QTest::qWait(300); // as a person types: the shells take a lone ESC after a pause
            }
            QTest::keyClick(&s.view, Qt::Key_C, Qt::ControlModifier);
            QTest::keyClicks(&s.view, p.typed);
            QTest::keyClick(&s.view, Qt::Key_Return);
            EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath("typed")); }, viewDeadlineMs))
                << s.view.screen()->screenText().toStdString();
            EXPECT_TRUE(QDir(dir.path()).entryList({"pasted*"}, QDir::Files).isEmpty())
                << s.view.screen()->screenText().toStdString();
            process->sendSignal(SIGKILL);
            ASSERT_TRUE(s.waitForExit());
        }
    }
}

TEST(TerminalEmulatorViewShell, ResizingTheViewResizesTheTerminal) {
    ShellView s;
    QSignalSpy sized(&s.view, &TerminalEmulatorView::sizeChanged);
    ASSERT_TRUE(s.view.startProcess("/bin/bash", {"--norc", "--noprofile", "-i"}, shellEnvironment()));
    ASSERT_TRUE(s.screenShows("$"));
    s.view.resize(int(100 * s.view.cellSize().width()), int(30 * s.view.cellSize().height()));
    ASSERT_FALSE(sized.isEmpty());
    EXPECT_EQ(s.view.columns(), 100);
    EXPECT_EQ(s.view.rows(), 30);
    QTest::keyClicks(&s.view, "stty size");
    QTest::keyClick(&s.view, Qt::Key_Return);
    ASSERT_TRUE(s.screenShows("30 100"));
}
