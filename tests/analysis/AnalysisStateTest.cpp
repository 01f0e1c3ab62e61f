// The analysis state of the notch model: the automatic analysis after a failed command in a real shell, the
// bubble's show and dismissal on the model's clock, the analysis by hand, the panel and the assistive terminal.
#include "analysis/TerminalAIAnalyzer.h"
#include "settings/AppSettings.h"
#include "support/LogCapture.h"
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include <QDir>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using namespace orvanta;
using analysis::AnalysisBubbleType;
using analysis::AnalysisResult;

namespace {

// The tests feed the notch model in three ways: a line run in a live shell, a command end emitted
// by hand, and direct calls such as analyzeTerminalOutputWithAI(). Each then waits until
// isAnalyzing() is false and reads the stored result, the bubble and the panel flags. Shell and
// analysis run in real time, but the bubble's delays pass only through clock.advance(), so the
// analysis has to be awaited before the clock is moved. The model also remembers the last summary,
// which decides whether a repeated finding brings a bubble.
const QString analyzerCategory = QStringLiteral("Pellwick.Orvanta.Analyzer");

// Switches on both the assistant and its automatic analysis, and records the log, since some
// outcomes are told apart by what the analyzer logs.
class AnalysisStateTest : public test::PageFixture {
  protected:
    AnalysisStateTest() {
        // The bubble's messages are looked up in the log, so debug output of this category has to
        // be let through.
        QLoggingCategory::setFilterRules(QStringLiteral("Pellwick.Orvanta.Analyzer.debug=true"));
        prepare();
    }
    // Filter rules hold for the whole process, so they are taken back for the tests that follow.
    ~AnalysisStateTest() override { QLoggingCategory::setFilterRules(QString()); }

    // Separate from the constructor because resetModel() puts another model in place, which needs
    // the same settings and page again.
    void prepare() {
        model->appSettings()->setEnableAI(true);
        model->appSettings()->setEnableAIAutoAnalysis(true);
        showOnTerminalPage();
    }
    // Looked up on each call, so that it follows the focused pane and a replaced model. A pointer
    // from it should not be kept across resetModel().
    terminal::NotchTerminal* widget() const { return widgetOf(tab(0)->focusedPane()); }
    // Runs `line` in the first tab's shell and waits until the analysis it started (if any) has ended.
    void run(const QString& line) {
        // ASSERT returns from run() only, not from the test that called it, so tests still assert
        // the state they build on.
        ASSERT_TRUE(test::runInPane(*model, widget(), line)) << line.toStdString();
        // Holds at once if the command started no analysis, which is why run() also serves for
        // commands the filter drops.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isAnalyzing(); }, test::uiDeadlineMs));
    }
    // A command's end reported as the terminal core reports it.
    void finish(const QString& output, int exitCode, const QString& command = QStringLiteral("make")) {
        // The shell's first prompt reports a command end of its own (exit 0, which clears the finding): it
        // must have come before the ends told here.
        if (!shellSettled) {
            // The assignment is meant: it keeps the outcome and asserts it, so later calls skip
            // the wait.
            ASSERT_TRUE(shellSettled = test::waitForShell(widget()));
        }
        // Goes past the shell: output and exit code are whatever the test says, and the widget's
        // own last command output does not change. The analysis is started but not awaited, so a
        // test can act while it runs.
        emit model->terminalCommandFinished(tab(0)->focusedPaneId(), output, command, exitCode);
    }
    // Returns the outcome instead of asserting it, so that the test itself stops on a timeout.
    bool waitIdle() {
        return QTest::qWaitFor([&] { return !model->isAnalyzing(); }, test::uiDeadlineMs);
    }

    test::LogCapture log;
    // True once the current shell's first prompt has been seen; it has to be set back when the
    // model is replaced.
    bool shellSettled = false;
};

TEST_F(AnalysisStateTest, AFailedCommandBringsABubbleThatLeavesAfterFifteenSeconds) {
    run(QStringLiteral("ls /nonexistent"));
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->hasErrors);
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("No such file or directory")));
    // Result and type are in place as soon as the analysis ends, while the bubble itself is still
    // waiting for its delay.
    EXPECT_EQ(model->analysisBubbleType(), AnalysisBubbleType::error);
    EXPECT_FALSE(model->showAnalysisBubbles());
    // The bubble comes at 50 ms: still hidden at 49, shown one later. Its 15 seconds count from
    // then, so it is there at 14.99 and gone 0.01 later.
    clock.advance(0.049);
    EXPECT_FALSE(model->showAnalysisBubbles());
    clock.advance(0.001);
    EXPECT_TRUE(model->showAnalysisBubbles());
    EXPECT_TRUE(log.contains(QStringLiteral("💬 AI notification bubble shown - Type: error"), analyzerCategory));
    clock.advance(14.99);
    EXPECT_TRUE(model->showAnalysisBubbles());
    clock.advance(0.01);
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_TRUE(model->analysisResult()) << "the finding stays for the panel";
}

TEST_F(AnalysisStateTest, TheSameFindingTwiceShowsNoSecondBubbleUntilACommandSucceeds) {
    run(QStringLiteral("ls /nonexistent"));
    // The first step brings the bubble, the second lets its 15 seconds run out.
    clock.advance(0.05);
    clock.advance(15);
    ASSERT_FALSE(model->showAnalysisBubbles());

    // Another type is set on purpose, so that the change back to error shows that the repeated
    // finding was really taken in.
    model->setAnalysisBubbleType(AnalysisBubbleType::suggestion);
    QSignalSpy stored(model.get(), &notch::NotchModel::analysisResultChanged);
    run(QStringLiteral("ls /nonexistent"));
    EXPECT_EQ(stored.count(), 1) << "the result is stored again";
    EXPECT_EQ(model->analysisBubbleType(), AnalysisBubbleType::error);
    clock.advance(1);
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_TRUE(log.contains(
        QStringLiteral("ℹ️ Same error as before - Keeping button highlighted but not showing bubble"),
        analyzerCategory));

    // A success in between hides the bubble at once, drops the finding and forgets the summary.
    run(QStringLiteral("ls /nonexistent"));
    // A repeated finding brings no bubble, so it is switched on by hand to give the success
    // something to hide.
    model->setShowAnalysisBubbles(true);
    run(QStringLiteral("true"));
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_FALSE(model->analysisResult());
    // The same finding for the fourth time, but the success made the model forget it, so it counts
    // as new.
    run(QStringLiteral("ls /nonexistent"));
    clock.advance(0.05);
    EXPECT_TRUE(model->showAnalysisBubbles());
}

TEST_F(AnalysisStateTest, WhatTheFilterLetsThrough) {
    // The flag changes twice in each analysis, on and off, so the counts below go from 0 to 2 to
    // 4.
    QSignalSpy analysing(model.get(), &notch::NotchModel::isAnalyzingChanged);
    run(QStringLiteral("printf abcd; false"));
    // The blanks are more than eleven characters long, so it is their being blank and not their
    // length that keeps them out.
    run(QStringLiteral("printf '  \\n\\n\\t\\n          \\n'; false"));
    EXPECT_EQ(analysing.count(), 0) << "four letters without a keyword, and blanks, are not analysed";
    run(QStringLiteral("printf denied; false"));
    EXPECT_EQ(analysing.count(), 2) << "a keyword is analysed at any length";
    EXPECT_FALSE(model->analysisResult()) << "no finding: nothing stored";
    EXPECT_TRUE(log.contains(QStringLiteral("ℹ️ AI analysis complete - No issues found, bubble not shown"),
                             analyzerCategory));
    // "eleven char" is itself eleven characters long, counting the space.
    run(QStringLiteral("printf 'eleven char'; false"));
    EXPECT_EQ(analysing.count(), 4) << "eleven characters are analysed without a keyword";
    clock.advance(1);
    EXPECT_FALSE(model->showAnalysisBubbles());
}

TEST_F(AnalysisStateTest, NothingChangesWhileTheTerminalPageIsNotShown) {
    run(QStringLiteral("ls /nonexistent"));
    clock.advance(0.05);
    ASSERT_TRUE(model->showAnalysisBubbles());
    // Two ways of leaving the page: collapsing the notch, and staying expanded on another page.
    for (const auto& leave : std::initializer_list<std::function<void()>>{
             [&] { model->setIsExpanded(false); }, [&] { model->setPage(notch::NotchPage::music); }}) {
        leave();
        // Created after leaving, so that only what the two commands cause is counted.
        QSignalSpy analysing(model.get(), &notch::NotchModel::isAnalyzingChanged);
        // The success would clear the finding and the failure would replace it if the page were
        // shown. The test does not move the clock here, so the bubble cannot have timed out
        // either.
        run(QStringLiteral("true"));
        run(QStringLiteral("cat /missing-file"));
        EXPECT_EQ(analysing.count(), 0);
        EXPECT_TRUE(model->showAnalysisBubbles()) << "even a success leaves the bubble";
        EXPECT_TRUE(model->analysisResult());
        // Back to the terminal page, so that the next way of leaving starts from the same place.
        showOnTerminalPage();
    }
    // Settings off: nothing either.
    model->appSettings()->setEnableAIAutoAnalysis(false);
    run(QStringLiteral("true"));
    EXPECT_TRUE(model->analysisResult());
}

TEST_F(AnalysisStateTest, ThePointerHoldsTheBubbleAndExpandOrCollapseRestartTheWait) {
    finish(QStringLiteral("fatal: not a git repository"), 128);
    ASSERT_TRUE(waitIdle());
    clock.advance(0.05);
    ASSERT_TRUE(model->showAnalysisBubbles());

    // Uses up 10 of the 15 seconds, so that the wait after the pause can be told from a mere
    // remainder of 5.
    clock.advance(10);
    model->setIsAnalysisBubbleHovered(true);
    // Hovering is told in two parts, the flag and the timer. Here both are used; the end of the
    // test sets the flag alone.
    model->pauseAIBubbleDismissTimer();
    clock.advance(30);
    EXPECT_TRUE(model->showAnalysisBubbles());
    model->setIsAnalysisBubbleHovered(false);
    model->resumeAIBubbleDismissTimer();
    // With only the remaining 5 seconds the bubble would be long gone by now.
    clock.advance(14.9);
    EXPECT_TRUE(model->showAnalysisBubbles()) << "leaving grants a full 15 s";

    model->collapse(false, true);
    // 14.9 seconds after the pointer left and 14.9 more make 29.8, so the bubble is still there
    // only if collapsing began a new wait.
    clock.advance(14.9);
    EXPECT_TRUE(model->showAnalysisBubbles()) << "collapsing restarted the wait";
    model->expand(notch::NotchPage::terminal);
    clock.advance(14.9);
    EXPECT_TRUE(model->showAnalysisBubbles()) << "expanding restarted the wait";
    // Completes the 15 seconds since expanding, the last restart.
    clock.advance(0.1);
    EXPECT_FALSE(model->showAnalysisBubbles());

    // Resting on it when the 15 s end keeps it too.
    finish(QStringLiteral("fatal: another failure here"), 1);
    // The text differs from the first finding, as the same summary would have brought no second
    // bubble.
    ASSERT_TRUE(waitIdle());
    clock.advance(0.05);
    // Without a pause the timer runs on to its end, so the flag alone has to hold the bubble.
    model->setIsAnalysisBubbleHovered(true);
    clock.advance(15);
    EXPECT_TRUE(model->showAnalysisBubbles());
}

TEST_F(AnalysisStateTest, ClearingDuringAnAnalysisClosesAllAndTheAnalysisStillPublishes) {
    finish(QStringLiteral("error: the same finding"), 1);
    ASSERT_TRUE(waitIdle());
    clock.advance(0.05);
    model->showAnalysisPopover();
    ASSERT_TRUE(model->isShowAnalysis());

    finish(QStringLiteral("error: the same finding"), 1);
    // No events are handled between the command's end and this line, so the analysis cannot have
    // finished yet.
    ASSERT_TRUE(model->isAnalyzing());
    model->clearAIAnalysis();
    EXPECT_FALSE(model->analysisResult());
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_FALSE(model->isShowAnalysis());
    // Clearing drops what is shown but does not cancel the running analysis, which stores its
    // result afterwards.
    EXPECT_TRUE(model->isAnalyzing());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("the same finding")));
    // The finding equals the first one, so without the clearing no bubble would come.
    clock.advance(0.05);
    EXPECT_TRUE(model->showAnalysisBubbles()) << "the memory of the last summary was cleared";
}

TEST_F(AnalysisStateTest, ANewerAnalysisSupersedesTheRunningOne) {
    finish(QStringLiteral("error: the older finding"), 1);
    // Follows without the event loop running in between, so the older analysis has had no chance
    // to publish.
    finish(QStringLiteral("error: the newer finding"), 1);
    // In place before events are handled again, so every publication counts, whichever analysis it
    // comes from.
    QSignalSpy published(model.get(), &notch::NotchModel::analysisResultChanged);
    ASSERT_TRUE(waitIdle());
    // Gives a late result of the older analysis time to arrive, which would make the count 2.
    QTest::qWait(50);
    EXPECT_EQ(published.count(), 1);
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("newer")));
}

TEST_F(AnalysisStateTest, AnEmptyOutputByHandEndsTheAnalysingItCancelled) {
    run(QStringLiteral("true"));
    // A command that printed nothing leaves an empty text, which is not the same as no text: only
    // the latter makes the model read the buffer.
    ASSERT_EQ(widget()->lastCommandOutput(), QString());
    finish(QStringLiteral("error: found while analysing"), 1);
    ASSERT_TRUE(model->isAnalyzing());
    // finish() did not touch the widget, so its last output is still the empty one. There is
    // nothing to analyse, yet the running analysis is cancelled, and the flag has to be taken down
    // with it.
    model->analyzeTerminalOutputWithAI();
    EXPECT_FALSE(model->isAnalyzing()) << "nothing replaces the cancelled analysis";
    QTest::qWait(100);
    EXPECT_FALSE(model->isAnalyzing());
    EXPECT_FALSE(model->analysisResult()) << "the cancelled analysis publishes nothing";

    // By hand, the last command's output is analysed, with no bubble.
    run(QStringLiteral("echo 'error: printed by hand'; true"));
    // The command ended with exit 0, so the automatic analysis left it alone and the finding comes
    // from this call.
    model->analyzeTerminalOutputWithAI();
    EXPECT_TRUE(model->isAnalyzing());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("printed by hand")));
    clock.advance(1);
    EXPECT_FALSE(model->showAnalysisBubbles());

    // With the assistant off, a call by hand starts nothing, though the last output still holds an
    // error.
    model->appSettings()->setEnableAI(false);
    model->clearAIAnalysis();
    model->analyzeTerminalOutputWithAI();
    EXPECT_FALSE(model->isAnalyzing());
}

TEST_F(AnalysisStateTest, WithoutACommandsOutputTheBufferIsRead) {
    // sh reports no commands, so the terminal has no last command output: the buffer's lines are read.
    resetModel("/bin/sh");
    prepare();
    // No value at all, unlike the empty output of a silent command.
    ASSERT_FALSE(widget()->lastCommandOutput());
    // The word is put in through %s, so "error: at the top" appears in the output only and not in
    // the echoed command line. The 40 numbers then push it well above the last lines.
    widget()->sendText(QStringLiteral("printf 'error: at the %s\\n' top; seq 1 40\r"));
    ASSERT_TRUE(test::screenShows(widget(), QStringLiteral("\n40\n")));
    // Large enough to reach back over the numbers to the error line.
    model->appSettings()->setAnalysisLineLimit(100000);
    model->analyzeTerminalOutputWithAI();
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("error: at the top")))
        << model->analysisResult()->summary.toStdString();

    model->appSettings()->setAnalysisLineLimit(5);
    model->analyzeTerminalOutputWithAI();
    ASSERT_TRUE(waitIdle());
    // By hand a result is stored even when it holds no error, which is why it can be read here.
    EXPECT_FALSE(model->analysisResult()->hasErrors) << "the last five lines hold no error";

    // The alternate screen, while a program shows it, is what is read.
    widget()->sendText(QStringLiteral("printf 'error: inside the %s\\n' pager | less\r"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget()->screen()->isAlternateScreenActive(); }, test::uiDeadlineMs));
    // The pager switches screens before it has drawn, so its text is waited for separately.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return widget()->screen()->screenText().contains(QStringLiteral("inside the pager"));
        },
        test::uiDeadlineMs));
    model->analyzeTerminalOutputWithAI();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("inside the pager")));
    // Ends the pager, so that the shell is back at its prompt.
    widget()->sendText(QStringLiteral("q"));
}

TEST_F(AnalysisStateTest, ThePanelAndTheAssistiveTerminalExcludeEachOther) {
    QList<QUuid> attached;
    // Records the panes handed to the assistant, to show that opening the assistive terminal
    // attaches the focused one exactly once.
    model->setAssistantAttachment({{}, {}, [&](const QUuid& id) { attached << id; }});
    model->setShowAnalysisBubbles(true);
    model->showAnalysisPopover();
    EXPECT_TRUE(model->isShowAnalysis());
    EXPECT_FALSE(model->showAnalysisBubbles());
    model->toggleAssistiveTerminal();
    EXPECT_TRUE(model->isShowAssistiveTerminal());
    EXPECT_FALSE(model->isShowAnalysis());
    EXPECT_EQ(attached, QList<QUuid>{tab(0)->focusedPaneId()});
    // The toggle opens the panel and closes the assistive terminal in one step; the next toggle
    // only closes the panel.
    model->toggleAnalysisPopover();
    EXPECT_TRUE(model->isShowAnalysis());
    EXPECT_FALSE(model->isShowAssistiveTerminal());
    model->toggleAnalysisPopover();
    EXPECT_FALSE(model->isShowAnalysis());

    // With the assistant off, showing only closes the assistive terminal; the bubble stays.
    model->showAssistiveTerminal();
    // Switched off only after the assistive terminal is open, so that there is something left to
    // close.
    model->appSettings()->setEnableAI(false);
    model->setShowAnalysisBubbles(true);
    model->showAnalysisPopover();
    EXPECT_FALSE(model->isShowAssistiveTerminal());
    EXPECT_FALSE(model->isShowAnalysis());
    EXPECT_TRUE(model->showAnalysisBubbles());
}

TEST_F(AnalysisStateTest, AClickOnAStatusBadgeAnalysesAndOpensThePanel) {
    run(QStringLiteral("echo 'error: shown by the badge'; false"));
    // Drops the automatic finding from the failed command, so the result read below has to come
    // from the click.
    model->clearAIAnalysis();
    model->showAssistiveTerminal();
    model->setShowAnalysisBubbles(true);
    emit widget()->statusBadgeClicked(1, 3);
    // The panel need not open within the click itself, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isShowAnalysis(); }, test::uiDeadlineMs));
    EXPECT_FALSE(model->isShowAssistiveTerminal());
    EXPECT_FALSE(model->showAnalysisBubbles());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("shown by the badge")));

    // With the analysis switched off the click only takes the row away.
    model->hideAnalysisPopover();
    model->appSettings()->setEnableAI(false);
    model->setShowAnalysisBubbles(true);
    emit widget()->statusBadgeClicked(1, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->showAnalysisBubbles(); }, test::uiDeadlineMs));
    EXPECT_FALSE(model->isShowAnalysis());
}

// A control character other than the line feed and the tab: what a terminal acts on instead of showing.
bool holdsControl(const QString& text) {
    // Covers everything below 0x20 but the two exceptions, then 0x7f to 0x9f. An escape (0x1b)
    // counts, a no-break space (0xa0) does not.
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c != u'\n' && c != u'\t' && (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0));
    });
}

// zsh reports each directory change (OSC 7) from inside the command that made it: the reports are part of the
// command's output stream, yet the screen shows none of them, and neither may the analysis, its bubble or the
// clipboard. Shells without command marks (fish) are read from the screen by hand.
TEST_F(AnalysisStateTest, TheCopiedErrorIsTheTextTheScreenShows) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).canonicalPath();
    struct Case {
        const char* shell;
        QString line;
        QString copied; // empty: only lines the screen shows
    };
    // For zsh and bash the same mistake is made with and without directory changes before it, and
    // the copied text must be the same both times.
    const QList<Case> cases = {
        {"/bin/zsh", "cd /tmp; cd '" + folder + "'; gti status", QStringLiteral("zsh: command not found: gti")},
        {"/bin/zsh", "gti status", QStringLiteral("zsh: command not found: gti")},
        {"/bin/bash", "cd /tmp; cd '" + folder + "'; gti status", QStringLiteral("bash: gti: command not found")},
        {"/bin/bash", "gti status", QStringLiteral("bash: gti: command not found")},
        {"/usr/bin/fish", "cd /tmp; cd '" + folder + "'; ls /nonexistent", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shell) + ": " + c.line.toStdString());
        resetModel(c.shell);
        prepare();
        // The prompt seen before belonged to the shell that was just replaced.
        shellSettled = false;
        if (c.copied.isEmpty()) {
            // No marks: the prompt on the cursor's line tells that the shell reads.
            const terminal::emulator::TerminalScreen* screen = widget()->screen();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->lineText(screen->cursorBufferRow()).isEmpty(); },
                                        test::uiDeadlineMs));
            // The prompt's text can be on the screen a little before the shell takes input.
            QTest::qWait(250);
            // Typed directly, because without marks no command end is reported that run() could
            // wait for.
            widget()->sendText(c.line + QLatin1Char('\r'));
            ASSERT_TRUE(test::screenShows(widget(), QStringLiteral("No such file or directory")));
            QTest::qWait(300);
            model->analyzeTerminalOutputWithAI();
            ASSERT_TRUE(waitIdle());
        } else {
            run(c.line);
        }
        ASSERT_TRUE(model->analysisResult());
        const QList<AnalysisResult::QuickAction>& actions = model->analysisResult()->quickActions;
        // Takes the first action that copies; the finding may bring actions of other types too.
        const auto copy = std::find_if(actions.begin(), actions.end(), [](const AnalysisResult::QuickAction& a) {
            return a.type == AnalysisResult::QuickAction::ActionType::copyText;
        });
        // Has to stop the test, since the iterator is read right after.
        ASSERT_NE(copy, actions.end()) << model->analysisResult()->summary.toStdString();
        EXPECT_FALSE(holdsControl(copy->argument)) << copy->argument.toStdString();
        EXPECT_FALSE(holdsControl(copy->title)) << copy->title.toStdString();
        EXPECT_FALSE(holdsControl(model->analysisResult()->summary));
        if (!c.copied.isEmpty()) {
            EXPECT_EQ(copy->argument, c.copied);
        }
        // The analysis joins lines the screen wrapped: compared with the screen's text by words.
        const QString shown = widget()->screen()->bufferText(terminal::emulator::TerminalScreen::Buffer::normal);
        // simplified() turns each run of white space into one space, so a line break on the screen
        // matches a space in the copied text.
        EXPECT_TRUE(shown.simplified().contains(copy->argument.simplified())) << copy->argument.toStdString();
    }
}

} // namespace
