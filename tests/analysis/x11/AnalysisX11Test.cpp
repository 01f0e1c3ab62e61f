// The terminal analysis on a real X server: a failed command in the drop-down terminal brings the bubble row,
// which takes real clicks under the collapsed notch while a click beside it reaches the window beneath; the
// pointer resting on it keeps it past 15 s; its quick actions reach the real clipboard and the shell, and leave the
// keyboard in the pane they typed into.
#include "analysis/ui/AnalysisBubbles.h"
#include "analysis/ui/TerminalAnalysisViews.h"
#include "settings/AppSettings.h"
#include "support/ForeignWindow.h"
#include "terminal/ui/x11/TerminalPageX11Fixture.h"

#include <QProcess>

using namespace orvanta;
using namespace orvanta::analysis;
using namespace orvanta::analysis::ui;

namespace {

class AnalysisX11Test : public test::TerminalPageX11Fixture {
  protected:
    void SetUp() override {
        TerminalPageX11Fixture::SetUp();
        TerminalAnalysisServices services;
        services.quickActions = QuickActionServices{};
        registerTerminalAnalysisViews(services);
        model->appSettings()->setEnableAI(true);
        model->appSettings()->setEnableAIAutoAnalysis(true);
        model->appSettings()->setShowAnalysisBubbles(true);
        ASSERT_TRUE(waitForPrompts());
    }
    terminal::NotchTerminal* terminal() const { return model->currentTerminal(); }
    AnalysisBubbles* row() const { return qobject_cast<AnalysisBubbles*>(view->analysisBubbles()); }
    static QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }
    static bool clickAt(QPoint point) { return pointerTo(point) && xdotool({"click", "1"}); }

    // The clipboard as another X client reads it (our process answers while the test waits).
    static QString clipboardSeenByXclip() {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-o")});
        if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
            return QStringLiteral("<xclip hung>");
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    // A failing command in the terminal, and the bubble row it brings with `actions` quick actions.
    void failACommand(const QString& command = QStringLiteral("ls /nonexistent"), qsizetype actions = 1) {
        terminal()->sendText(command + QLatin1Char('\r'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row() != nullptr && model->showAnalysisBubbles(); },
                                    test::x11DeadlineMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row()->actionButtons().size() == actions; }, test::x11DeadlineMs));
        QTest::qWait(800); // the actions' spring settles
    }
    QString inputLine() const {
        const auto* screen = terminal()->screen();
        return screen->lineText(screen->cursorBufferRow());
    }
};

TEST_F(AnalysisX11Test, TheRowUnderTheCollapsedNotchTakesClicksAndLetsOthersThrough) {
    failACommand();
    shot(QStringLiteral("analysis-bubbles-expanded"));
    test::ForeignWindow beneath("Beneath", QRect(0, 0, 1600, 900));
    model->collapse(false, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled() && row() && row()->isVisible(); }, 10000));
    QTest::qWait(500);
    shot(QStringLiteral("analysis-bubbles"));
    const QRect rowOnScreen(row()->mapToGlobal(QPoint()), row()->size());
    ASSERT_GT(rowOnScreen.top(), int(view->bodyRect().bottom()));

    // Beside the row the click goes to the window beneath.
    beneath.takeClicks();
    ASSERT_TRUE(clickAt(QPoint(rowOnScreen.left() - 40, rowOnScreen.center().y())));
    EXPECT_TRUE(beneath.waitForClick()) << "the click beside the row reached the window beneath";
    EXPECT_EQ(beneath.takeClicks(), 1);

    // On the copy action: the error is on the clipboard, the row stays.
    AnalysisBubblesButton* copy = row()->actionButtons().first();
    ASSERT_EQ(copy->action().type, AnalysisResult::QuickAction::ActionType::copyText);
    ASSERT_TRUE(clickAt(centreOf(copy)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardSeenByXclip() == copy->action().argument; }, 10000))
        << clipboardSeenByXclip().toStdString();
    EXPECT_EQ(beneath.takeClicks(), 0);
    EXPECT_TRUE(model->showAnalysisBubbles());

    // Resting on it past the 15 s keeps it; leaving it grants 15 s more.
    ASSERT_TRUE(pointerTo(centreOf(row()->mainBubble())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isAnalysisBubbleHovered(); }, 5000));
    QTest::qWait(16000);
    EXPECT_TRUE(model->showAnalysisBubbles());
    ASSERT_TRUE(pointerTo(QPoint(100, 800)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isAnalysisBubbleHovered(); }, 5000));
    EXPECT_TRUE(model->isAnalysisBubbleDismissPending());

    // The main bubble opens the notch on the terminal page with the panel.
    ASSERT_TRUE(clickAt(centreOf(row()->mainBubble())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isExpanded(); }, 10000));
    EXPECT_EQ(model->page(), notch::NotchPage::terminal);
    EXPECT_TRUE(model->isShowAnalysis());
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_EQ(beneath.takeClicks(), 0);
    QTest::qWait(800);
    shot(QStringLiteral("analysis-overlay"));
    model->setAnalysisResult(AnalysisResult{
        QStringLiteral("**Errors Found**\n\nmake: *** No rule to make target 'all'.\n\n```bash\n$ make -C build all\n```"),
        true, true, {}});
    QTest::qWait(300);
    shot(QStringLiteral("analysis-overlay-code"));
}

TEST_F(AnalysisX11Test, TryingACommandLeavesItOnTheInputLineAndTheClipboard) {
    model->setIsShowAnalysis(true);
    performQuickAction({QStringLiteral("Start Colima"), AnalysisResult::QuickAction::ActionType::tryCommand,
                        QStringLiteral("colima start"), QStringLiteral("terminal.fill")},
                       QuickActionSurface::overlay, *model, QuickActionServices{});
    EXPECT_FALSE(model->isShowAnalysis());
    EXPECT_EQ(clipboardSeenByXclip(), QStringLiteral("colima start"));
    const auto* screen = terminal()->screen();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->lineText(screen->cursorBufferRow()).endsWith(QStringLiteral("colima start")); },
        test::x11DeadlineMs));
    QTest::qWait(500);
    EXPECT_TRUE(screen->lineText(screen->cursorBufferRow()).endsWith(QStringLiteral("colima start")))
        << "not run: still on the input line";
    EXPECT_FALSE(screen->bufferText().contains(QStringLiteral("command not found")));
}

// The click on "Try: …" went to the notch view, which kept the keyboard: what the user typed next was lost. Under the
// collapsed notch the command went into the hidden terminal. Now the keys typed after the click follow the command
// on the pane's input line, the terminal page shown.
TEST_F(AnalysisX11Test, KeysTypedAfterTryingACommandFollowIt) {
    const struct {
        const char* name;
        QString failing;
        QString command;
        bool collapsed;
    } cases[] = {
        {"on the terminal page", QStringLiteral("gti status"), QStringLiteral("git"), false},
        {"under the collapsed notch", QStringLiteral("npn install"), QStringLiteral("npm"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failACommand(c.failing, 3);
        if (c.collapsed) {
            model->collapse(false, true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled() && row() && row()->isVisible(); }, 10000));
            QTest::qWait(500);
        }
        AnalysisBubblesButton* tryIt = row()->actionButtons().at(1);
        ASSERT_EQ(tryIt->action().type, AnalysisResult::QuickAction::ActionType::tryCommand);
        ASSERT_TRUE(clickAt(centreOf(tryIt)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return inputLine().endsWith(c.command); }, test::x11DeadlineMs))
            << inputLine().toStdString();
        EXPECT_TRUE(model->isExpanded());
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminal()->hasFocus(); }, 10000)) << "the keyboard is in the pane";
        ASSERT_TRUE(xdotool({"type", "--delay", "30", " --version"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return inputLine().endsWith(c.command + QStringLiteral(" --version")); },
                                    10000))
            << inputLine().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, 10000));
        shot(QStringLiteral("analysis-try-") + (c.collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded")));
        ASSERT_TRUE(xdotool({"key", "ctrl+u"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inputLine().contains(c.command); }, 10000));
    }
}

// zsh reports every directory change from inside the command that made it; the report is no text of the screen, and
// none of it reaches the bubble's copy action or the clipboard the click fills.
TEST_F(AnalysisX11Test, TheCopiedErrorOfAZshCommandAfterCdIsTheScreensText) {
    qputenv("SHELL", "/bin/zsh");
    model->addNewSession();
    ASSERT_TRUE(waitForPrompts());
    const QString error = QStringLiteral("zsh: command not found: gti");
    failACommand(QStringLiteral("cd /tmp; cd /usr/share; gti status"), 3);
    AnalysisBubblesButton* copy = row()->actionButtons().last();
    ASSERT_EQ(copy->action().type, AnalysisResult::QuickAction::ActionType::copyText);
    EXPECT_EQ(copy->action().argument, error);
    EXPECT_EQ(copy->action().title, QStringLiteral("Copy error: ") + error);
    EXPECT_EQ(copy->toolTip(), copy->action().title);
    shot(QStringLiteral("analysis-copy-error-zsh"));
    ASSERT_TRUE(clickAt(centreOf(copy)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardSeenByXclip() == error; }, 10000))
        << clipboardSeenByXclip().toStdString();
}

} // namespace
