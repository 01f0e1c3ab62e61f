/*
 * Drives the notch model through expansion, hover, notifications, focus return, power requests and
 * colours, and checks the state it reports after each step. The fixture hands the model a manual
 * clock, a fake workspace, a performance manager and a chosen random index, so a test changes one
 * input, advances the clock and reads the result. Time moves only through clock.advance, which
 * lets a test look just before a deadline and then right at it. Steps about mouse pass-through,
 * activation or the touch bar call attachWindow first, because a new model has no window.
 */
#include "notch/NotchModel.h"
#include "notch/Animation.h"
#include "notch/LiquidFormTracker.h"
#include "notch/NotchTouchBar.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "overlay/PerformanceManager.h"
#include "platform/Scheduler.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;
using notch::NotchModel;
using notch::NotchPage;
using Level = overlay::PerformanceManager::PerformanceLevel;

namespace {

// Member order matters here. The performance manager is constructed from the addresses of lowPower
// and clock, so both are declared before it. Destruction runs backwards: the window goes first,
// then the model it points to, then the fakes the model points to.
class NotchModelTest : public ::testing::Test {
  protected:
    NotchModelTest() : performance(&lowPower, &clock) {
        NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        environment.performanceManager = &performance;
        // Reads the field at call time, so a test can change nextRandomIndex before an expansion
        // and have that expansion use the new value.
        environment.randomIconIndex = [this] { return nextRandomIndex; };
        model = std::make_unique<NotchModel>(nullptr, environment);
        // No music: a view showing would otherwise change the song name and open the notch as a notification.
        model->appSettings()->setEnableAppleMusicIntegration(false);
    }

    // A window for the steps that need one (offscreen: the regions are only recorded).
    overlay::NotchWindow& attachWindow() {
        window =
            std::make_unique<overlay::NotchWindow>(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        return *window;
    }

    // Shared by the model and the performance manager, so one advance moves the timers of both.
    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    test::FakeLowPowerMode lowPower;
    overlay::PerformanceManager performance;
    int nextRandomIndex = 0;
    std::unique_ptr<NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
};

TEST_F(NotchModelTest, StartsCollapsedOnTheTerminalPage) {
    EXPECT_FALSE(model->isExpanded());
    EXPECT_FALSE(model->isHighlighted());
    EXPECT_FALSE(model->isAnimating());
    EXPECT_EQ(model->page(), NotchPage::terminal);
    EXPECT_EQ(model->currentRandomIcon(), QStringLiteral("apple.terminal"));
    EXPECT_EQ(model->displayResolutionFactors(), (notch::DisplayResolutionFactors{1, 1}));
    EXPECT_FALSE(model->renderId().isNull());
    EXPECT_EQ(model->notchWindow(), nullptr);
    EXPECT_EQ(model->previouslyActiveApp(), std::nullopt);
    EXPECT_FALSE(model->liquidFormTracker()->isTracking());
}

TEST_F(NotchModelTest, ExpandAndCollapseAnimateForAThirdOfASecondAndKeepThePage) {
    QSignalSpy expanded(model.get(), &NotchModel::isExpandedChanged);
    // The spring is sampled inside the signal handler, while the change is being made, so it shows
    // which animation carried the change.
    std::optional<platform::Spring> spring;
    QObject::connect(model.get(), &NotchModel::isExpandedChanged, [&] { spring = notch::currentAnimation(); });

    model->expand();
    EXPECT_TRUE(model->isExpanded());
    EXPECT_EQ(model->page(), NotchPage::terminal);
    EXPECT_EQ(spring, notch::expandSpring);
    EXPECT_TRUE(model->isAnimating());
    // 0.32 s is just short of the 0.33 s animation, and the next 0.02 s brings the total to 0.34 s
    // and ends it.
    clock.advance(0.32);
    EXPECT_TRUE(model->isAnimating());
    clock.advance(0.02);
    EXPECT_FALSE(model->isAnimating());

    // Expanding again re-runs every step: another 0.33 s of animation from now, and no change of state.
    clock.advance(1.0);
    model->expand(NotchPage::terminal);
    EXPECT_EQ(expanded.count(), 1);
    // The second expansion comes 0.2 s after the first. At the next check 0.4 s have passed since
    // the first, beyond its 0.33 s, but only 0.2 s since the second, so the model must still be
    // animating.
    clock.advance(0.2);
    model->expand(NotchPage::music);
    EXPECT_EQ(model->page(), NotchPage::music);
    clock.advance(0.2);
    EXPECT_TRUE(model->isAnimating()) << "the newer animation end replaces the pending one";
    clock.advance(0.2);
    EXPECT_FALSE(model->isAnimating());

    model->collapse(false, true);
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(model->isAnimating());
    EXPECT_EQ(model->page(), NotchPage::music);
    // Exactly 0.33 s is enough: a step due at the moment the clock reaches has run when advance
    // returns.
    clock.advance(0.33);
    EXPECT_FALSE(model->isAnimating());
    model->expand();
    EXPECT_EQ(model->page(), NotchPage::music) << "an expansion without a page reopens the last one";
    // The three changes are the first expansion, the collapse and this expansion. The two repeated
    // calls on an open notch added none.
    EXPECT_EQ(expanded.count(), 3);
}

TEST_F(NotchModelTest, HoverHighlightsAndTheMouseOutTimerClearsIt) {
    overlay::NotchWindow& window = attachWindow();
    EXPECT_TRUE(window.ignoresMouseEvents());
    std::optional<platform::Spring> spring;
    QObject::connect(model.get(), &NotchModel::isHighlightedChanged, [&] { spring = notch::currentAnimation(); });

    model->onMouseOver();
    EXPECT_TRUE(model->isHighlighted());
    EXPECT_EQ(spring, notch::hoverInSpring);
    EXPECT_FALSE(window.ignoresMouseEvents());

    // Leaving has two effects with different timing: the window ignores the mouse at once, while
    // the highlight waits for a 0.25 s timer. The check at 0.24 s is the last moment before it
    // would clear.
    model->onMouseOut();
    EXPECT_TRUE(window.ignoresMouseEvents()) << "clicks pass through at once";
    EXPECT_TRUE(model->isHighlighted());
    clock.advance(0.24);
    EXPECT_TRUE(model->isHighlighted());
    // Coming back within 0.25 s cancels the timer.
    model->onMouseOver();
    // Far beyond the end of the first timer, so a timer that had survived the return of the mouse
    // would have cleared the highlight by now.
    clock.advance(1.0);
    EXPECT_TRUE(model->isHighlighted());
    model->onMouseOut();
    clock.advance(0.25);
    EXPECT_FALSE(model->isHighlighted());
    EXPECT_EQ(spring, notch::hoverOutSpring);
    EXPECT_FALSE(model->isMouseOutTimerPending());
}

TEST_F(NotchModelTest, HoverDuringTheAnimationTakesTheMouseButDoesNotHighlight) {
    overlay::NotchWindow& window = attachWindow();
    // With true as the second argument the expansion schedules its own collapse. The clock has not
    // moved when the mouse arrives, so the expansion is still animating, and that is what holds
    // back the highlight.
    model->expand(std::nullopt, true);
    EXPECT_TRUE(model->isAutoCollapsePending());
    model->onMouseOver();
    EXPECT_FALSE(model->isHighlighted());
    EXPECT_FALSE(window.ignoresMouseEvents());
    EXPECT_FALSE(model->isAutoCollapsePending()) << "hovering keeps a notification open";
    // Outlasts the cancelled collapse and also ends the animation, so the next onMouseOver is free
    // to highlight.
    clock.advance(10);
    EXPECT_TRUE(model->isExpanded());

    // Leaving the expanded notch lets clicks through at once and clears the highlight later; it stays open.
    model->onMouseOver();
    EXPECT_TRUE(model->isHighlighted());
    model->onMouseOut();
    EXPECT_TRUE(window.ignoresMouseEvents());
    clock.advance(0.25);
    EXPECT_FALSE(model->isHighlighted());
    EXPECT_TRUE(model->isExpanded());
}

TEST_F(NotchModelTest, NotificationExpansionCollapsesItselfWithoutTakingTheFocus) {
    overlay::NotchWindow& window = attachWindow();
    // The cast holds because attachWindow built the window with a RecordingOverlaySurface. The
    // window owns the surface, so the pointer is good only as long as the window is.
    auto* surface = static_cast<platform::RecordingOverlaySurface*>(window.surface());
    // Both a frontmost and a remembered application are set, so there is a candidate for the focus
    // and the empty activation list checked below means something.
    workspace.front = test::application(QStringLiteral("Firefox"));
    model->setPreviouslyActiveApp(test::application(QStringLiteral("XTerm")));

    model->expand(NotchPage::nowPlayingNotification, true, 3.0, false);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_EQ(surface->activateCount, 0) << "a notification neither activates nor raises key";
    clock.advance(2.0);
    // A second notification replaces the pending collapse.
    model->expand(NotchPage::nowPlayingNotification, true, 3.0, false);
    // The first collapse was due at 3 s, the second at 2 + 3 = 5 s. This reaches 4.5 s, where only
    // the replaced timer would have fired; the next 0.5 s reaches 5 s and closes the notch.
    clock.advance(2.5);
    EXPECT_TRUE(model->isExpanded());
    clock.advance(0.5);
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(window.ignoresMouseEvents());
    clock.advance(1.0);
    EXPECT_TRUE(workspace.activated.isEmpty()) << "no focus is given back";

    // A plain expansion cancels a pending notification collapse and activates.
    model->expand(NotchPage::nowPlayingNotification, true, 3.0, false);
    model->expand(NotchPage::terminal);
    // One activation in total: the three notification expansions before added none.
    EXPECT_EQ(surface->activateCount, 1);
    clock.advance(5);
    EXPECT_TRUE(model->isExpanded());
}

TEST_F(NotchModelTest, RemembersTheFrontmostApplicationAndGivesTheFocusBack) {
    attachWindow();
    // The last argument decides whether the frontmost application is remembered. The fake
    // workspace has none yet, so nothing is stored.
    model->expand(NotchPage::terminal, false, 3.0, true);
    EXPECT_EQ(model->previouslyActiveApp(), std::nullopt) << "no frontmost application keeps the old value";
    workspace.front = test::application(QStringLiteral("XTerm"));
    model->expand(NotchPage::terminal, false, 3.0, true);
    EXPECT_EQ(model->previouslyActiveApp(), workspace.front);
    workspace.front = test::application(QStringLiteral("Firefox"), 2);
    // With false the stored application stays XTerm, although Firefox is now in front.
    model->expand(NotchPage::terminal, false, 3.0, false);
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));

    model->collapse(true, true);
    // The focus returns 0.1 s after the collapse, not with it: nothing at 0.09 s, one activation
    // once the last 0.01 s has passed.
    clock.advance(0.09);
    EXPECT_TRUE(workspace.activated.isEmpty());
    clock.advance(0.01);
    ASSERT_EQ(workspace.activated.size(), 1);
    EXPECT_EQ(workspace.activated.first().bundleIdentifier, QStringLiteral("XTerm"));
    EXPECT_TRUE(model->previouslyActiveApp().has_value()) << "not cleared";

    model->expand();
    model->collapse(false, true);
    clock.advance(1);
    // Still the single earlier activation, because this collapse passed false as its first
    // argument and so gave no focus back.
    EXPECT_EQ(workspace.activated.size(), 1);
}

TEST_F(NotchModelTest, RandomIconIsPickedAfterEveryExpansionFromTheList) {
    model->appSettings()->setNotchIcon(QStringLiteral("random"));
    // Neighbouring values differ, so the icon from the previous round never equals the one awaited
    // and the check at 0.74 s can tell old from new. 0 and 7 are also the first and last index of
    // the eight-entry list.
    for (int i : {5, 0, 7}) {
        nextRandomIndex = i;
        model->expand();
        // The pick happens 0.75 s after the expansion: the old icon still stands at 0.74 s, and
        // the new one is there 0.01 s later.
        clock.advance(0.74);
        EXPECT_NE(model->currentRandomIcon(), NotchModel::randomIconList().at(i));
        clock.advance(0.01);
        EXPECT_EQ(model->currentRandomIcon(), NotchModel::randomIconList().at(i));
        model->collapse(false, true);
    }
    // The order is part of the contract, since the random index addresses this list directly.
    EXPECT_EQ(NotchModel::randomIconList(), QStringList({"nyancat", "blinkingeye", "fireflame", "transflag", "lgbtflag",
                                                         "femboyflag", "lesbianflag", "ufo"}));
    model->appSettings()->setNotchIcon(QStringLiteral("ufo"));
    // The last round left the icon at ufo, index 7. Index 1 is blinkingeye, so a pick made in
    // spite of the fixed setting would show.
    nextRandomIndex = 1;
    model->expand();
    clock.advance(1);
    EXPECT_EQ(model->currentRandomIcon(), QStringLiteral("ufo")) << "unchanged without the random setting";
}

TEST_F(NotchModelTest, IdleMinimalAndLiquidTracking) {
    model->appSettings()->setExtremelyMinimalNotch(true);
    // Idle minimal needs the setting on and the notch neither highlighted nor expanded; the lines
    // below break each of the last two conditions in turn.
    EXPECT_TRUE(model->isIdleMinimal());
    model->setIsHighlighted(true);
    EXPECT_FALSE(model->isIdleMinimal());
    model->setIsHighlighted(false);
    model->expand();
    EXPECT_FALSE(model->isIdleMinimal());

    model->appSettings()->setEnableLiquidFormMode(true);
    EXPECT_FALSE(model->liquidFormTracker()->isTracking()) << "expanding does not start tracking";
    model->collapse(false, true);
    EXPECT_TRUE(model->liquidFormTracker()->isTracking());
    model->appSettings()->setEnableLiquidFormMode(false);
    // The test applies the changed setting explicitly with this call before it expects tracking to
    // have stopped.
    model->updateLiquidFormMode();
    EXPECT_FALSE(model->liquidFormTracker()->isTracking());
}

TEST_F(NotchModelTest, LowPowerRequestsFollowTheNotch) {
    lowPower.enabled = true;
    model->onMouseOver();
    model->onMouseOut();
    clock.advance(3);
    EXPECT_EQ(performance.currentLevel(), Level::normal) << "nothing without the setting";

    model->appSettings()->setEnableLowPowerThrottle(true);
    // The notch is already collapsed, yet this call still starts the 2 s wait for the minimal
    // level. The level is normal after 1.9 s and minimal after 2.1 s.
    model->collapse(false, true);
    clock.advance(1.9);
    EXPECT_EQ(performance.currentLevel(), Level::normal);
    clock.advance(0.2);
    EXPECT_EQ(performance.currentLevel(), Level::minimal);
    model->onMouseOver();
    EXPECT_EQ(performance.currentLevel(), Level::normal);
    model->onMouseOut();
    // Covers the 0.25 s mouse-out timer and then the 2 s wait for the minimal level.
    clock.advance(0.25 + 2.0);
    EXPECT_EQ(performance.currentLevel(), Level::minimal);
    model->expand();
    EXPECT_EQ(performance.currentLevel(), Level::normal);
    // Hovering within the 2 s after a collapse keeps normal.
    model->collapse(false, true);
    // Halfway through the 2 s wait. The hover has to drop the pending request, or the level would
    // be minimal after the next 5 s.
    clock.advance(1.0);
    model->onMouseOver();
    clock.advance(5);
    EXPECT_EQ(performance.currentLevel(), Level::normal);
}

TEST_F(NotchModelTest, ShadowAndIconColours) {
    settings::AppSettings& s = *model->appSettings();
    const std::pair<const char*, QColor> shadows[] = {
        {"accentColor", platform::accentColor()},
        {"dark", Qt::black},
        {"light", Qt::white},
        {"electricBlue", QColor::fromRgbF(0, 0.5f, 1)},
        {"neonGreen", QColor::fromRgbF(0, 1, 0)},
        {"hotPink", QColor::fromRgbF(1, 0.08f, 0.58f)},
        {"sunsetOrange", QColor::fromRgbF(1, 0.5f, 0)},
        {"deepPurple", QColor::fromRgbF(0.5f, 0, 0.8f)},
        {"crimsonRed", QColor::fromRgbF(0.86f, 0.08f, 0.24f)},
        {"goldenYellow", QColor::fromRgbF(1, 0.84f, 0)},
        {"cyanGlow", QColor::fromRgbF(0, 1, 1)},
        {"unknown", platform::accentColor()},
    };
    s.setNotchShadowRadius(18);
    s.setNotchShadowOpacity(0.4);
    // Radius and opacity are checked for every colour because they come from the settings
    // unchanged, whatever the key. An unknown key falls back to the accent colour.
    for (const auto& [key, colour] : shadows) {
        s.setNotchShadow(QString::fromUtf8(key));
        EXPECT_EQ(model->shadowColor(), colour) << key;
        EXPECT_EQ(model->shadowRadius(), 18) << key;
        EXPECT_DOUBLE_EQ(model->shadowOpacity(), 0.4) << key;
    }
    // Here the key overrides the numbers: the stored radius of 18 and opacity of 0.4 are still
    // set, but the model reports zero for both and a fully transparent colour.
    s.setNotchShadow(QStringLiteral("none"));
    EXPECT_EQ(model->shadowColor().alpha(), 0);
    EXPECT_EQ(model->shadowRadius(), 0);
    EXPECT_EQ(model->shadowOpacity(), 0);

    using platform::SystemColor;
    // The last two keys, teal and chartreuse, have no colour of their own here and yield green.
    const std::pair<const char*, QColor> icons[] = {
        {"green", platform::systemColor(SystemColor::green)}, {"indigo", platform::systemColor(SystemColor::indigo)},
        {"gray", platform::systemColor(SystemColor::gray)},   {"accentColor", platform::accentColor()},
        {"primary", *platform::systemColorNamed("primary")},  {"secondary", *platform::systemColorNamed("secondary")},
        {"teal", platform::systemColor(SystemColor::green)},  {"chartreuse", platform::systemColor(SystemColor::green)},
    };
    for (const auto& [key, colour] : icons) {
        s.setNotchIconColor(QString::fromUtf8(key));
        EXPECT_EQ(model->notchIconColor(), colour) << key;
    }
}

TEST_F(NotchModelTest, SettersNotifyOnlyOnChange) {
    QSignalSpy page(model.get(), &NotchModel::pageChanged);
    QSignalSpy suppress(model.get(), &NotchModel::suppressAutoCollapseChanged);
    // Terminal and false are already the current values, so neither setter may signal.
    model->setPage(NotchPage::terminal);
    model->setSuppressAutoCollapse(false);
    EXPECT_EQ(page.count(), 0);
    EXPECT_EQ(suppress.count(), 0);
    model->setPage(NotchPage::agent);
    model->setSuppressAutoCollapse(true);
    model->setSuppressAutoCollapse(true);
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(suppress.count(), 1);
}

TEST_F(NotchModelTest, AnalysisBubbleIsDismissedAfterFifteenSeconds) {
    model->setShowAnalysisBubbles(true);
    model->expand();
    clock.advance(10);
    model->collapse(false, true); // restarts the wait
    // Counted from the expansion this is 24.9 s, so a wait that had not been restarted would have
    // hidden the bubble at 15 s. Counted from the collapse it is 14.9 s, and 0.1 s more completes
    // the fifteen.
    clock.advance(14.9);
    EXPECT_TRUE(model->showAnalysisBubbles());
    clock.advance(0.1);
    EXPECT_FALSE(model->showAnalysisBubbles());
}

TEST_F(NotchModelTest, TouchBarOnlyOnTheExpandedTerminalPage) {
    overlay::NotchWindow& window = attachWindow();
    EXPECT_EQ(window.touchBar(), std::nullopt);
    model->expand(NotchPage::terminal);
    ASSERT_TRUE(window.touchBar().has_value());
    model->setPage(NotchPage::music);
    // The touch bar is refreshed explicitly after the page change, before the window is asked for
    // it again.
    model->updateTouchBar();
    EXPECT_EQ(window.touchBar(), std::nullopt);

    const auto bar = notch::makeTouchBar(true, NotchPage::terminal, {"one", "two", "three"}, 1);
    ASSERT_TRUE(bar);
    // Three tabs plus the add button. A tab button carries its index, 0 to 2 here, and the add
    // button carries -1 so that it cannot be mistaken for a tab.
    ASSERT_EQ(bar->size(), 4);
    EXPECT_EQ(bar->at(0), (overlay::TouchBarButton{"one", {}, {}, 0}));
    EXPECT_EQ(bar->at(1), (overlay::TouchBarButton{"two", "circle.fill", "Selected", 1}));
    EXPECT_EQ(bar->at(3), (overlay::TouchBarButton{{}, "plus", "Add new tab", -1}));
    EXPECT_EQ(notch::makeTouchBar(false, NotchPage::terminal, {"one"}, 0), std::nullopt);
}

} // namespace
