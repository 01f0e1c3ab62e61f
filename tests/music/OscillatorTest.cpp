// The oscillator: bar heights from the fixed pattern at given times, colours, the glide back and its timer.
#include "music/EnhancedMusicOscillatorView.h"

#include "platform/Scheduler.h"
#include "platform/SystemColors.h"

#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using View = EnhancedMusicOscillatorView;

TEST(Oscillator, HeightsFollowThePatternFromEachBarsOwnStart) {
    // Bar 0 starts at the pattern's first value, 0.35 × 18.
    EXPECT_NEAR(View::animatedHeight(0, 0), 6.3, 1e-9);
    // Before its own start a bar rests at half height; at its start it stands at its first value.
    struct Case {
        int bar;
        double t;
        double height;
    };
    const Case cases[] = {
        {1, 0.1, 9.0},                  // starts at 0.18 s
        {1, 0.18, 0.95 * 18},           // pattern position 4
        {2, 0.36, 0.42 * 18},           // position 8
        {3, 0.54, 0.82 * 18},           // position 12
        {0, 1.8, 6.3},                  // one loop of 1.8 s later
        {3, 0.54 + 2 * 2.16 + 1e-9, 0.82 * 18}, // bar 3 loops every 2.16 s
        // Half way (the ease keeps the middle): Catmull-Rom half way between keys 8 and 9 (0.42, 0.38),
        // with neighbours 0.58 and 0.48.
        {0, 0.9, (-0.58 + 9 * 0.42 + 9 * 0.38 - 0.48) / 16 * 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bar " << c.bar << " t " << c.t);
        EXPECT_NEAR(View::animatedHeight(c.bar, c.t), c.height, 1e-3);
    }
    // Always within the pattern's range.
    for (double t = 0; t < 5; t += 0.01)
        for (int bar = 0; bar < 4; ++bar) {
            const double h = View::animatedHeight(bar, t);
            ASSERT_GE(h, 0.3 * 18);
            ASSERT_LE(h, 0.97 * 18);
        }
}

TEST(Oscillator, ColoursByStyle) {
    using platform::SystemColor;
    using platform::systemColor;
    const auto alpha = [](QColor c, double a) {
        c.setAlphaF(float(a));
        return c;
    };
    EXPECT_EQ(View::barColor(OscillatorStyle::rainbow, 0), alpha(systemColor(SystemColor::red), 0.8));
    EXPECT_EQ(View::barColor(OscillatorStyle::rainbow, 3), alpha(systemColor(SystemColor::green), 0.8));
    EXPECT_EQ(View::barColor(OscillatorStyle::rainbow, 4), alpha(systemColor(SystemColor::blue), 0.8));
    EXPECT_EQ(View::barColor(OscillatorStyle::trans, 1), alpha(QColor::fromRgbF(0.96f, 0.43f, 0.64f), 0.8));
    EXPECT_EQ(View::barColor(OscillatorStyle::trans, 2), alpha(Qt::white, 0.8));
    EXPECT_EQ(View::barColor(OscillatorStyle::neon, 2), alpha(QColor(0, 255, 255), 0.9));
    EXPECT_EQ(View::barColor(OscillatorStyle::minimal, 0), alpha(Qt::white, 0.7));
    EXPECT_TRUE(View::hasGlow(OscillatorStyle::neon));
    EXPECT_FALSE(View::hasGlow(OscillatorStyle::femboy));
    EXPECT_EQ(oscillatorStyleFromTheme(QStringLiteral("neon")), OscillatorStyle::neon);
    EXPECT_EQ(oscillatorStyleFromTheme(QStringLiteral("Neon")), OscillatorStyle::rainbow);
    EXPECT_EQ(oscillatorStyleFromTheme(QString()), OscillatorStyle::rainbow);
}

TEST(Oscillator, StartsAfreshGlidesBackIn03SecondsThenStopsItsTimer) {
    platform::ManualScheduler clock;
    clock.advance(10);
    View view(nullptr, &clock);
    view.show();
    EXPECT_EQ(view.sizeHint(), QSize(15, 18));
    for (int bar = 0; bar < 4; ++bar)
        EXPECT_EQ(view.barHeight(bar), 9.0);
    EXPECT_FALSE(view.isTimerActive());

    view.setIsPlaying(true);
    EXPECT_TRUE(view.isTimerActive());
    EXPECT_NEAR(view.barHeight(0), 6.3, 1e-9);
    clock.advance(1.0);
    const double moving = view.barHeight(0);
    EXPECT_NE(moving, 9.0);
    // A second start adds nothing: the pattern goes on from the same start.
    view.setIsPlaying(true);
    EXPECT_EQ(view.barHeight(0), moving);

    view.setIsPlaying(false);
    EXPECT_NEAR(view.barHeight(0), moving, 1e-9);
    clock.advance(0.15);
    const double half = view.barHeight(0);
    EXPECT_GT(std::abs(half - 9.0), 0.0);
    EXPECT_LT(std::abs(half - 9.0), std::abs(moving - 9.0));
    clock.advance(0.15);
    for (int bar = 0; bar < 4; ++bar)
        EXPECT_EQ(view.barHeight(bar), 9.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isTimerActive(); }, 2000));

    // Started again: from the beginning of the patterns.
    view.setIsPlaying(true);
    EXPECT_NEAR(view.barHeight(0), 6.3, 1e-9);
    EXPECT_EQ(view.barHeight(3), 9.0);
}

} // namespace
} // namespace orvanta::music
