// Type and Run on real bash and zsh panes: typed text waits on the input line whatever it holds (line
// breaks, Control-D, Control-C), Run runs, a Run whose pane closes within its wait sends nothing, a
// multi-line paste after Clear still waits to be run, and a long paste gives way to the keyboard.
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"
#include "terminal/emulator/PtyProcess.h"

#include <QClipboard>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace orvanta;
using namespace orvanta::terminal;

namespace {

class TerminalCommandsTest : public test::PageFixture, public ::testing::WithParamInterface<const char*> {
  protected:
    TerminalCommandsTest() { resetModel(GetParam()); }

    NotchTerminal* focused() const { return widgetOf(tab(0)->focusedPane()); }
    QString marker(const QString& name) const { return dir.filePath(name); }
    // Gives the shell time to act on what it was sent: a command it ran would have made its file by then.
    static void settle() { QTest::qWait(700); }

    QTemporaryDir dir;
};

TEST_P(TerminalCommandsTest, TypeOnlyTypes) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::waitForShell(widget));
    QTest::qWait(300);
    const struct {
        const char* name;
        QString text;
        QString shown; // on the input line afterwards
    } cases[] = {
        {"one command", QStringLiteral("touch %1").arg(marker(QStringLiteral("one"))), QStringLiteral("one")},
        {"two lines", QStringLiteral("touch %1\ntouch %2").arg(marker(QStringLiteral("a")), marker(QStringLiteral("b"))),
         QStringLiteral("touch")},
        {"Control-D at the start", QStringLiteral("\x04touch %1").arg(marker(QStringLiteral("eof"))),
         QStringLiteral("eof")},
        {"Control-C and Escape inside",
         QStringLiteral("touch %1\x03\x1b\ntouch %2").arg(marker(QStringLiteral("c1")), marker(QStringLiteral("c2"))),
         QStringLiteral("c1")},
    };
    for (const auto& c : cases) {
        model->typeOnTerminal(c.text);
        settle();
        EXPECT_TRUE(widget->isShellRunning()) << c.name;
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << c.name;
        EXPECT_TRUE(widget->screen()->screenText().contains(c.shown)) << c.name;
    }
    // Typed text runs when the user presses Return (Control-C first drops the lines left from above: zsh's
    // Control-U clears only the last line of a multi-line input).
    widget->sendText(QStringLiteral("\x03"));
    QTest::qWait(200);
    model->typeOnTerminal(QStringLiteral("touch %1").arg(marker(QStringLiteral("typed"))));
    widget->sendText(QStringLiteral("\r"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker(QStringLiteral("typed"))); }, test::uiDeadlineMs));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("typed")});
}

TEST_P(TerminalCommandsTest, RunRunsAndAClosedPaneGetsNothing) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::waitForShell(widget));
    model->runInTerminal(QStringLiteral("touch %1").arg(marker(QStringLiteral("ran"))));
    clock.advance(0.05);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker(QStringLiteral("ran"))); }, test::uiDeadlineMs));

    model->addNewSession();
    NotchTerminal* second = model->currentTerminal();
    ASSERT_NE(second, widget);
    ASSERT_TRUE(test::waitForShell(second));
    QPointer<NotchTerminal> gone(second);
    model->runInTerminal(QStringLiteral("touch %1").arg(marker(QStringLiteral("late"))));
    clock.advance(0.02);
    model->closeSession(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gone; }, test::uiDeadlineMs));
    clock.advance(0.05);
    settle();
    EXPECT_FALSE(QFileInfo::exists(marker(QStringLiteral("late"))));
}

TEST_P(TerminalCommandsTest, AMultiLinePasteAfterClearWaits) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::waitForShell(widget));
    ASSERT_TRUE(test::waitForPasteBracket(widget));
    model->clearTerminal();
    EXPECT_TRUE(widget->screen()->isBracketedPasteEnabled());
    QApplication::clipboard()->setText(
        QStringLiteral("touch %1\ntouch %2\n").arg(marker(QStringLiteral("p1")), marker(QStringLiteral("p2"))));
    model->pasteToTerminal();
    settle();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(widget->isShellRunning());
}

// Clipboard texts built to close the paste bracket early and run what follows: each stays on the input line.
// Each ends in a tag the test waits for on the screen (the shell has read the paste), then Control-C drops
// the line; once the prompt is back and a line typed after it has run, anything the paste had run would have
// run before.
TEST_P(TerminalCommandsTest, CraftedPastesRunNothing) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("cd ") + dir.path()));
    const QString m = marker(QStringLiteral("M"));
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"end bracket", QStringLiteral("echo safe\x1b[201~; touch M; : c%1\n")},
        {"nested", QStringLiteral("echo safe \x1b[20\x1b[201~1~; touch M; : c%1\n")},
        {"twice nested", QStringLiteral("echo safe \x1b[20\x1b[20\x1b[201~1~1~; touch M; : c%1\n")},
        {"split across an ESC", QStringLiteral("echo safe \x1b\x1b[201~[201~; touch M; : c%1\n")},
        {"8-bit CSI", QStringLiteral("echo safe \u009b201~; touch M; : c%1\n")},
        {"line feed after the bracket", QStringLiteral("echo safe \x1b[20\x1b[201~1~\ntouch M; : c%1\n")},
    };
    QList<QByteArray> marks;
    QObject::connect(widget->screen(), &emulator::TerminalScreen::shellIntegrationMark,
            [&](const QByteArray& payload, int) { marks.append(payload); });
    int n = 0;
    for (const auto& c : cases) {
        const QString tag = QStringLiteral(": c%1").arg(++n);
        ASSERT_TRUE(test::waitForPasteBracket(widget)) << c.name;
        QApplication::clipboard()->setText(c.text.arg(n));
        model->pasteToTerminal();
        ASSERT_TRUE(test::screenShows(widget, tag)) << c.name;
        const qsizetype before = marks.size();
        widget->sendText(QStringLiteral("\x03"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return marks.mid(before).contains("A"); }, test::uiDeadlineMs)) << c.name;
        const QString after = QStringLiteral("after%1").arg(n);
        widget->sendText(QStringLiteral("touch %1\r").arg(after));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker(after)); }, test::uiDeadlineMs)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(m)) << c.name;
        QFile::remove(m);
    }
}

// Clipboard texts with a control in the middle of a line, then a line break, pasted while the shell has bracketed
// paste on: nothing runs (each would make M) and the shell's input line holds exactly the text without its
// controls. The terminal read the quit and suspend characters as signals and dropped the unread input before
// them, the opening bracket with it: the shell then took the rest as typed, and the line feed ran it.
TEST_P(TerminalCommandsTest, PastedControlsNeverActAsKeys) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("cd ") + dir.path()));
    // Control-X Control-P writes the input line to a file.
    const bool bash = QFileInfo(QString::fromLatin1(GetParam())).fileName() == QLatin1String("bash");
    const QString line = marker(QStringLiteral("line"));
    ASSERT_TRUE(test::runInPane(
        *model, widget,
        bash ? QStringLiteral("bind -x '\"\\C-x\\C-p\": printf %s \"$READLINE_LINE\" > %1'").arg(line)
             : QStringLiteral("dumpline() { print -rn -- \"$BUFFER\" > %1 }; zle -N dumpline; bindkey '^X^P' dumpline")
                   .arg(line)));
    QList<QByteArray> marks;
    QObject::connect(widget->screen(), &emulator::TerminalScreen::shellIntegrationMark,
                     [&](const QByteArray& payload, int) { marks.append(payload); });
    const struct {
        const char* name;
        QString control;
        QString kept; // what the input line holds in its place
    } cases[] = {
        {"quit", QStringLiteral("\x1c"), {}},
        {"suspend", QStringLiteral("\x1a"), {}},
        {"end of file", QStringLiteral("\x04"), {}},
        {"NUL", QString(QChar(0)), {}},
        {"DEL", QStringLiteral("\x7f"), {}},
        {"next line (C1)", QStringLiteral("\u0085"), {}},
        {"8-bit CSI", QStringLiteral("\u009b"), {}},
        {"ESC", QStringLiteral("\x1b"), {}},
        {"tab", QStringLiteral("\t"), QStringLiteral("\t")},
        {"CR LF", QStringLiteral("\r\n"), QStringLiteral("\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(line);
        ASSERT_TRUE(test::waitForPasteBracket(widget));
        QApplication::clipboard()->setText(QStringLiteral("echo notes") + c.control + QStringLiteral("touch M\n"));
        model->pasteToTerminal();
        widget->sendText(QStringLiteral("\x18\x10"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(line); }, test::uiDeadlineMs));
        (void)QTest::qWaitFor([&] { return QFileInfo(line).size() > 0; }, 1000); // created, then written
        QFile file(line);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().replace('\r', '\n').toStdString(),
                  QString(QStringLiteral("echo notes") + c.kept + QStringLiteral("touch M\n")).toStdString());
        // Control-C drops the lines; the prompt after it comes once the shell has acted on everything before. The
        // file is written before the key binding has returned: a Control-C that lands in between only ends the
        // binding, and goes again.
        const qsizetype before = marks.size();
        bool prompt = false;
        for (int attempt = 0; attempt < 10 && !prompt; ++attempt) {
            widget->sendText(QStringLiteral("\x03"));
            prompt = QTest::qWaitFor([&] { return marks.mid(before).contains("A"); }, 3000);
        }
        ASSERT_TRUE(prompt);
        EXPECT_FALSE(QFileInfo::exists(marker(QStringLiteral("M"))));
        EXPECT_TRUE(widget->isShellRunning());
        QFile::remove(marker(QStringLiteral("M")));
    }
}

// A paste far longer than the shell reads in a moment: Control-C typed right after it stops the rest and the toast
// says so, and a command typed next runs; a paste over the bound is not sent at all and says so too. No pasted line
// runs (each would make a file).
TEST_P(TerminalCommandsTest, ALongPasteGivesWayToTheKeyboard) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("cd ") + dir.path()));
    ASSERT_TRUE(test::waitForPasteBracket(widget));
    QList<QByteArray> marks;
    QObject::connect(widget->screen(), &emulator::TerminalScreen::shellIntegrationMark,
                     [&](const QByteArray& payload, int) { marks.append(payload); });
    QString text;
    while (text.size() < 4 * 1024 * 1024)
        text += QStringLiteral("touch pasted\n");
    QApplication::clipboard()->setText(text + QStringLiteral("echo end-of-paste\n"));
    model->pasteToTerminal();
    ASSERT_TRUE(widget->process()->isPasting());
    const qsizetype before = marks.size();
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(widget->process()->isPasting());
    EXPECT_TRUE(model->showToast());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Paste cancelled: the rest of it was not sent."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return marks.mid(before).contains("A"); }, test::uiDeadlineMs)) << "a new prompt";
    QTest::keyClicks(widget, QStringLiteral("touch typed"));
    QTest::keyClick(widget, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker(QStringLiteral("typed"))); }, test::uiDeadlineMs));

    model->hideToast();
    ASSERT_TRUE(test::waitForPasteBracket(widget));
    QApplication::clipboard()->setText(
        QStringLiteral("touch pasted ").repeated(emulator::PtyProcess::maxPasteBytes / 13 + 1));
    model->pasteToTerminal();
    EXPECT_FALSE(widget->process()->isPasting());
    EXPECT_TRUE(model->showToast());
    EXPECT_EQ(model->toastMessage(), QStringLiteral("Paste not sent: more than 16 MB would be waiting."));
    settle();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("typed")});
    EXPECT_FALSE(widget->screen()->bufferText().contains(QStringLiteral("end-of-paste")));
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalCommandsTest, ::testing::Values("/bin/bash", "/bin/zsh"),
                         [](const auto& info) { return QFileInfo(QString::fromLatin1(info.param)).fileName().toStdString(); });

} // namespace
