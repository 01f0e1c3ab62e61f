/*
 * Checks the gate that keeps start-up work back until the first frame is shown or a limit passes.
 * The hold is static state shared by these tests, so a test that calls hold() must see it released
 * before it ends; the first one relies on no hold being active.
 */
#include "platform/FirstFrame.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using orvanta::platform::FirstFrame;

TEST(FirstFrame, WithoutAHoldWorkRunsAtOnce) {
    ASSERT_FALSE(FirstFrame::isHolding());
    QObject context;
    int runs = 0;
    FirstFrame::after(&context, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(FirstFrame, HeldWorkWaitsForTheFirstFrameAndRunsInOrder) {
    // Far above the limit in the last test, so that shown() and not the limit releases the work.
    FirstFrame::hold(60);
    QObject context;
    auto gone = std::make_unique<QObject>();
    QStringList ran;
    FirstFrame::after(&context, [&] { ran << QStringLiteral("shell"); });
    // Queued between two others, to show that dropping it leaves their order intact.
    FirstFrame::after(gone.get(), [&] { ran << QStringLiteral("of a widget since gone"); });
    FirstFrame::after(&context, [&] { ran << QStringLiteral("probe"); });
    gone.reset();
    QTest::qWait(50);
    EXPECT_TRUE(ran.isEmpty()) << "nothing before the first frame";

    FirstFrame::shown();
    EXPECT_FALSE(FirstFrame::isHolding());
    EXPECT_TRUE(ran.isEmpty()) << "the frame's own turn ends first";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 5000));
    EXPECT_EQ(ran, (QStringList{QStringLiteral("shell"), QStringLiteral("probe")}));

    // Once the frame is up, work runs at once; a second frame changes nothing.
    FirstFrame::after(&context, [&] { ran << QStringLiteral("late"); });
    EXPECT_EQ(ran.last(), QStringLiteral("late"));
    FirstFrame::shown();
    QTest::qWait(20);
    // Shell, probe and late: the second shown() repeats none of them.
    EXPECT_EQ(ran.size(), 3);
}

TEST(FirstFrame, AFrameThatNeverComesReleasesTheWorkAfterTheLimit) {
    FirstFrame::hold(0.05);
    QObject context;
    bool ran = false;
    FirstFrame::after(&context, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 5000));
    EXPECT_FALSE(FirstFrame::isHolding());
}
