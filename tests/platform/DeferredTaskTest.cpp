/*
 * Checks a one-shot delayed task driven by the Qt event loop. Work runs once and not inside
 * schedule(), a newer request replaces the pending one, and cancelling or destroying the task
 * drops it. Since nothing runs until the event loop turns, the tests wait with qWaitFor, and a
 * separate marker task gives unwanted runs time to show.
 */
#include "platform/DeferredTask.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace orvanta::platform;

namespace {
constexpr int deadlineMs = 10000;

// Runs the event loop until a marker task scheduled after `seconds` has run: anything due earlier has
// had its chance.
void letTimePass(double seconds) {
    // A task of its own, so that waiting does not replace what the tested task has pending.
    DeferredTask marker;
    bool done = false;
    marker.schedule(seconds, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, deadlineMs));
}
} // namespace

TEST(DeferredTask, RunsOnceAfterTheDelay) {
    DeferredTask task;
    int runs = 0;
    task.schedule(0.02, [&] { ++runs; });
    EXPECT_TRUE(task.isPending());
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, deadlineMs));
    EXPECT_FALSE(task.isPending());
    letTimePass(0.05);
    EXPECT_EQ(runs, 1);
}

TEST(DeferredTask, ZeroDelayWaitsForTheNextTurnOfTheEventLoop) {
    DeferredTask task;
    bool ran = false;
    // A delay below zero is expected to act like zero: later, not inside the call.
    task.schedule(-1.0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, deadlineMs));
}

TEST(DeferredTask, ANewerRequestReplacesThePendingOne) {
    DeferredTask task;
    QStringList ran;
    // Due before its successor, so it would show up in the list if it were not replaced.
    task.schedule(0.0, [&] { ran << "first"; });
    task.schedule(0.03, [&] { ran << "second"; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, deadlineMs));
    letTimePass(0.05);
    EXPECT_EQ(ran, QStringList{"second"});
}

TEST(DeferredTask, CancelledOrDestroyedWorkNeverRuns) {
    int runs = 0;
    DeferredTask cancelled;
    cancelled.schedule(0.0, [&] { ++runs; });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isPending());

    auto owner = std::make_unique<QObject>();
    auto* owned = new DeferredTask(owner.get());
    owned->schedule(0.0, [&] { ++runs; });
    // Deleting the parent deletes the child task together with its pending work.
    owner.reset();

    letTimePass(0.03);
    EXPECT_EQ(runs, 0);
}

TEST(DeferredTask, WorkMayScheduleItsSuccessor) {
    DeferredTask task;
    int runs = 0;
    bool pendingWhileRunning = true;
    std::function<void()> step = [&] {
        // The pending state has to be cleared before the work runs, so that a schedule() made
        // inside it counts as new.
        pendingWhileRunning = task.isPending();
        if (++runs < 3)
            task.schedule(0.0, step);
    };
    task.schedule(0.0, step);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, deadlineMs));
    EXPECT_FALSE(pendingWhileRunning);
    letTimePass(0.02);
    EXPECT_EQ(runs, 3);
}

TEST(DeferredTask, WorkMayDestroyItsOwner) {
    auto* owner = new QObject;
    auto* task = new DeferredTask(owner);
    auto captured = std::make_shared<QString>(QStringLiteral("still here"));
    QString seen;
    task->schedule(0.0, [owner, captured, &seen] {
        delete owner;
        seen = *captured; // the work's own captures outlive the task that held them
    });
    // The work now holds the last reference to the string.
    captured.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, deadlineMs));
    EXPECT_EQ(seen, QStringLiteral("still here"));
}
