// The bubble row under the notch: its main bubble by kind of finding, the quick actions that follow 0.3 s
// later (three at most), its buttons, the pointer holding off its dismissal, and its leaving.
#include "analysis/ui/AnalysisBubbles.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewFixture.h"
#include "settings/AppSettings.h"
#include "support/ShownToolTip.h"
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QTest>

using namespace orvanta;
using namespace orvanta::analysis;
using namespace orvanta::analysis::ui;
using ActionType = AnalysisResult::QuickAction::ActionType;

namespace {

// The number appears in both the title and the copied text, so an action can be recognised by
// comparison and also by what it leaves on the clipboard: copyAction(0) copies "text 0".
AnalysisResult::QuickAction copyAction(int i) {
    return {QStringLiteral("Copy error: number %1").arg(i), ActionType::copyText, QStringLiteral("text %1").arg(i),
            QStringLiteral("doc.on.doc")};
}

// Builds a finding with the given number of numbered actions, starting at 0. The summary is the
// same whatever the flags say.
AnalysisResult resultWith(int actions, bool errors = true, bool warnings = false) {
    AnalysisResult result{QStringLiteral("**Errors Found**\n\nerror: x"), errors, warnings, {}};
    for (int i = 0; i < actions; ++i)
        result.quickActions.append(copyAction(i));
    return result;
}

class AnalysisBubblesTest : public test::PageFixture {
  protected:
    // Sets up a visible error finding before a row exists. It has five actions, more than the row
    // shows, so the limit of three is put to the test.
    AnalysisBubblesTest() {
        model->appSettings()->setEnableAI(true);
        model->setAnalysisResult(resultWith(5));
        model->setAnalysisBubbleType(AnalysisBubbleType::error);
        model->setShowAnalysisBubbles(true);
    }
    std::unique_ptr<AnalysisBubbles> makeRow() {
        auto row = std::make_unique<AnalysisBubbles>(model.get(), QuickActionServices{});
        row->show();
        return row;
    }
    static void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    // Sends the enter event directly, without moving a real pointer. sendEvent returns after the
    // widget has handled it, so the effect can be checked on the next line.
    static void enter(QWidget* widget) {
        const QPointF inside = widget->rect().center();
        QEnterEvent event(inside, inside, widget->mapToGlobal(inside));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
    static QList<AnalysisResult::QuickAction> actionsOf(const AnalysisBubbles& row) {
        QList<AnalysisResult::QuickAction> actions;
        for (AnalysisBubblesButton* button : row.actionButtons())
            actions << button->action();
        return actions;
    }
};

TEST_F(AnalysisBubblesTest, ThreeActionsFollowTheBubbleAfterAMoment) {
    auto row = makeRow();
    // The width without actions, kept for comparison with the grown row.
    const int bare = row->sizeHint().width();
    EXPECT_TRUE(row->actionButtons().isEmpty());
    // The test clock stops just short of the delay and then makes up the last hundredth: 0.29 +
    // 0.01 = 0.3 s. Of the five actions the first three appear, in their original order.
    clock.advance(0.29);
    EXPECT_TRUE(row->actionButtons().isEmpty());
    clock.advance(0.01);
    EXPECT_EQ(actionsOf(*row), (QList<AnalysisResult::QuickAction>{copyAction(0), copyAction(1), copyAction(2)}));
    // The growth runs in real time and not on the test clock, so it has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->sizeHint().width() > bare + 300; }, 5000)) << "the row grows";

    // While an analysis by hand runs there is no result: no actions; they come back with it, at once.
    model->setAnalysisResult(std::nullopt);
    EXPECT_TRUE(row->actionButtons().isEmpty());
    model->setAnalysisResult(resultWith(1));
    // The clock has not been advanced since the new result was set: the delay belongs to the row's
    // appearance, not to each result.
    EXPECT_EQ(actionsOf(*row), QList<AnalysisResult::QuickAction>{copyAction(0)});

    // A click on one performs it; the row stays for a copy.
    click(row->actionButtons().first());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("text 0"));
    EXPECT_TRUE(model->showAnalysisBubbles());
}

TEST_F(AnalysisBubblesTest, TheKindOfFindingNamesTheBubbleAndAWarningBringsNoActions) {
    model->setAnalysisResult(AnalysisResult{QStringLiteral("**Warnings**\n\nwarn: x"), false, true, {}});
    model->setAnalysisBubbleType(AnalysisBubbleType::warning);
    auto row = makeRow();
    // Well past the 0.3 s delay, so the missing actions cannot be put down to the row being too
    // young.
    clock.advance(1);
    EXPECT_TRUE(row->actionButtons().isEmpty());
    // The kind shows in the main bubble's width: "Warning Found" is wider than "Suggestion".
    const int warning = row->mainBubble()->width();
    model->setAnalysisBubbleType(AnalysisBubbleType::suggestion);
    // The same row follows the change of kind; it does not have to be made again.
    EXPECT_LT(row->mainBubble()->width(), warning);
    model->setAnalysisBubbleType(AnalysisBubbleType::error);
    EXPECT_GT(row->mainBubble()->width(), row->closeButton()->width());
}

TEST_F(AnalysisBubblesTest, TheRowStaysWithinTheTerminalsWidth) {
    AnalysisResult result = resultWith(0);
    // Each title is 72 characters long, 12 of prefix and 60 of the wide letter w, so three of them
    // at full width would go far beyond 500.
    for (int i = 0; i < 3; ++i)
        result.quickActions.append({QStringLiteral("Copy error: ") + QString(60, QLatin1Char('w')),
                                    ActionType::copyText, QString::number(i), QStringLiteral("doc.on.doc")});
    model->setAnalysisResult(result);
    model->appSettings()->setNotchTerminalWidth(500);
    auto row = makeRow();
    clock.advance(0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->actionButtons().size() == 3; }, 5000));
    // Real time for the row to finish growing; measured earlier, it could pass the upper limit
    // merely because it was still narrow.
    QTest::qWait(1500);
    EXPECT_LE(row->sizeHint().width(), 500);
    // The lower limit shows that the titles are shortened to fit while the row still uses most of
    // the width it may have.
    EXPECT_GT(row->sizeHint().width(), 400);
}

TEST_F(AnalysisBubblesTest, TheMainBubbleOpensThePanelOnTheTerminalPage) {
    // The assistant is shown beforehand so that the click has something to switch off; the
    // analysis takes its place.
    model->showAssistiveTerminal();
    auto row = makeRow();
    clock.advance(0.3);
    ASSERT_FALSE(model->isExpanded());
    click(row->mainBubble());
    EXPECT_TRUE(model->isExpanded());
    EXPECT_EQ(model->page(), notch::NotchPage::terminal);
    EXPECT_TRUE(model->isShowAnalysis());
    EXPECT_FALSE(model->isShowAssistiveTerminal());
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_FALSE(row->showActions());
    EXPECT_FALSE(model->isAnalyzing()) << "a result is there: no new analysis";

    // Already open on another page: the page stays; with no result an analysis by hand starts. The panel
    // opens even with the assistant off.
    model->setPage(notch::NotchPage::music);
    // Undoes what the first click left behind, so that the second one starts with the panel
    // closed, no result and the bubbles showing.
    model->setIsShowAnalysis(false);
    model->setAnalysisResult(std::nullopt);
    model->setShowAnalysisBubbles(true);
    // Gives the pane an error line to be found, which must be there before the click starts the
    // analysis.
    ASSERT_TRUE(test::runInPane(*model, widgetOf(tab(0)->focusedPane()), QStringLiteral("echo 'error: the last'")));
    click(row->mainBubble());
    EXPECT_EQ(model->page(), notch::NotchPage::music);
    EXPECT_TRUE(model->isShowAnalysis());
    // The analysis may already be finished when this line runs, so a result is accepted as well as
    // a running state.
    EXPECT_TRUE(model->isAnalyzing() || model->analysisResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isAnalyzing(); }, test::uiDeadlineMs));
    ASSERT_TRUE(model->analysisResult());
    EXPECT_TRUE(model->analysisResult()->summary.contains(QStringLiteral("error: the last")));

    model->appSettings()->setEnableAI(false);
    model->setIsShowAnalysis(false);
    click(row->mainBubble());
    EXPECT_TRUE(model->isShowAnalysis());
}

TEST_F(AnalysisBubblesTest, TheCloseButtonClearsTheFinding) {
    // Shown beforehand, so that closing can be seen to hide the panel as well as to drop the
    // result and the bubbles.
    model->setIsShowAnalysis(true);
    auto row = makeRow();
    click(row->closeButton());
    EXPECT_FALSE(model->analysisResult());
    EXPECT_FALSE(model->showAnalysisBubbles());
    EXPECT_FALSE(model->isShowAnalysis());
}

TEST_F(AnalysisBubblesTest, ThePointerOnTheRowHoldsOffItsDismissal) {
    auto row = makeRow();
    model->startAnalysisBubbleDismissTimer();
    clock.advance(10);
    // Entering cancels the pending dismissal altogether; the 60 s that follow therefore do not
    // count against the row.
    enter(row.get());
    EXPECT_TRUE(model->isAnalysisBubbleHovered());
    EXPECT_FALSE(model->isAnalysisBubbleDismissPending());
    clock.advance(60);
    EXPECT_TRUE(model->showAnalysisBubbles());
    leave(row.get());
    EXPECT_FALSE(model->isAnalysisBubbleHovered());
    // Leaving starts a full 15 s again, not the 5 s that were left when the pointer came: at 14.9
    // s the row is still there, and 0.1 s later it is gone.
    clock.advance(14.9);
    EXPECT_TRUE(model->showAnalysisBubbles());
    clock.advance(0.1);
    EXPECT_FALSE(model->showAnalysisBubbles());

    // Leaving the screen: the hover flag drops and the pending dismissal with it.
    model->setShowAnalysisBubbles(true);
    enter(row.get());
    model->startAnalysisBubbleDismissTimer();
    // Destroying the row sends no leave event from the test, so the row itself must clear the
    // hover flag and the timer, or the model would go on believing that the pointer is on it.
    row.reset();
    EXPECT_FALSE(model->isAnalysisBubbleHovered());
    EXPECT_FALSE(model->isAnalysisBubbleDismissPending());
}

TEST_F(AnalysisBubblesTest, EachAppearanceStartsWithoutActions) {
    auto row = makeRow();
    clock.advance(0.3);
    ASSERT_EQ(row->actionButtons().size(), 3);
    // The notch takes a leaving row back when the flag returns: the actions come 0.3 s later again.
    model->setShowAnalysisBubbles(false);
    // The row object stays the same throughout; turning the flag off and on is enough to drop its
    // actions and start the delay again.
    model->setShowAnalysisBubbles(true);
    EXPECT_TRUE(row->actionButtons().isEmpty());
    clock.advance(0.3);
    EXPECT_EQ(row->actionButtons().size(), 3);
}

class BubblesInTheNotchTest : public test::NotchViewFixture {};

TEST_F(BubblesInTheNotchTest, WithTheSettingOffNoRowIsDrawnWhileTheFlagAndItsTimerRun) {
    // Registered before build(), so the notch view has a way to make the row when the flag is
    // raised.
    notch::NotchViewRegistry::shared().setAnalysisBubbles([](notch::NotchModel* m, QWidget* parent) -> QWidget* {
        return new AnalysisBubbles(m, QuickActionServices{}, parent);
    });
    build();
    // Two separate switches are involved: the setting decides whether a row is drawn, while the
    // model's flag and its 15 s timer run regardless.
    settings().setShowAnalysisBubbles(false);
    model->setShowAnalysisBubbles(true);
    model->startAnalysisBubbleDismissTimer();
    EXPECT_EQ(view->analysisBubbles(), nullptr);
    clock.advance(15);
    EXPECT_FALSE(model->showAnalysisBubbles());

    settings().setShowAnalysisBubbles(true);
    // The timer has lowered the flag by now, so it must be raised again; switching the setting on
    // would not be enough.
    model->setShowAnalysisBubbles(true);
    ASSERT_NE(view->analysisBubbles(), nullptr);
    // The row starts 10 pixels below the notch's body, whose bottom edge is cut to a whole number:
    // 38.5 would give 48.
    EXPECT_EQ(view->analysisBubbles()->geometry().top(), int(view->bodyRect().bottom()) + 10);
    // The row lies outside the body, so the hit region has to be extended to cover it.
    EXPECT_TRUE(view->hitRegion().contains(view->analysisBubbles()->geometry().center()));
}

TEST_F(AnalysisBubblesTest, AnActionsTitleShowsAsWrittenInItsTooltip) {
    // Titles carry terminal output, which may look like markup.
    const QString title = QStringLiteral("Copy error: <b>bold</b> <img src=\"https://example.com/x.png\"> &amp; a\nb");
    AnalysisResult result = resultWith(0);
    result.quickActions = {{title, ActionType::copyText, QStringLiteral("x"), QStringLiteral("doc.on.doc")}};
    model->setAnalysisResult(result);
    const auto row = makeRow();
    clock.advance(0.3);
    ASSERT_EQ(row->actionButtons().size(), 1);
    // Compares the text as displayed with the whole title, so a lost tag, a decoded entity or a
    // missing line break would each show up.
    EXPECT_EQ(test::shownToolTip(row->actionButtons().first()), title);
}

} // namespace
