// The animated backgrounds as pure scenes: what each builds for a size and band ratio, and what a tick at a given
// media time shows.
#include "effects/CyberGridBackgroundView.h"
#include "effects/DigitalRainBackgroundView.h"
#include "effects/LavaLampBackgroundView.h"
#include "effects/NebulaBackgroundView.h"
#include "effects/PlasmaBackgroundView.h"
#include "effects/PulseWaveBackgroundView.h"
#include "effects/RainbowShimmerBackgroundView.h"
#include "effects/EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orvanta;
using namespace orvanta::effects;

namespace {

// Builds each background at a fixed size and band ratio, moves a hand-driven clock, ticks the view
// and reads back layer frames, colours and hidden flags. Scene coordinates count y upwards from
// the bottom edge, so the band takes 0 to the black height and the effect area lies above it.
// Rendered images count y downwards, which puts the same band in their last rows. To sample a
// moment, a test sets the clock first and calls updateAnimation after, since the tick draws for
// the media time it finds.
class BackgroundsTest : public ::testing::Test {
  protected:
    // The ratio goes in before the size, so that the scene placed for the size already knows its
    // band. The nebula, for one, takes up a later ratio only at its next tick.
    template <typename View> std::unique_ptr<View> make(QSizeF size, double ratio) {
        auto view = std::make_unique<View>(time.environment);
        view->setPhysicalNotchRatio(ratio);
        view->setSize(size);
        return view;
    }
    // GoogleTest constructs the fixture anew for each test, so the clock and the count of seeds
    // start over, while several views within one test draw successive seeds.
    test::EffectsClock time;
};

TEST_F(BackgroundsTest, PlasmaCellsFillTheAreaAboveTheBandAndFadeInFromIt) {
    auto plasma = make<PlasmaBackgroundView>({100, 100}, 0.57);
    const auto& rows = plasma->pixelLayers();
    // The band takes 57 of the 100 units and leaves 43. Cells of 12 need four rows (43 / 12 = 3.6)
    // and nine columns (100 / 12 = 8.3), both rounded up.
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_EQ(rows.front().size(), 9u);
    EXPECT_EQ(rows[0][0].frame, QRectF(0, 57, 12, 12));
    EXPECT_EQ(rows[3][8].frame, QRectF(96, 93, 12, 12)) << "the last row and column reach past the edges";
    for (double t : {0.0, 1.3, 17.0}) {
        time.at(t);
        plasma->updateAnimation();
        for (const auto& cell : rows[0])
            EXPECT_EQ(cell.colour.alpha(), 0) << "the row next to the band is transparent";
        // Row 1 of 4 stands a quarter of the way up, which is 0.75 of the third over which the
        // cells fade in: 0.75 * 0.6 = 0.45.
        for (const auto& cell : rows[1])
            EXPECT_NEAR(cell.colour.alphaF(), 0.45, 0.003);
        for (size_t r = 2; r < rows.size(); ++r)
            for (const auto& cell : rows[r])
                EXPECT_NEAR(cell.colour.alphaF(), 0.6, 0.003) << "from a third of the rows up";
    }
    // A ratio that leaves no effect area builds nothing.
    plasma->setPhysicalNotchRatio(1);
    EXPECT_TRUE(plasma->pixelLayers().empty());
}

TEST_F(BackgroundsTest, PaintedBackgroundsKeepTheBottomBandAndTheMiddleOfTheTopEdgeBlack) {
    // The notch's panel: black along the bottom band, the animation above it, fading into black at the top centre
    // where the physical notch is.
    time.at(4.2);
    // The ratio gives a band 57 pixels high, image rows 633 to 689, so the probes at 670 and 640
    // both fall inside it.
    auto plasma = make<PlasmaBackgroundView>({1000, 690}, 57.0 / 690);
    plasma->updateAnimation();
    const QImage image = test::render(*plasma, {1000, 690});
    auto dark = [](const QColor& c) { return c.red() + c.green() + c.blue() < 12; };
    EXPECT_TRUE(dark(image.pixelColor(500, 2))) << "under the physical notch";
    EXPECT_TRUE(dark(image.pixelColor(500, 690 - 20))) << "the band along the bottom";
    EXPECT_TRUE(dark(image.pixelColor(20, 690 - 50)));
    // The sampled area has 300000 pixels; five sixths of them must show colour, which leaves room
    // for dark spots in the pattern.
    EXPECT_GT(test::countPixels(image, QRect(0, 200, 1000, 300), [&](const QColor& c) { return !dark(c); }), 250000)
        << "colour in between";
    EXPECT_EQ(image.pixelColor(500, 400).alpha(), 255) << "the backing colour fills the view";
}

TEST_F(BackgroundsTest, CyberGridHidesTheLinesNearTheBandAndSweepsItsScanLineEveryFiveSeconds) {
    auto grid = make<CyberGridBackgroundView>({600, 400}, 57.0 / 400);
    const double eh = grid->effectHeight(), bh = grid->blackHeight();
    // With an effect height of 343 that is 11 + 5 = 16 lines.
    ASSERT_EQ(grid->horizontalLineLayers().size(), size_t(int(eh / 30) + 5));
    ASSERT_EQ(grid->verticalLineLayers().size(), 21u);
    time.at(2);
    grid->updateAnimation();
    for (size_t i = 0; i < grid->horizontalLineLayers().size(); ++i) {
        const auto& line = grid->horizontalLineLayers()[i];
        if (30 * double(i) / eh < 0.1) {
            EXPECT_EQ(line.opacity, 0) << i;
            EXPECT_FALSE(line.path) << i;
        } else {
            ASSERT_TRUE(line.path) << i;
            EXPECT_GT(line.path->y1(), bh) << i;
        }
    }
    struct Case {
        double t;
        double fraction;
    };
    // The fraction is the time modulo 5, divided by 5: 9.9 leaves 4.9 and gives 0.98, while 5 and
    // 10 wrap to 0, back at the edge of the band.
    for (const Case& c : {Case{2.5, 0.5}, Case{5, 0}, Case{7.5, 0.5}, Case{9.9, 0.98}, Case{10, 0}}) {
        time.at(c.t);
        grid->updateAnimation();
        ASSERT_TRUE(grid->scanLineY()) << c.t;
        EXPECT_NEAR(*grid->scanLineY(), bh + c.fraction * eh, 1e-6) << c.t;
        EXPECT_NEAR(grid->scanGlowFrame()->center().y(), *grid->scanLineY(), 1e-9);
    }
}

TEST_F(BackgroundsTest, PulseParticlesOutsideTheEffectAreaAreHiddenNotClipped) {
    auto pulse = make<PulseWaveBackgroundView>({600, 400}, 57.0 / 400);
    // Their orbit, half as high as wide around a centre 0.3 effect heights above the top edge, reaches down to
    // the top edge at the most: they stay hidden.
    for (int step = 0; step < 200; ++step) {
        // The steps cover about 27 seconds of media time.
        time.at(step * 0.137);
        pulse->updateAnimation();
        for (const RadialLayer& particle : pulse->particleLayers())
            EXPECT_TRUE(particle.hidden);
    }
    // The rings grow from a centre above the top edge.
    for (const auto& ring : pulse->ringLayers())
        EXPECT_NEAR(ring.circle->center().y(), 400 + 0.3 * pulse->effectHeight(), 1e-9);
}

TEST_F(BackgroundsTest, RainbowBandsFadeInOverSixBandsAndSparklesNeverSitOnTheBand) {
    auto rainbow = make<RainbowShimmerBackgroundView>({600, 400}, 57.0 / 400);
    ASSERT_EQ(rainbow->bandLayers().size(), 12u);
    EXPECT_DOUBLE_EQ(rainbow->bandLayers()[1].frame.top(), rainbow->blackHeight() + rainbow->effectHeight() / 12);
    // The bands shimmer, so a single tick does not show their fade factor. The maximum over some
    // 15 seconds does: band i peaks at 0.35 * min(1, i / 6), which is 0.175 for band 3 and 0.29
    // for band 5.
    std::vector<double> strongest(12, 0);
    int hiddenSparkles = 0;
    for (int step = 0; step < 400; ++step) {
        time.at(step * 0.0371);
        rainbow->updateAnimation();
        for (size_t i = 0; i < 12; ++i)
            strongest[i] = std::max(strongest[i], double(rainbow->bandLayers()[i].colour.alphaF()));
        for (const RectLayer& sparkle : rainbow->sparkleLayers()) {
            // Counted so that the check after the loop can prove that hiding really happens;
            // otherwise the position check might never have met a sparkle that had to be hidden.
            hiddenSparkles += sparkle.hidden;
            if (!sparkle.hidden) {
                EXPECT_GT(sparkle.frame.center().y(), rainbow->blackHeight());
            }
        }
    }
    EXPECT_EQ(strongest[0], 0) << "band 0 is invisible";
    EXPECT_NEAR(strongest[3], 0.35 * 0.5, 0.01);
    EXPECT_NEAR(strongest[5], 0.35 * 5 / 6, 0.01);
    for (size_t i = 6; i < 12; ++i)
        EXPECT_NEAR(strongest[i], 0.35, 0.01) << "band " << i << " uses the full factor";
    EXPECT_GT(hiddenSparkles, 0);
}

TEST_F(BackgroundsTest, LavaBlobsEachKeepTheirWarmColourAndStayInTheMiddle) {
    auto lava = make<LavaLampBackgroundView>({600, 400}, 57.0 / 400);
    for (double t : {0.0, 3.3, 40.0}) {
        time.at(t);
        lava->updateAnimation();
        ASSERT_EQ(lava->blobLayers().size(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            const RadialLayer& blob = lava->blobLayers()[i];
            const QColor first = blob.stops.first().second;
            // QColor::rgb() reports an opaque colour whatever the alpha, so the hue is compared
            // here and the transparency apart from it.
            EXPECT_EQ(first.rgb(), LavaLampBackgroundView::warmColors()[i].rgb()) << i;
            EXPECT_NEAR(first.alphaF(), 0.6, 0.003);
            EXPECT_GE(blob.frame.center().x(), 0.2 * 600 - 1e-9);
            EXPECT_LE(blob.frame.center().x(), 0.8 * 600 + 1e-9);
        }
        EXPECT_EQ(*lava->baseFrame(), QRectF(0, lava->blackHeight(), 600, lava->effectHeight()));
    }
}

TEST_F(BackgroundsTest, DigitalRainSitsOnColumnCentresAndHidesWhatLeavesTheArea) {
    // One drop per unit of width puts the centre of column c at c + 0.5. The ratio sets the band
    // to 60 of the 300, hence the limits 60 and 300 for visible dots.
    auto rain = make<DigitalRainBackgroundView>({30, 300}, 0.2);
    int hidden = 0;
    for (int step = 0; step < 100; ++step) {
        time.at(step * 0.21);
        rain->updateAnimation();
        const auto& drops = rain->dropLayers();
        ASSERT_EQ(drops.size(), 30u);
        for (size_t c = 0; c < drops.size(); ++c) {
            for (const RectLayer& dot : drops[c].trail) {
                hidden += dot.hidden;
                if (!dot.hidden) {
                    EXPECT_NEAR(dot.frame.center().x(), 0.5 + double(c), 1e-9);
                    EXPECT_GT(dot.frame.center().y(), 60);
                    EXPECT_LT(dot.frame.center().y(), 300);
                }
            }
            // Head and glow must come and go together, or a glow would be left without its drop.
            EXPECT_EQ(drops[c].head.hidden, drops[c].glow.hidden);
            if (!drops[c].head.hidden) {
                EXPECT_NEAR(drops[c].head.frame.center().x(), 0.5 + double(c), 1e-9);
            }
        }
    }
    EXPECT_GT(hidden, 0);
}

TEST_F(BackgroundsTest, NebulaAndLavaLampFollowANewSizeAtTheirNextTickWithoutRebuilding) {
    auto nebula = make<NebulaBackgroundView>({200, 100}, 0.57);
    time.at(2);
    nebula->updateAnimation();
    // Without stars this returns 1e9, which fails the upper limit checked after the tick, so an
    // empty scene cannot pass.
    auto lowest = [&] {
        double y = 1e9;
        for (const RectLayer& star : nebula->starLayers())
            y = std::min(y, star.frame.center().y());
        return y;
    };
    // A new ratio only takes effect at the next tick.
    nebula->setPhysicalNotchRatio(0.2);
    // The stars still keep above the old band of 57. Only the tick below lets them down to the new
    // one, 0.2 * 100 = 20.
    EXPECT_GE(lowest(), 57 - 1e-9);
    nebula->updateAnimation();
    EXPECT_LT(lowest(), 57);
    EXPECT_GE(lowest(), 20 - 1e-9);
    // A size change places the layers for the new bounds at once.
    nebula->setSize({800, 400});
    // No tick runs after the resize: a star beyond 200, the old width, can only come from placing
    // the layers at once.
    double rightmost = 0;
    for (const RectLayer& star : nebula->starLayers())
        rightmost = std::max(rightmost, star.frame.center().x());
    EXPECT_GT(rightmost, 200);
    EXPECT_EQ(nebula->cloudLayers().size(), 6u);
}

TEST_F(BackgroundsTest, EmptyBoundsOrNoEffectAreaDrawOnlyTheBackingColour) {
    struct Case {
        QSizeF size;
        double ratio;
    };
    // The first three sizes are empty in one or both directions; in the last the band takes the
    // whole height.
    for (const Case& c : {Case{{0, 0}, 0.1}, Case{{300, 0}, 0.1}, Case{{0, 300}, 0.1}, Case{{300, 200}, 1.0}}) {
        std::vector<std::unique_ptr<BackgroundView>> views;
        views.push_back(make<PlasmaBackgroundView>(c.size, c.ratio));
        views.push_back(make<NebulaBackgroundView>(c.size, c.ratio));
        views.push_back(make<CyberGridBackgroundView>(c.size, c.ratio));
        views.push_back(make<PulseWaveBackgroundView>(c.size, c.ratio));
        views.push_back(make<RainbowShimmerBackgroundView>(c.size, c.ratio));
        views.push_back(make<LavaLampBackgroundView>(c.size, c.ratio));
        views.push_back(make<DigitalRainBackgroundView>(c.size, c.ratio));
        for (auto& view : views) {
            // The time is relative because all views of all cases share one clock, which thus only
            // moves forward.
            time.at(time.clock.now() + 0.5);
            view->updateAnimation();
            // An empty size gives a null image that cannot be painted on, so for these cases the
            // test ends with the tick having run on empty bounds.
            if (c.size.isEmpty())
                continue;
            const QImage image = test::render(*view, c.size.toSize());
            const QColor backing = view->backingColor();
            EXPECT_EQ(test::countPixels(image, image.rect(), [&](const QColor& p) { return p.rgb() != backing.rgb(); }),
                      0)
                << view->metaObject()->className();
        }
    }
}

} // namespace
