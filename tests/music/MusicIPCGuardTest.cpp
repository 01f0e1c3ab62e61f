// The breaker in front of the player, on a clock moved by hand.
#include "music/MusicIPCGuard.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

struct GuardRig {
    double now = 100;
    int reconnects = 0;
    MusicIPCGuard guard{[this] { return now; }, [this] { ++reconnects; }};
};

int openedLines(const test::LogCapture& log) {
    int n = 0;
    for (const QString& text : log.texts(QStringLiteral("Pellwick.Orvanta.NowPlaying")))
        n += text.contains(QLatin1String("Music IPC circuit breaker OPENED")) ? 1 : 0;
    return n;
}

TEST(MusicIPCGuard, TwoTimeoutsInARowOpenItOnceAndTheCooldownOnlyDecidesWhetherCallsPass) {
    test::LogCapture log;
    GuardRig rig;
    // One time-out after a success leaves it closed; a success resets the count.
    rig.guard.recordTimeout();
    EXPECT_FALSE(rig.guard.isOpen());
    EXPECT_TRUE(rig.guard.shouldAllowCall());
    rig.guard.recordSuccess();
    rig.guard.recordTimeout();
    EXPECT_FALSE(rig.guard.isOpen());
    EXPECT_EQ(rig.reconnects, 0);

    // The second in a row opens it: one log line with the count 2, one reconnection.
    rig.guard.recordTimeout();
    EXPECT_TRUE(rig.guard.isOpen());
    EXPECT_EQ(rig.reconnects, 1);
    ASSERT_EQ(openedLines(log), 1);
    EXPECT_TRUE(log.contains(
        QStringLiteral("Music IPC circuit breaker OPENED after 2 consecutive timeouts — reconnecting to MPD")));

    rig.now += 14.9;
    EXPECT_FALSE(rig.guard.shouldAllowCall());
    rig.now += 0.1;
    EXPECT_TRUE(rig.guard.shouldAllowCall());
    EXPECT_TRUE(rig.guard.isOpen());

    // A third time-out while open: counted, no log line, no reconnection, no new cool-down.
    rig.guard.recordTimeout();
    EXPECT_EQ(rig.guard.consecutiveTimeouts(), 3);
    EXPECT_EQ(openedLines(log), 1);
    EXPECT_EQ(rig.reconnects, 1);
    EXPECT_TRUE(rig.guard.shouldAllowCall());

    // Only a success closes it.
    rig.now += 1000;
    EXPECT_TRUE(rig.guard.isOpen());
    rig.guard.recordSuccess();
    EXPECT_FALSE(rig.guard.isOpen());
    EXPECT_EQ(rig.guard.consecutiveTimeouts(), 0);
    // And the next single time-out leaves it closed again.
    rig.guard.recordTimeout();
    EXPECT_FALSE(rig.guard.isOpen());
}

} // namespace
} // namespace orvanta::music
