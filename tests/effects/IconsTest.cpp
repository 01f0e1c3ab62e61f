// The animated notch icons as pure scenes on a hand-driven clock: what each tick sets, and how set values glide.
#include "effects/BlinkingEyeIcon.h"
#include "effects/EffectColors.h"
#include "effects/EffectsTestSupport.h"
#include "effects/FireFlameIcon.h"
#include "effects/FlagIcons.h"
#include "effects/NyanCatIcon.h"
#include "effects/UFOIcon.h"
#include "platform/FrameBeat.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numbers>
#include <vector>

using namespace orvanta;
using namespace orvanta::effects;

namespace {

using std::numbers::pi;

class IconsTest : public ::testing::Test {
  protected:
    test::EffectsClock time;
};

// A progress value that one step of 0.012 takes exactly to `q`.
double progressBefore(double q) {
    double p = q - 0.012;
    for (int i = 0; i < 64 && p + 0.012 != q; ++i)
        p = std::nextafter(p, p + 0.012 < q ? 1.0 : -1.0);
    return p;
}

TEST(GlideTest, AChangeGlidesFromTheShownValueOverAQuarterSecond) {
    Glide<double> g;
    g.set(10, 0);
    EXPECT_EQ(g.presented(0), 10) << "a first value shows at once";
    g.set(20, 1);
    EXPECT_EQ(g.presented(1), 10);
    EXPECT_DOUBLE_EQ(g.presented(1.125), 15);
    EXPECT_TRUE(g.isGliding(1.2));
    // Retargeted halfway: from where it is shown.
    g.set(0, 1.125);
    EXPECT_DOUBLE_EQ(g.presented(1.125), 15);
    EXPECT_DOUBLE_EQ(g.presented(1.25), 7.5);
    EXPECT_EQ(g.presented(1.375), 0);
    EXPECT_FALSE(g.isGliding(1.375));
    // A path of another length cannot glide.
    Glide<std::vector<QPointF>> path;
    path.set({{0, 0}, {1, 1}}, 0);
    path.set({{2, 2}}, 0.1);
    EXPECT_EQ(path.presented(0.1), std::vector<QPointF>{QPointF(2, 2)});
}

TEST_F(IconsTest, TheCatKeepsItsPixelCountAndBlinksWithItsGreyPixels) {
    NyanCatIconView cat(time.environment);
    EXPECT_EQ(cat.pixelLayers().size(), 71u) << "no feet before the first tick";
    for (int i = 0; i < 1000; ++i) {
        time.at(i / 15.0);
        cat.updateAnimation();
    }
    EXPECT_EQ(cat.pixelLayers().size(), 73u);
    EXPECT_EQ(cat.layerCount(), 133);

    auto pixel = [&](int x, int y) -> const NyanCatIconView::Pixel& {
        for (const auto& p : cat.pixelLayers())
            if (p.x == x && p.y == y && (p.colour == QColor(Qt::black)) == (y == 8))
                return p;
        throw std::runtime_error("no such pixel");
    };
    struct Case {
        double t;
        bool greyHidden;
        int footX;
    };
    // ⌊2.5 t⌋ mod 4 = 0 hides them; ⌊6 t⌋ mod 2 picks the feet (from t = 80, where both cycles start over).
    for (const Case& c : {Case{0.0, true, 18}, Case{0.39, true, 18}, Case{0.41, false, 18}, Case{1.2, false, 20},
                          Case{1.61, true, 20}, Case{2.1, false, 18}, Case{3.3, true, 20}}) {
        time.at(80 + c.t);
        cat.updateAnimation();
        EXPECT_EQ(pixel(19, 7).hidden, c.greyHidden) << c.t;
        EXPECT_EQ(pixel(20, 7).hidden, c.greyHidden) << c.t;
        EXPECT_FALSE(pixel(19, 8).hidden) << "the black pixels never blink";
        EXPECT_FALSE(pixel(20, 8).hidden);
        EXPECT_NO_THROW(pixel(c.footX, 10)) << c.t;
        EXPECT_NO_THROW(pixel(c.footX + 1, 10)) << c.t;
    }
    // The rainbow shows in bands of two columns that step along every quarter second.
    time.at(84.1);
    cat.updateAnimation();
    for (size_t k = 0; k < cat.rainbowLayers().size(); ++k)
        EXPECT_EQ(cat.rainbowLayers()[k].hidden, (k / 6) % 4 >= 2) << k;
}

TEST_F(IconsTest, TheEyeBlinksShutThenWideOpen) {
    BlinkingEyeIconView eye(time.environment);
    EXPECT_FALSE(eye.eyeWhite()) << "no paths before the first tick";
    struct Case {
        double t;
        double height;
        bool irisHidden;
    };
    for (const Case& c : {Case{1.0, 16, false}, Case{3.85, 48, false}, Case{4.5, 16, false}, Case{7.75, 0, true},
                          Case{11.72, (1 - std::sin(0.2 * pi)) * 24, false}}) {
        time.at(c.t);
        eye.updateAnimation();
        ASSERT_TRUE(eye.eyeWhite());
        EXPECT_NEAR(eye.eyeWhite()->height(), c.height, 1e-6) << c.t;
        EXPECT_NEAR(eye.eyeWhite()->center().y(), 10, 1e-9);
        EXPECT_EQ(eye.isIrisHidden(), c.irisHidden) << c.t;
    }
}

TEST_F(IconsTest, FireSparksRiseAndFadeAndAreTransparentAtTheirStart) {
    FireFlameIconView fire(time.environment);
    time.at(0.25); // spark 0: a = 1, b = 1: half-way, half faded
    fire.updateAnimation();
    EXPECT_DOUBLE_EQ(fire.sparkLayers()[0].opacity.target(), 0.5);
    EXPECT_DOUBLE_EQ(fire.sparkLayers()[0].path.target().y(), 14);
    time.at(0.5); // a = 2, b = 0: at its start
    fire.updateAnimation();
    EXPECT_EQ(fire.sparkLayers()[0].opacity.target(), 0);
    // The flame layers widen towards the front; each is a start point and four curves.
    for (int i = 0; i < 4; ++i) {
        const auto& path = fire.flameLayers()[size_t(i)].target();
        ASSERT_EQ(path.size(), 13u);
        EXPECT_EQ(path.front(), path.back());
        EXPECT_NEAR(path[9].x() - path[3].x(), 8 + 2 * i, 1e-9);
    }
}

TEST_F(IconsTest, FlagsShowOnlyTheirPoleBeforeTheFirstTickAndWaveInStepWithTheClock) {
    auto first =
        std::unique_ptr<FlagIconView>(FlagIconView::create(QStringLiteral("lgbtflag"), time.environment, nullptr));
    ASSERT_TRUE(first);
    const QImage before = test::render(*first, {28, 20});
    EXPECT_EQ(test::countPixels(before, QRect(0, 0, 2, 20), [](const QColor& c) { return c.alpha() == 255; }), 40);
    EXPECT_EQ(test::countPixels(before, QRect(3, 0, 25, 20), [](const QColor& c) { return c.alpha() > 0; }), 0);

    time.at(1.3);
    first->updateAnimation();
    time.at(2.0);
    auto second =
        std::unique_ptr<FlagIconView>(FlagIconView::create(QStringLiteral("lgbtflag"), time.environment, nullptr));
    first->updateAnimation();
    second->updateAnimation();
    EXPECT_EQ(first->stripePaths(), second->stripePaths());
    ASSERT_EQ(first->stripePaths().size(), 6u);
    const QImage after = test::render(*first, {28, 20});
    EXPECT_GT(test::countPixels(after, QRect(4, 4, 22, 12), [](const QColor& c) { return c.alpha() == 255; }), 200);

    EXPECT_EQ(std::unique_ptr<FlagIconView>(FlagIconView::create("transflag", time.environment, nullptr))
                  ->stripeColors()
                  .size(),
              5);
    EXPECT_EQ(FlagIconView::create("terminal", time.environment, nullptr), nullptr);
}

TEST_F(IconsTest, IconsGlideToEachNewFrameAndRepaintWhileGliding) {
    auto flag = std::unique_ptr<FlagIconView>(FlagIconView::create("transflag", time.environment, nullptr));
    time.at(1);
    flag->updateAnimation();
    const auto start = flag->stripePaths()[0];
    time.at(1 + 1 / 15.0);
    flag->updateAnimation();
    const auto target = flag->stripePaths()[0];
    const auto shown = flag->presentedStripePath(0, time.clock.now());
    EXPECT_EQ(shown, start) << "the glide begins where the picture was";
    const auto later = flag->presentedStripePath(0, time.clock.now() + 0.25);
    EXPECT_EQ(later, target);
    int changes = 0;
    QObject::connect(flag.get(), &notch::NotchLayer::changed, [&] { ++changes; });
    // The timers run on the real event loop: the 15 Hz flag repaints at 30 Hz while it glides.
    QTest::qWait(400);
    EXPECT_GE(changes, 8);
}

TEST_F(IconsTest, TheUFOStartsAnAbductionOnTimeAndHoldsStillThroughIt) {
    UFOIconView ufo(time.environment);
    auto& c = ufo.clocks();
    EXPECT_GE(c.nextAbductionTime, 2);
    EXPECT_LE(c.nextAbductionTime, 4);
    c.orbitTime = 1;
    c.nextAbductionTime = (1 + 0.025) + 0.025;
    ufo.updateAnimation();
    EXPECT_FALSE(c.abductionActive);
    ufo.updateAnimation();
    ASSERT_TRUE(c.abductionActive);
    EXPECT_EQ(c.frozenOrbitTime, c.nextAbductionTime);
    const double rotation = ufo.saucer().containerRotation.target();
    const QPointF position = ufo.saucer().partPosition.target();
    for (int i = 0; i < 40; ++i) {
        ufo.updateAnimation();
        EXPECT_EQ(c.orbitTime, c.frozenOrbitTime);
        EXPECT_EQ(ufo.saucer().containerRotation.target(), rotation);
        EXPECT_EQ(ufo.saucer().partPosition.target(), position);
    }
    // Until the abduction ends, about 84 ticks after it began.
    int ticks = 0;
    while (c.abductionActive && ticks < 100) {
        ufo.updateAnimation();
        ++ticks;
    }
    EXPECT_FALSE(c.abductionActive);
    EXPECT_EQ(1 + 40 + ticks, 84);
    EXPECT_GE(c.nextAbductionTime, c.orbitTime + 4);
    EXPECT_LE(c.nextAbductionTime, c.orbitTime + 8);
    ufo.updateAnimation();
    EXPECT_GT(c.orbitTime, c.frozenOrbitTime) << "it moves on";
}

TEST_F(IconsTest, TheAbductionGoesThroughItsPhases) {
    UFOIconView ufo(time.environment);
    auto& c = ufo.clocks();
    c.orbitTime = c.frozenOrbitTime = 1.0; // near side: sin(0.6) > 0
    struct Case {
        double q;
        double spotlight;
        double figure;
        bool active;
    };
    const Case cases[] = {
        {0.149, 0.8 * 0.149 / 0.15, 0.149 / 0.15, true},
        {0.15, 0.7 + 0.15 * std::sin(80 * 0.15), 1, true},
        {0.25, 0.8, 1, true},
        {0.65, 0.8, 1, true},
        {0.85, 0.5, 0, true},
        {1.0, 0, 0, false},
    };
    for (const Case& k : cases) {
        c.abductionActive = true;
        c.abductionProgress = progressBefore(k.q);
        ufo.updateAnimation();
        EXPECT_EQ(c.abductionProgress, k.q);
        EXPECT_NEAR(ufo.spotlight().opacity.target(), k.spotlight, 1e-9) << k.q;
        EXPECT_NEAR(ufo.victim().opacity.target(), k.figure, 1e-9) << k.q;
        EXPECT_NEAR(ufo.victimArms().opacity.target(), k.figure, 1e-9) << k.q;
        EXPECT_EQ(c.abductionActive, k.active) << k.q;
    }
    // Taken in: the figure shrinks at the saucer.
    c.abductionActive = true;
    c.abductionProgress = progressBefore(0.75);
    ufo.updateAnimation();
    EXPECT_NEAR(ufo.victim().scale.target(), 0.5, 1e-9);
    EXPECT_NEAR(ufo.victim().rotation.target(), 3 * pi, 1e-9);
    EXPECT_EQ(ufo.victim().position.target(), ufo.saucerPoint(time.clock.now()));
    EXPECT_GT(ufo.spotlight().zPosition, 0);
    EXPECT_GT(ufo.victim().zPosition, 0);
}

TEST_F(IconsTest, AnAbductionOnTheFarSideIsDrawnBehindThePlanet) {
    UFOIconView ufo(time.environment);
    auto& c = ufo.clocks();
    c.orbitTime = 6.0; // sin(3.6) < 0
    c.nextAbductionTime = 6.0;
    ufo.updateAnimation();
    ASSERT_TRUE(c.abductionActive);
    EXPECT_EQ(ufo.spotlight().zPosition, -0.5);
    EXPECT_EQ(ufo.victim().zPosition, -0.4);
    EXPECT_EQ(ufo.victimArms().zPosition, -0.3);
    EXPECT_EQ(ufo.saucer().containerZ, -1);
    EXPECT_LT(ufo.saucer().containerOpacity.target(), 1);
}

TEST_F(IconsTest, TheBeamMeetsTheDrawnSaucerAndBeforeTheFirstFrameTheOrbitsCircle) {
    UFOIconView ufo(time.environment);
    auto& c = ufo.clocks();
    c.orbitTime = 2.0;
    c.nextAbductionTime = 2.0;
    ufo.updateAnimation();
    ASSERT_TRUE(c.abductionActive);
    const double F = c.frozenOrbitTime;
    const double R = 22 + 6 * std::sin(0.25 * F) + 3 * std::cos(0.4 * F);
    const double phi = 0.6 * F + 0.15 * std::sin(1.5 * F);
    EXPECT_NEAR(ufo.saucerPoint(time.clock.now()).x(), 28 + R * std::cos(phi), 1e-9);

    test::render(ufo, {56, 56});
    ASSERT_TRUE(ufo.hasRendered());
    time.at(1); // every glide has arrived
    ufo.updateAnimation();
    const QPointF u = ufo.saucerPoint(time.clock.now());
    // The drawn saucer: its place in the container, turned with the container about the centre.
    const double turn = ufo.saucer().containerRotation.target();
    const QPointF local = ufo.saucer().partPosition.target() - QPointF(28, 28);
    const QPointF drawn = QPointF(28, 28) + QPointF(local.x() * std::cos(turn) - local.y() * std::sin(turn),
                                                    local.x() * std::sin(turn) + local.y() * std::cos(turn));
    EXPECT_NEAR(u.x(), drawn.x(), 1e-9);
    EXPECT_NEAR(u.y(), drawn.y(), 1e-9);
    const auto& beam = ufo.spotlight().path.target();
    ASSERT_EQ(beam.size(), 4u);
    const QPointF top = (beam[0] + beam[3]) / 2;
    EXPECT_NEAR(top.x(), u.x(), 1e-9);
    EXPECT_NEAR(top.y(), u.y() - 2, 1e-9);
}

TEST_F(IconsTest, TheUFOClocksWrapAndKeepThePendingAbductionAhead) {
    constexpr double L = UFOIconView::normalizePeriod;
    struct Case {
        double next;
        double ahead; // after the wrap, ahead of the wrapped clock
    };
    for (const Case& k : {Case{L + 3, 2.985}, Case{L + 1, 2}}) {
        UFOIconView ufo(time.environment);
        auto& c = ufo.clocks();
        c.orbitTime = L - 0.01;
        c.animationPhase = L - 0.01;
        c.nextAbductionTime = k.next;
        ufo.updateAnimation();
        EXPECT_FALSE(c.abductionActive);
        EXPECT_NEAR(c.orbitTime, 0.015, 1e-9);
        EXPECT_NEAR(c.animationPhase, 0.015, 1e-9);
        EXPECT_NEAR(c.nextAbductionTime, std::max(c.orbitTime + 2, k.next - L), 1e-9);
        EXPECT_NEAR(c.nextAbductionTime - c.orbitTime, k.ahead, 1e-9);
    }
}

TEST_F(IconsTest, TheUFOTrailThinsToNothingAndTheStarsTwinkle) {
    UFOIconView ufo(time.environment);
    for (int i = 0; i < 30; ++i)
        ufo.updateAnimation();
    const auto& trail = ufo.trailLayers();
    const double radii[] = {2, 1.5, 1, 0.5, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(trail[i].target().width(), 2 * radii[i]) << i;
        EXPECT_NEAR(ufo.trailOpacities()[i].target(), 0.4 - 0.08 * double(i), 1e-12);
    }
    for (const auto& star : ufo.starOpacities()) {
        EXPECT_GE(star.target(), 0.25);
        EXPECT_LE(star.target(), 1);
    }
}

TEST_F(IconsTest, FlagsCatAndFireStandTheRightWayUp) {
    time.at(2);
    // The rainbow flag: red on top, violet at the bottom.
    auto flag = std::unique_ptr<FlagIconView>(FlagIconView::create("lgbtflag", time.environment, nullptr));
    flag->updateAnimation();
    const QImage flagImage = test::render(*flag, {112, 80});
    // The first and last opaque pixels down a column, two pixels in.
    int top = 0, bottom = 79;
    while (top < 79 && flagImage.pixelColor(60, top).alpha() < 255)
        ++top;
    while (bottom > 0 && flagImage.pixelColor(60, bottom).alpha() < 255)
        --bottom;
    const QColor first = flagImage.pixelColor(60, top + 2), last = flagImage.pixelColor(60, bottom - 2);
    EXPECT_GT(first.red(), 180);
    EXPECT_LT(first.blue(), 60);
    EXPECT_LT(last.red(), 150);
    EXPECT_GT(last.blue(), 100);

    // The cat: grey feet under the dark ears.
    NyanCatIconView cat(time.environment);
    time.at(80.0); // feet of frame 0: (18, 10) and (19, 10)
    cat.updateAnimation();
    const QImage catImage = test::render(cat, {224, 112});
    EXPECT_EQ(catImage.pixelColor(148, 76).rgb(), rgb(0.6, 0.6, 0.6).rgb()) << "a foot, design y 18 … 20";
    EXPECT_EQ(catImage.pixelColor(148, 36).rgb(), rgb(0.4, 0.4, 0.4).rgb()) << "an ear, design y 8 … 10";

    // The flame: its tip on top, its body wide below, its sparks rising.
    FireFlameIconView fire(time.environment);
    fire.updateAnimation();
    const QImage fireImage = test::render(fire, {112, 96});
    auto flameRow = [&](int y) {
        return test::countPixels(fireImage, QRect(0, y, 112, 1), [](const QColor& c) { return c.alpha() > 128; });
    };
    EXPECT_LT(flameRow(20), flameRow(64));
    int sparkY[2] = {};
    for (int k = 0; k < 2; ++k) {
        FireFlameIconView sparks(time.environment);
        time.at(90 + 0.1 + 0.2 * k); // spark 0 a fifth and three fifths of its way up
        sparks.updateAnimation();
        const QImage image = test::render(sparks, {112, 96});
        const QRectF spark = sparks.sparkLayers()[0].path.target();
        // Where the spark's centre lands on the screen.
        const QPointF centre = spark.center() * 4;
        sparkY[k] = int(centre.y());
        EXPECT_GT(image.pixelColor(centre.toPoint()).alpha(), 0);
    }
    EXPECT_LT(sparkY[1], sparkY[0]) << "rising";
}

// Hosts stop an icon they do not show: then nothing of it fires. Icons of one rate tick together, so that a
// window showing several repaints them in one pass.
TEST_F(IconsTest, AStoppedIconNeitherTicksNorRepaintsAndIconsOfOneRateTickTogether) {
    const double frame = 1.0 / 30;
    // Ticks are told apart by the turn of the event loop they come in: a call posted at the first tick of a turn
    // runs once that turn is over.
    int turn = 0;
    bool turnMarked = false;
    auto tickTurn = [&](std::vector<int>& ticks) {
        if (!turnMarked) {
            turnMarked = true;
            QTimer::singleShot(0, [&] {
                turnMarked = false;
                ++turn;
            });
        }
        ticks.push_back(turn);
    };
    std::vector<int> first, second;
    UFOIconView a(time.environment);
    QObject::connect(&a, &notch::NotchLayer::changed, [&] { tickTurn(first); });
    // The second starts a third of a frame later: on a timer of its own it would tick in turns of its own.
    QTest::qWait(11);
    UFOIconView b(time.environment);
    QObject::connect(&b, &notch::NotchLayer::changed, [&] { tickTurn(second); });
    QTest::qWait(300);
    ASSERT_GE(second.size(), 5u);
    for (int t : second)
        EXPECT_NE(std::find(first.begin(), first.end(), t), first.end()) << "a tick of the second icon without the first";

    a.setRunning(false);
    b.setRunning(false);
    EXPECT_FALSE(a.isRunning());
    EXPECT_FALSE(platform::FrameTicker::beatIsActive(frame)) << "no animation left on the beat: its timer stops";
    first.clear();
    second.clear();
    const double orbit = a.clocks().orbitTime;
    QTest::qWait(200);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(a.clocks().orbitTime, orbit) << "a stopped icon does not tick";

    a.setRunning(true);
    QTest::qWait(200);
    EXPECT_GE(first.size(), 3u);
    EXPECT_TRUE(second.empty());
    EXPECT_GT(a.clocks().orbitTime, orbit) << "started again, it goes on from where it stood";
}

} // namespace
