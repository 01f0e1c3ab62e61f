// The interstellar background: its random scene of warp stars, celestial bodies and the scrolling grid.
#include "effects/InterstellarBackgroundView.h"
#include "effects/EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace orvanta;
using namespace orvanta::effects;
using Type = InterstellarBackgroundView::CelestialType;

namespace {

// Views come from make and run on the environment of time, which the fixture owns, so the clock
// outlives the views that the test bodies hold.
class InterstellarBackgroundTest : public ::testing::Test {
  protected:
    // The ratio is the share of the height taken by the black band at the top: 57.0 / 690 of 690
    // leaves an effect height of 633.
    std::unique_ptr<InterstellarBackgroundView> make(QSizeF size, double ratio) {
        auto view = std::make_unique<InterstellarBackgroundView>(time.environment);
        view->setPhysicalNotchRatio(ratio);
        view->setSize(size);
        return view;
    }
    test::EffectsClock time;
};

std::vector<QLineF> starPaths(const InterstellarBackgroundView& view) {
    std::vector<QLineF> paths;
    // A star without a path adds a null line instead of being skipped, so the list keeps one entry
    // per star and two scenes compare star by star.
    for (const auto& star : view.warpStars())
        paths.push_back(star.path.value_or(QLineF()));
    return paths;
}

TEST_F(InterstellarBackgroundTest, ASceneHasFiftyFiveStarsAndEighteenBodiesOfFixedTypes) {
    auto view = make({1000, 690}, 57.0 / 690);
    EXPECT_EQ(view->warpStars().size(), 55u);
    std::map<Type, int> counts;
    for (const auto& body : view->celestialBodies())
        ++counts[body.type];
    // The map yields 0 for an absent type, so a missing kind of body fails its count here. The
    // five counts add up to 5 + 2 + 4 + 2 + 5 = 18.
    EXPECT_EQ(counts[Type::planet], 5);
    EXPECT_EQ(counts[Type::gasGiant], 2);
    EXPECT_EQ(counts[Type::galaxy], 4);
    EXPECT_EQ(counts[Type::nebula], 2);
    EXPECT_EQ(counts[Type::bigNebula], 5);
    EXPECT_EQ(view->vaporwaveGridLayer().size(), 15u);
    EXPECT_EQ(view->vaporwaveHorizontalLines().size(), 14u);
    // A line's name holds its place in the grid as text: index 3 of 14 lines gives 3 / 14 =
    // 0.21428, kept to four decimals.
    EXPECT_EQ(view->vaporwaveHorizontalLines()[3].name, QStringLiteral("0.2143"));
    for (const auto& star : view->warpStars()) {
        // The tick runs inside the loop over the stars, so it has to change them in place without
        // resizing their container.
        view->updateAnimation();
        if (star.hue == 0) {
            EXPECT_EQ(star.stroke.hsvSaturation(), 0) << "white stars are drawn without saturation";
        }
    }
}

TEST_F(InterstellarBackgroundTest, SmallAreasDropTheBodiesOrTheGridAndANearlyFullBandIsPlainBlack) {
    struct Case {
        QSizeF size;
        double ratio;
        bool bodies;
        bool grid;
        bool stars;
    };
    // The rows sit on both sides of each limit. Width 50 gives 0.1 × 50 = 5, which is not enough
    // for bodies, while 51 gives 5.1. An effect height of 19 gives 0.3 × 19 = 5.7, enough for
    // bodies but too low for the grid, which is there at 21.
    const Case cases[] = {
        {{50, 300}, 0.1, false, true, true},   // 0.1 × w = 5
        {{51, 300}, 0.1, true, true, true},    //
        {{600, 26}, 10.0 / 26, false, false, true}, // effectHeight 16: 0.3 × 16 < 5
        {{600, 38}, 0.5, true, false, true},   // effectHeight 19: no grid
        {{600, 41}, 20.0 / 41, true, true, true}, // effectHeight 21
        {{600, 300}, 0.99, false, false, false}, // plain black
        {{600, 300}, 1.0, false, false, false},
    };
    for (const Case& c : cases) {
        auto view = make(c.size, c.ratio);
        const QString label = QStringLiteral("%1×%2 at %3").arg(c.size.width()).arg(c.size.height()).arg(c.ratio);
        EXPECT_EQ(!view->celestialBodies().empty(), c.bodies) << label.toStdString();
        EXPECT_EQ(!view->vaporwaveGridLayer().empty(), c.grid) << label.toStdString();
        EXPECT_EQ(!view->vaporwaveHorizontalLines().empty(), c.grid) << label.toStdString();
        EXPECT_EQ(!view->warpStars().empty(), c.stars) << label.toStdString();
        if (c.bodies) {
            EXPECT_EQ(view->celestialBodies().size(), 18u);
        }
        EXPECT_EQ(view->backingColor() == QColor(Qt::black), !c.stars) << label.toStdString();
        // These ticks assert nothing by themselves: they show that animating a scene whose bodies,
        // grid or stars are empty runs through.
        for (int i = 0; i < 5; ++i)
            view->updateAnimation();
    }
}

TEST_F(InterstellarBackgroundTest, BodiesBrightenAsTheyGrowAndRespawnFarAway) {
    auto view = make({1000, 690}, 57.0 / 690);
    auto& body = view->celestialBodies().front();
    // The tick adds the speed before it derives opacity and frame, so starting one speed short
    // lands the scale on 0.05.
    body.scale = 0.05 - body.speed;
    view->updateAnimation();
    EXPECT_NEAR(body.layer.opacity, 0.075, 1e-12);
    EXPECT_NEAR(body.glowLayer.opacity, 0.0375, 1e-12);
    EXPECT_NEAR(body.layer.frame.width(), 0.05 * body.baseSize, 1e-12);
    // Near the end it fades out, and past scale 2.5 it starts again from far away.
    body.scale = 2.15 - body.speed;
    view->updateAnimation();
    EXPECT_NEAR(body.layer.opacity, 0.6 * 0.5, 1e-9);
    body.scale = 2.5;
    // A rotation other than 0 beforehand lets the last check show that the respawn resets it.
    body.rotation = 1;
    view->updateAnimation();
    EXPECT_GE(body.scale, 0.05);
    EXPECT_LE(body.scale, 0.15);
    EXPECT_EQ(body.rotation, 0);
}

TEST_F(InterstellarBackgroundTest, GridLinesKeepTheirPhaseAcrossRebuildsAndANameThatIsNoNumberStaysPut) {
    auto view = make({1000, 690}, 57.0 / 690);
    for (int i = 0; i < 40; ++i)
        view->updateAnimation();
    const double phase = view->gridAnimationOffset();
    EXPECT_NEAR(phase, 40 * 0.006, 1e-9);
    const auto before = starPaths(*view);
    view->setPhysicalNotchRatio(60.0 / 690);
    EXPECT_EQ(view->gridAnimationOffset(), phase);
    EXPECT_NE(starPaths(*view), before) << "a rebuild draws a new scene";
    // The lines are placed for the phase they had.
    const auto& lines = view->vaporwaveHorizontalLines();
    // With a band of 60 the effect height is 630, the horizon 690 − 220.5 = 469.5 and the grid
    // height 315. The phase 0.24 squared is 0.0576, so the first line lies at 469.5 − 18.144 =
    // 451.356.
    const double eh = view->effectHeight(), horizonY = 690 - 0.35 * eh, gridHeight = 0.5 * eh;
    const double q = std::pow(phase, 2);
    EXPECT_NEAR(lines[0].path->y1(), horizonY - gridHeight * q, 1e-6);

    // The tick reads the line's place from its name, so text that is no number leaves the path as
    // it was, while the neighbouring line is still placed.
    view->vaporwaveHorizontalLines()[2].name = QStringLiteral("far");
    const QLineF stuck = *lines[2].path;
    for (int i = 0; i < 5; ++i)
        view->updateAnimation();
    EXPECT_EQ(*lines[2].path, stuck);
    EXPECT_NE(*lines[3].path, QLineF());
}

TEST_F(InterstellarBackgroundTest, TheSameRatioOrSizeAgainKeepsTheScene) {
    auto view = make({800, 500}, 57.0 / 500);
    view->updateAnimation();
    const auto scene = starPaths(*view);
    view->setPhysicalNotchRatio(57.0 / 500);
    view->setSize({800, 500});
    test::render(*view, {800, 500});
    EXPECT_EQ(starPaths(*view), scene);
    // A painted size that really changes lays the view out anew.
    test::render(*view, {800, 501});
    EXPECT_EQ(view->size(), QSizeF(800, 501));
    // The saved scene was taken one tick after its layout, so the new one gets a tick too before
    // they are compared.
    view->updateAnimation();
    EXPECT_NE(starPaths(*view), scene);
}

TEST_F(InterstellarBackgroundTest, WarpStarsStreakOutwardsAndStartAgainNearTheCentre) {
    auto view = make({1000, 690}, 57.0 / 690);
    // The stars stream from a point 10 below the black band, in the middle of the 1000 wide view.
    const QPointF centre(500, view->blackHeight() + 10);
    for (int i = 0; i < 600; ++i) {
        view->updateAnimation();
        for (const auto& star : view->warpStars()) {
            // This has to stop the test on an empty path, because the checks below dereference it.
            ASSERT_TRUE(star.path);
            ASSERT_TRUE(test::finite(*star.path));
            EXPECT_LE(star.distance, 1.2);
            EXPECT_LE(QLineF(centre, star.path->p1()).length(), QLineF(centre, star.path->p2()).length() + 1e-9);
            EXPECT_GE(star.opacity, 0);
            EXPECT_LE(star.opacity, 0.8);
        }
    }
}

} // namespace
