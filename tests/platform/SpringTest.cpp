/*
 * Checks a spring's motion from 0 to 1 against its differential equation, its overshoot and its
 * settling time, and then how an animation maps that motion onto real values. The animation tests
 * take their expected numbers from the spring's own value() and settlingDuration(), so they show
 * only that the two agree; the earlier tests establish that the spring itself is right. Apart from
 * one run on the event loop, time is set by hand, which keeps the results independent of the
 * machine's speed.
 */
#include "platform/Spring.h"

#include <QRect>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta::platform;

namespace {

// The velocity is in whole distances per second, since the motion runs from 0 to 1: 4.0 would
// cover the full distance in a quarter of a second.
struct SpringCase {
    Spring spring;
    double initialVelocity;
};

// Under-damped, critical and over-damped springs, at rest and moving at the start (also backwards).
const SpringCase springCases[] = {
    {{0.33, 1.0}, 0.0}, {{0.33, 0.7}, 0.0}, {{0.25, 1.0}, 0.0}, {{0.3, 1.0}, 4.0},    {{0.5, 0.3}, 0.0},
    {{0.5, 0.3}, -3.0}, {{0.4, 1.6}, 0.0},  {{0.4, 1.6}, 6.0},  {{0.55, 0.825}, 2.0},
};

std::string describe(const SpringCase& c) {
    return "response " + std::to_string(c.spring.response) + " damping " + std::to_string(c.spring.dampingFraction) +
           " v0 " + std::to_string(c.initialVelocity);
}

} // namespace

TEST(Spring, MotionSolvesTheSpringEquation) {
    // x'' = ω² (1 - x) - 2ζω x', x(0) = 0, x'(0) = v0, checked with finite differences.
    const double h = 1e-5;
    for (const auto& c : springCases) {
        const Spring& s = c.spring;
        const double w = s.angularFrequency(), z = s.dampingFraction, v0 = c.initialVelocity;
        EXPECT_NEAR(w, 2 * M_PI / s.response, 1e-12);
        EXPECT_DOUBLE_EQ(s.value(0, v0), 0.0) << describe(c);
        // A one-sided difference, as time starts at 0. Its error is about h/2 times the initial
        // acceleration ω² - 2ζωv0, hence a tolerance with a part for ω² and a part for v0.
        EXPECT_NEAR((s.value(h, v0) - s.value(0, v0)) / h, v0, 1e-3 * (1 + std::abs(v0)) + w * w * h) << describe(c);
        for (double t = 0.01; t < 1.0; t += 0.037) {
            const double x = s.value(t, v0);
            const double v = (s.value(t + h, v0) - s.value(t - h, v0)) / (2 * h);
            // Dividing by h² = 1e-10 magnifies rounding errors of about 1e-16 to about 1e-6, so a
            // much smaller h would drown the result in noise.
            const double a = (s.value(t + h, v0) - 2 * x + s.value(t - h, v0)) / (h * h);
            EXPECT_NEAR(s.velocity(t, v0), v, 1e-4 * w) << describe(c) << " t " << t;
            EXPECT_NEAR(a, w * w * (1 - x) - 2 * z * w * v, 1e-2 * w * w) << describe(c) << " t " << t;
        }
        // The slowest case, {0.5, 0.3}, decays with ζω ≈ 3.8 per second, which leaves about e^-38
        // after ten seconds.
        EXPECT_NEAR(s.value(10.0, v0), 1.0, 1e-9) << describe(c);
    }
}

TEST(Spring, DampingDecidesTheOvershoot) {
    // Starts from rest and samples every 0.1 ms. The curve is flat around its peak, so the sampled
    // maximum is close enough for the 1e-4 tolerance below.
    const auto peak = [](const Spring& s) {
        double best = 0;
        for (double t = 0; t < 3; t += 1e-4)
            best = std::max(best, s.value(t));
        return best;
    };
    // Under-damped overshoot is e^{-πζ/√(1-ζ²)}: 4.6 % at ζ = 0.7.
    EXPECT_NEAR(peak({0.33, 0.7}), 1.0 + std::exp(-M_PI * 0.7 / std::sqrt(1 - 0.49)), 1e-4);
    EXPECT_LE(peak({0.33, 1.0}), 1.0);
    EXPECT_LE(peak({0.33, 1.5}), 1.0);
    // Critical damping is the fastest approach without overshoot.
    EXPECT_GT(Spring({0.33, 1.0}).value(0.1), Spring({0.33, 1.5}).value(0.1));
}

TEST(Spring, SettlingDurationIsWhenItStaysNearTheTarget) {
    for (const auto& c : springCases) {
        const double settle = c.spring.settlingDuration(c.initialVelocity);
        EXPECT_GT(settle, 0.0) << describe(c);
        EXPECT_LT(settle, 5.0) << describe(c);
        for (double t = settle; t < settle + 3.0; t += 1e-3)
            ASSERT_LT(std::abs(1.0 - c.spring.value(t, c.initialVelocity)), Spring::settlingEpsilon)
                << describe(c) << " t " << t;
        // The loop above would also pass for a duration that is far too long. Here some sample in
        // the last 3 ms before it must still be outside the tolerance, which bounds the excess.
        bool outsideJustBefore = false;
        for (double t = settle - 3e-3; t < settle; t += 1e-4)
            outsideJustBefore |= std::abs(1.0 - c.spring.value(t, c.initialVelocity)) >= Spring::settlingEpsilon;
        EXPECT_TRUE(outsideJustBefore) << describe(c) << " settles later than it says";
    }
    // The critically damped notch spring: (1 + ωt) e^{-ωt} = 0.001 at ωt ≈ 9.2335.
    EXPECT_NEAR(Spring({0.33, 1.0}).settlingDuration(), 9.2335 / (2 * M_PI / 0.33), 2e-3);
}

TEST(Spring, DegenerateSprings) {
    // A zero response has no finite angular frequency, as 2π / response divides by zero. Such a
    // spring is still at 0 at time zero and on the target at any later time.
    const Spring instant{0.0, 1.0};
    EXPECT_EQ(instant.value(0.0), 0.0);
    EXPECT_EQ(instant.value(1e-6), 1.0);
    EXPECT_EQ(instant.settlingDuration(), 0.0);
    // Without damping it never settles; the duration is capped.
    EXPECT_EQ(Spring({0.3, 0.0}).settlingDuration(), 60.0);
}

TEST(Spring, EaseCurvesAreTheStandardBeziers) {
    // Ease-in and ease-out mirror each other, which the numbers show: 0.0935 = 1 - 0.9065 and
    // 0.3154 = 1 - 0.6846. Ease-in-out mirrors itself, so it passes through 0.5 halfway.
    const struct {
        QEasingCurve curve;
        double at25, at50, at75;
    } cases[] = {
        {easeInOutCurve(), 0.1292, 0.5, 0.8708},
        {easeInCurve(), 0.0935, 0.3154, 0.6219},
        {easeOutCurve(), 0.3781, 0.6846, 0.9065},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.curve.valueForProgress(0.0), 0.0, 1e-9);
        EXPECT_NEAR(c.curve.valueForProgress(0.25), c.at25, 2e-3);
        EXPECT_NEAR(c.curve.valueForProgress(0.5), c.at50, 2e-3);
        EXPECT_NEAR(c.curve.valueForProgress(0.75), c.at75, 2e-3);
        EXPECT_NEAR(c.curve.valueForProgress(1.0), 1.0, 1e-9);
    }
}

TEST(SpringAnimation, LastsTheSettlingTimeAndFollowsTheSpring) {
    const Spring spring{0.33, 0.7};
    QObject target;
    target.setProperty("level", 10.0);
    SpringAnimation animation(&target, "level", spring);
    EXPECT_EQ(animation.duration(), int(std::ceil(spring.settlingDuration() * 1000)));
    animation.setEndValue(110.0);
    animation.start();
    // Pausing keeps the run active while its clock stands still, so the property moves only
    // through setCurrentTime.
    animation.pause();
    for (int ms : {0, 40, 120, 170, 250}) {
        animation.setCurrentTime(ms);
        EXPECT_NEAR(target.property("level").toDouble(), 10.0 + 100.0 * spring.value(ms / 1000.0), 1e-6) << ms;
    }
    // Past the target while overshooting, then exactly on it at the end.
    double highest = 0;
    for (int ms = 0; ms < animation.duration(); ms += 5) {
        animation.setCurrentTime(ms);
        highest = std::max(highest, target.property("level").toDouble());
    }
    // The 4.6 % overshoot on a distance of 100 peaks near 114.6, and steps of 5 ms come close
    // enough to it to pass 114.
    EXPECT_GT(highest, 114.0);
    animation.setCurrentTime(animation.duration());
    // The spring itself may still be off by almost settlingEpsilon here, so exact equality shows
    // that the last step writes the end value and not the spring's.
    EXPECT_EQ(target.property("level").toDouble(), 110.0);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
}

TEST(SpringAnimation, RunsOnTheEventLoopAndLandsOnTheEndValue) {
    QWidget widget;
    widget.setGeometry(0, 0, 100, 50);
    SpringAnimation animation(&widget, "geometry", {0.25, 1.0});
    animation.setEndValue(QRect(20, 0, 300, 50));
    QSignalSpy finished(&animation, &QAbstractAnimation::finished);
    animation.start();
    // The spring settles after 9.2335 / (2π / 0.25) ≈ 0.37 s; the rest of the ten seconds is slack
    // for a slow machine.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(widget.geometry(), QRect(20, 0, 300, 50));
}

TEST(SpringAnimation, EachRunStartsFromThePropertyUnlessGivenAStart) {
    QObject target;
    target.setProperty("level", 0.0);
    SpringAnimation animation(&target, "level", {0.3, 1.0});
    // Returns the property 1 ms into the run, which stands for the start value: with ω ≈ 20.9 the
    // spring has covered only (ωt)²/2 ≈ 0.0002 of the way, or 0.02 of a distance of 100. Going on
    // to the full duration ends the run, so the next call starts afresh.
    const auto runToEnd = [&](double end) {
        animation.setEndValue(end);
        animation.start();
        animation.pause();
        animation.setCurrentTime(1);
        const double early = target.property("level").toDouble();
        animation.setCurrentTime(animation.duration());
        return early;
    };
    EXPECT_NEAR(runToEnd(100.0), 0.0, 1.0);
    EXPECT_EQ(target.property("level").toDouble(), 100.0);
    target.setProperty("level", 40.0);
    EXPECT_NEAR(runToEnd(0.0), 40.0, 1.0); // from where the property is now
    animation.setStartValue(70.0);
    EXPECT_NEAR(runToEnd(0.0), 70.0, 1.0); // the caller's start value holds
    // A start value once given outlasts the run it was set for: the next run begins at 70 again,
    // not at the 5 written here.
    target.setProperty("level", 5.0);
    EXPECT_NEAR(runToEnd(10.0), 70.0, 1.0);
}

TEST(SpringAnimation, WithoutTargetItReportsValuesAndAcceptsAStartVelocity) {
    SpringAnimation animation({0.3, 1.0});
    // Read before the velocity changes, because the duration follows the settling time and has to
    // be worked out anew for a moving start.
    const int atRest = animation.duration();
    animation.setInitialVelocity(8.0);
    EXPECT_EQ(animation.duration(), int(std::ceil(Spring{0.3, 1.0}.settlingDuration(8.0) * 1000)));
    EXPECT_NE(animation.duration(), atRest);
    animation.setStartValue(QPointF(0, 0));
    animation.setEndValue(QPointF(100, -100));
    // The animation was never started; setting the time alone is enough to update currentValue.
    // Both coordinates share one progress value, so y mirrors x.
    animation.setCurrentTime(60);
    const double expected = 100.0 * Spring{0.3, 1.0}.value(0.06, 8.0);
    EXPECT_NEAR(animation.currentValue().toPointF().x(), expected, 1e-6);
    EXPECT_NEAR(animation.currentValue().toPointF().y(), -expected, 1e-6);
}
