/*
 * Drives a performance manager with a hand-turned clock and a fake low-power switch, so delays and
 * queued work run only when a test advances them. Requests pass through the low-power check to a
 * level, which sets the throttle intensity at once and the real quality of the running thread on a
 * later turn.
 */
#include "overlay/PerformanceManager.h"
#include "platform/Scheduler.h"
#include "platform/ThreadPriority.h"
#include "support/AppFakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace orvanta;
using overlay::PerformanceManager;
using Level = PerformanceManager::PerformanceLevel;

namespace {
class PerformanceManagerTest : public ::testing::Test {
  protected:
    // The thread's quality outlives the fixture, so it is put back here; otherwise a test that
    // ends throttled would slow those after it.
    ~PerformanceManagerTest() override { platform::setCurrentThreadQuality(platform::ThreadQuality::userInteractive); }
    platform::ManualScheduler clock;
    test::FakeLowPowerMode lowPower;
    // Declared last because it takes pointers to the clock and the switch: they are built before
    // it and destroyed after it.
    PerformanceManager manager{&lowPower, &clock};
};

TEST_F(PerformanceManagerTest, OutsideLowPowerModeOnlyNormalApplies) {
    EXPECT_FALSE(overlay::OSVersionCheck::shouldDisablePerformanceManager()) << "Linux behaves as macOS 14";
    manager.setPerformanceLevel(Level::minimal, 0);
    EXPECT_EQ(manager.currentLevel(), Level::normal);
    EXPECT_FALSE(manager.isThrottling());

    // A pending delayed request is cancelled by any later one, even one that applies nothing.
    lowPower.enabled = true;
    manager.setPerformanceLevel(Level::minimal, 2.0);
    EXPECT_TRUE(manager.hasPendingLevelChange());
    lowPower.enabled = false;
    manager.setPerformanceLevel(Level::throttled, 0);
    EXPECT_FALSE(manager.hasPendingLevelChange());
    // Five seconds run past the 2.0 delay, so a surviving request would show up as minimal.
    clock.advance(5);
    EXPECT_EQ(manager.currentLevel(), Level::normal);
}

TEST_F(PerformanceManagerTest, LevelsThrottleTheMainThread) {
    lowPower.enabled = true;
    QSignalSpy changes(&manager, &PerformanceManager::currentLevelChanged);
    manager.setPerformanceLevel(Level::throttled, 0);
    EXPECT_TRUE(manager.isThrottling());
    EXPECT_DOUBLE_EQ(manager.throttleIntensity(), 0.3);
    // The level is already set, but the thread's quality follows only once the queued work runs.
    clock.runPending();
    EXPECT_EQ(platform::currentThreadQuality(), platform::ThreadQuality::utility);

    manager.setPerformanceLevel(Level::minimal, 2.0);
    // 1.99 stops just short of the 2.0 delay and the next 0.01 completes it.
    clock.advance(1.99);
    EXPECT_EQ(manager.currentLevel(), Level::throttled);
    clock.advance(0.01);
    EXPECT_EQ(manager.currentLevel(), Level::minimal);
    EXPECT_DOUBLE_EQ(manager.throttleIntensity(), 0.7);
    clock.runPending();
    EXPECT_EQ(platform::currentThreadQuality(), platform::ThreadQuality::background);

    // The same level again changes nothing.
    manager.setPerformanceLevel(Level::minimal, 0);
    // Two changes: normal to throttled, then throttled to minimal.
    EXPECT_EQ(changes.count(), 2);

    // Outside low-power mode a request for normal still restores everything.
    lowPower.enabled = false;
    manager.setPerformanceLevel(Level::normal, 0);
    EXPECT_FALSE(manager.isThrottling());
    clock.runPending();
    EXPECT_EQ(platform::currentThreadQuality(), platform::ThreadQuality::userInteractive);
}

TEST_F(PerformanceManagerTest, ADelayedLevelIsNotRecheckedAgainstLowPowerMode) {
    lowPower.enabled = true;
    manager.setPerformanceLevel(Level::minimal, 2.0);
    lowPower.enabled = false;
    // The mode was on when the request was made, which is what counts.
    clock.advance(2.0);
    EXPECT_EQ(manager.currentLevel(), Level::minimal);
}

TEST_F(PerformanceManagerTest, PowerStateChangesApplyOnTheNextTurn) {
    lowPower.enabled = true;
    manager.powerStateChanged();
    // The report only queues the change, so the old level still holds.
    EXPECT_EQ(manager.currentLevel(), Level::normal);
    clock.runPending();
    EXPECT_EQ(manager.currentLevel(), Level::minimal);
    lowPower.enabled = false;
    manager.powerStateChanged();
    clock.runPending();
    EXPECT_EQ(manager.currentLevel(), Level::normal);
}

} // namespace
