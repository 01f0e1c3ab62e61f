/*
 * Drives a LiquidFormTracker by calling tick() directly and checks each stage of its work. The
 * pointer's place relative to the notch gives targets, and damped springs carry the current values
 * towards them in steps of 1/60 s. The sensitivity, read from the environment at a tick, decides
 * the spring constants and how far the pointer reaches. Static functions are checked with plain
 * numbers, and the stateful behaviour through a rig whose fields the tests change between ticks.
 */
#include "notch/LiquidFormTracker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta::notch;

namespace {

// The expected coordinates below rest on these two values: the notch covers x from 650 to 950 and
// y from 0 to 38, so its half width is 150.
const QRectF screen(0, 0, 1600, 900);
const QSizeF collapsed(300, 38);

// A tracker over a pointer, screen and window the test controls.
struct TrackerRig {
    // Starts 462 points below the notch, beyond even the largest reach of 180, so a tick with the
    // default rig deforms nothing.
    QPointF pointer{800, 500};
    std::optional<QRectF> primary = screen;
    bool window = true;
    QSizeF size = collapsed;
    double sensitivity = 0.8;

    std::unique_ptr<LiquidFormTracker> make() {
        // The callbacks capture this, so a change to a rig field is seen the next time the tracker
        // asks. The rig must therefore outlive the tracker and stay at its address; the tests
        // declare it first, so it is destroyed last.
        LiquidFormEnvironment e;
        e.pointer = [this] { return pointer; };
        e.primaryScreen = [this] { return primary; };
        e.hasWindow = [this] { return window; };
        e.notchSize = [this] { return size; };
        e.sensitivitySetting = [this] { return sensitivity; };
        return std::make_unique<LiquidFormTracker>(e, nullptr);
    }
};

} // namespace

TEST(LiquidFormTracker, PhysicsConstantsFollowTheSensitivity) {
    TrackerRig rig;
    auto tracker = rig.make();
    struct Case {
        double sensitivity, stiffness, damping, reach, frequency, amplitude;
    };
    // The rows fit straight lines in the sensitivity s, clamped to 0..1: stiffness 8 + 42s,
    // damping 8 - 4.5s, reach 100 + 80s, frequency 4 + 5s and amplitude 0.4s. At 0.8 the damping
    // is 8 - 3.6 = 4.4.
    const Case cases[] = {
        {0.8, 41.6, 4.4, 164, 8, 0.32}, // a new tracker
        {0, 8, 8, 100, 4, 0},           {1, 50, 3.5, 180, 9, 0.4},
        {1.7, 50, 3.5, 180, 9, 0.4}, // clamped for the physics…
        {-0.5, 8, 8, 100, 4, 0},
    };
    for (const Case& c : cases) {
        // The 0.8 row has to stay first and skip the setter, because it checks the values a
        // tracker has before anything sets its sensitivity.
        if (c.sensitivity != 0.8)
            tracker->setSensitivity(c.sensitivity);
        EXPECT_NEAR(tracker->springStiffness(), c.stiffness, 1e-9) << c.sensitivity;
        EXPECT_NEAR(tracker->damping(), c.damping, 1e-9);
        EXPECT_NEAR(tracker->maxDeformDistance(), c.reach, 1e-9);
        EXPECT_NEAR(tracker->wobbleFrequency(), c.frequency, 1e-9);
        EXPECT_NEAR(tracker->wobbleAmplitude(), c.amplitude, 1e-9);
        EXPECT_EQ(tracker->sensitivity(), c.sensitivity) << "…but kept as given for the outline";
    }
}

TEST(LiquidFormTracker, TargetsFromThePointer) {
    // The notch: 300 × 38 centred at x = 800, hanging from the top; reach 100.
    struct Case {
        const char* name;
        QPointF pointer;
        double amount;
        std::optional<double> deformX;
    };
    // The amount is (1 - d / reach)³, with d the distance to the notch's rectangle and 0 inside
    // it. At (800, 88), d is 88 - 38 = 50, which gives 0.5³ = 0.125. deformX is the offset from
    // the centre over the half width, clamped to -1..1: 75 / 150 = 0.5, while 200 / 150 becomes 1.
    const Case cases[] = {
        {"inside, centre", {800, 20}, 1, 0},
        {"inside, towards the right", {875, 20}, 1, 0.5},
        {"bottom centre", {800, 38}, 1, 0},
        {"below the centre, half the reach", {800, 88}, 0.125, 0},
        {"exactly at the reach below", {800, 138}, 0, std::nullopt},
        {"just inside the reach", {800, 137}, std::pow(0.01, 3), 0},
        {"right of the notch within reach", {1000, 20}, 0.125, 1},
        {"exactly at the reach beside", {1050, 20}, 0, std::nullopt},
        {"left of the notch, diagonal", {620, 68}, std::pow(1 - std::hypot(30, 30) / 100, 3), -1},
        {"far away", {100, 800}, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const LiquidTargets t = LiquidFormTracker::targetsFromPointer(c.pointer, screen, collapsed, 100);
        EXPECT_NEAR(t.amount, c.amount, 1e-12) << c.name;
        // Presence is checked apart from the value, because no deformX is not the same as 0, which
        // means the centre.
        EXPECT_EQ(t.deformX.has_value(), c.deformX.has_value()) << c.name;
        if (t.deformX && c.deformX) {
            EXPECT_NEAR(*t.deformX, *c.deformX, 1e-12) << c.name;
        }
    }
    // A notch of 2 pt or less takes dx itself, clamped.
    EXPECT_EQ(LiquidFormTracker::targetsFromPointer({800.5, 10}, screen, {2, 38}, 100).deformX, 0.5);
    EXPECT_EQ(LiquidFormTracker::targetsFromPointer({805, 10}, screen, {1, 38}, 100).deformX, 1);
}

TEST(LiquidFormTracker, SpringsSnapOnlyWhenCloseAndSlow) {
    // A step from far away moves by the semi-implicit rule.
    double x = 0, v = 0;
    // The speed is updated first and the new speed then moves the position: v = 50 · 1 / 60 and x
    // = v / 60. With the old speed, x would still be 0 after this step.
    LiquidFormTracker::springStep(x, v, 1, 50, 3.5, 1.0 / 60);
    EXPECT_NEAR(v, 50.0 / 60, 1e-12);
    EXPECT_NEAR(x, 50.0 / 3600, 1e-12);
    // Close and slow: snapped.
    x = 0.9995, v = 0.0001;
    LiquidFormTracker::springStep(x, v, 1, 50, 3.5, 1.0 / 60);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(v, 0);
    // Close but fast: not snapped.
    x = 0.9995, v = 0.5;
    // The gap is the same 0.0005 as before, but the speed carries x past the target to about
    // 1.007. Snapping on closeness alone would stop an oscillation as it crosses its target.
    LiquidFormTracker::springStep(x, v, 1, 50, 3.5, 1.0 / 60);
    EXPECT_NE(x, 1);
    EXPECT_NE(v, 0);

    // Releasing from 1 to 0: no overshoot at s = 0, an oscillation at s = 1.
    for (double s : {0.0, 1.0}) {
        // Critical damping is 2·√stiffness. At s = 0 that is about 5.7, below the damping of 8, so
        // the value creeps down to 0. At s = 1 it is about 14.1, far above 3.5, so the value
        // swings below 0.
        TrackerRig rig;
        auto tracker = rig.make();
        rig.sensitivity = s;
        rig.pointer = {860, 20};
        // These 600 ticks stand for ten seconds, long enough for the slow spring at s = 0 to
        // arrive as well.
        for (int i = 0; i < 600; ++i)
            tracker->tick();
        EXPECT_NEAR(tracker->deformAmount(), 1, 1e-3);
        rig.pointer = {100, 800};
        double lowest = 1;
        for (int i = 0; i < 1200; ++i) {
            tracker->tick();
            lowest = std::min(lowest, tracker->deformAmount());
        }
        if (s == 0) {
            EXPECT_GE(lowest, 0) << "critically damped or slower";
        } else {
            EXPECT_LT(lowest, -0.05) << "underdamped";
        }
        // Exact equality relies on the snap in springStep(); a damped spring alone would only come
        // ever closer to 0.
        EXPECT_EQ(tracker->deformAmount(), 0) << "settled exactly";
        // The pointer was last in reach at x = 860, and 60 / 150 = 0.4.
        EXPECT_DOUBLE_EQ(tracker->targetDeformX(), 0.4) << "the position target stays where the pointer left";
    }
}

TEST(LiquidFormTracker, StartStopAndResume) {
    TrackerRig rig;
    auto tracker = rig.make();
    EXPECT_FALSE(tracker->isTracking());
    tracker->startTracking();
    tracker->startTracking();
    EXPECT_TRUE(tracker->isTracking());
    EXPECT_TRUE(tracker->isTimerActive());

    // The notch's right edge still counts as inside, so both targets are 1. Each tick adds a fixed
    // 1/60 s however long it really takes, so 30 of them make 0.5 s.
    rig.pointer = {950, 20};
    for (int i = 0; i < 30; ++i)
        tracker->tick();
    EXPECT_NEAR(tracker->elapsedTime(), 0.5, 1e-9);
    EXPECT_EQ(tracker->targetDeformAmount(), 1);
    EXPECT_EQ(tracker->targetDeformX(), 1);
    // Taken while the springs are still moving, so a stop that reset or settled them would show in
    // the comparisons below.
    const LiquidShapeValues frozen = tracker->shapeValues();
    const double velocity = tracker->velocityAmount();

    tracker->stopTracking();
    EXPECT_FALSE(tracker->isTracking());
    EXPECT_FALSE(tracker->isTimerActive());
    EXPECT_EQ(tracker->targetDeformAmount(), 0);
    // Stopping recentres the position target, unlike a pointer that leaves the reach, which keeps
    // it.
    EXPECT_EQ(tracker->targetDeformX(), 0);
    EXPECT_EQ(tracker->shapeValues(), frozen) << "the values stay where they were";
    EXPECT_EQ(tracker->velocityAmount(), velocity);

    tracker->startTracking();
    EXPECT_EQ(tracker->elapsedTime(), 0);
    tracker->tick();
    EXPECT_NEAR(tracker->elapsedTime(), 1.0 / 60, 1e-12);
    EXPECT_NE(tracker->deformAmount(), frozen.deformAmount) << "the springs resume from the frozen values";

    // Stopping while stopped still clears the targets.
    tracker->stopTracking();
    tracker->stopTracking();
    EXPECT_EQ(tracker->targetDeformAmount(), 0);
}

TEST(LiquidFormTracker, NoWindowOrScreenFadesTheBumpAndLeavesThePointerSpeed) {
    TrackerRig rig;
    auto tracker = rig.make();
    rig.pointer = {800, 20};
    tracker->tick();
    EXPECT_EQ(tracker->targetDeformAmount(), 1);
    EXPECT_EQ(tracker->prevMouseX(), 800);
    // The previous x starts at 0, so the first tick sees a jump of 800 points in 1/60 s.
    EXPECT_NEAR(tracker->mouseVelocityX(), 800 * 60, 1e-9) << "the first tick reports a large speed";

    rig.window = false;
    // The pointer moves while there is no window; a previous x still at 800 shows that such a tick
    // does not record it.
    rig.pointer = {900, 20};
    tracker->tick();
    EXPECT_EQ(tracker->targetDeformAmount(), 0);
    EXPECT_EQ(tracker->prevMouseX(), 800);

    // The window returns before the screen goes, so the missing screen alone must keep the target
    // at 0.
    rig.window = true;
    rig.primary.reset();
    tracker->tick();
    EXPECT_EQ(tracker->targetDeformAmount(), 0);
    EXPECT_EQ(tracker->prevMouseX(), 800);
}

TEST(LiquidFormTracker, SensitivitySettingTakesEffectAtTheNextTick) {
    TrackerRig rig;
    rig.sensitivity = 0.2;
    auto tracker = rig.make();
    // The setting is already 0.2, but creating the tracker does not apply it.
    EXPECT_EQ(tracker->sensitivity(), 0.8);
    tracker->tick();
    EXPECT_EQ(tracker->sensitivity(), 0.2);
    EXPECT_NEAR(tracker->springStiffness(), 8 + 42 * 0.2, 1e-12);
    EXPECT_NEAR(tracker->maxDeformDistance(), 116, 1e-12);
}

TEST(LiquidFormTracker, WobbleGrowsWithPointerSpeedAndVanishesWithTheDeformation) {
    const double t = 1.0 / 32; // a quarter period at 8 Hz: sin = 1
    // The speed factor is 0.3 + 0.7 · min(|speed| / 1000, 1), so a still pointer keeps 0.3 and 500
    // gives 0.3 + 0.35 = 0.65. The sign of the speed does not matter. The second argument is the
    // deformation, and at 0 it cancels the wobble at any speed.
    EXPECT_NEAR(LiquidFormTracker::wobble(0, 1, 0.32, 8, t), 0.3 * 0.32, 1e-12);
    EXPECT_NEAR(LiquidFormTracker::wobble(500, 1, 0.32, 8, t), 0.65 * 0.32, 1e-12);
    EXPECT_NEAR(LiquidFormTracker::wobble(-5000, 1, 0.32, 8, t), 0.32, 1e-12) << "saturates at 1000 pt/s";
    EXPECT_EQ(LiquidFormTracker::wobble(5000, 0, 0.32, 8, t), 0);
}
