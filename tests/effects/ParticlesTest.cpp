// The particle effects as pure scenes: spawning on the notch's edges, travelling, fading and respawning, and
// staying finite for any stored distance or size.
#include "effects/EdgeParticleEffects.h"
#include "effects/InterstellarEffect.h"
#include "effects/MatrixRainEffect.h"
#include "effects/EffectsTestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

#include <memory>

using namespace orvanta;
using namespace orvanta::effects;
using notch::SpecialEffectGeometry;

namespace {

using std::numbers::pi;
// The collapsed notch as the host hands it over.
const SpecialEffectGeometry collapsed{300, 38, 2, 220, 39};

// The fixture holds just the clock. Each test builds its effects from a geometry of its own, whose
// five values are the area's width and height, the travel distance, and the notch's width and
// height.
class ParticlesTest : public ::testing::Test {
  protected:
    test::EffectsClock time;
};

const char* name(EdgeParticleKind kind) {
    switch (kind) {
    case EdgeParticleKind::stars:
        return "stars";
    case EdgeParticleKind::fireflies:
        return "fireflies";
    case EdgeParticleKind::snow:
        return "snow";
    case EdgeParticleKind::sakura:
        return "sakura";
    }
    // Reached only by a value outside the four enumerators. The switch has no default, so a
    // compiler can still warn when a new kind is left out of it.
    return "";
}

constexpr EdgeParticleKind allKinds[] = {EdgeParticleKind::stars, EdgeParticleKind::fireflies,
                                         EdgeParticleKind::snow, EdgeParticleKind::sakura};

TEST_F(ParticlesTest, EdgeParticlesRespawnOnlyStrictlyPastTheirFadeAndTravelLeeway) {
    for (EdgeParticleKind kind : allKinds) {
        EdgeParticlesView view(kind, collapsed, time.environment);
        // The reference points into the view's own particles. It stays good through the ticks
        // because a respawn rewrites the particle in place.
        EdgeParticle& p = view.particles().front();
        // Straight down by one point a tick from (100, 100): integral distances.
        p.startX = 100;
        p.startY = 100;
        p.x = 100;
        p.velocityX = 0;
        p.velocityY = -1;
        p.fadeStartDistance = 50;

        struct Step {
            double distanceBefore;
            double fade;
            bool respawned;
        };
        // The tick adds one point, so the distances checked are 49, 50, 70, 90, 110 and 111. The
        // fade falls from 1 to 0 over the 40 points after 50: at 70 it is 1 − 20 / 40 = 0.5. The
        // respawn needs more than 60 points after 50, so 110 stays and 111 starts anew.
        const Step steps[] = {{48, 1, false}, {49, 1, false}, {69, 0.5, false}, {89, 0, false}, {109, 0, false},
                              {110, 1, true}};
        for (const Step& s : steps) {
            // Everything is set again for each step, so no step depends on where the last one left
            // the particle.
            p.startX = 100;
            p.startY = 100;
            p.y = 100 - s.distanceBefore;
            p.velocityX = 0;
            p.velocityY = -1;
            p.fadeStartDistance = 50;
            view.updateAnimation();
            EXPECT_EQ(p.opacity, s.fade) << name(kind) << " after " << s.distanceBefore + 1;
            // A distance of exactly 0 marks a respawn in this tick, since a particle that merely
            // moved has at least 49 behind it.
            EXPECT_EQ(p.distanceTraveled == 0, s.respawned) << name(kind) << " after " << s.distanceBefore + 1;
            if (s.respawned) {
                // New start points lie on the edges of an area 38 high, so 100 cannot come up by
                // chance.
                EXPECT_NE(p.startY, 100);
            }
        }
    }
}

TEST_F(ParticlesTest, SpawnPointsLieOnTheNotchsEdgesWithTheirFloors) {
    // A notch wider and taller than the area: L = 0, R = W, B = 0 (1 where the floor is 1).
    const SpecialEffectGeometry wide{300, 38, 2, 400, 100};
    // A floor is the smallest y a particle may start from. Creation and respawn have separate ones
    // because they differ for snow: 0 when the view is built, 1 afterwards.
    struct Case {
        EdgeParticleKind kind;
        double creationFloor;
        double respawnFloor;
    };
    const Case cases[] = {{EdgeParticleKind::stars, 0, 0},
                          {EdgeParticleKind::fireflies, 0, 0},
                          {EdgeParticleKind::snow, 0, 1},
                          {EdgeParticleKind::sakura, 1, 1}};
    for (const Case& c : cases) {
        EdgeParticlesView view(c.kind, wide, time.environment);
        double lowest = 1e9;
        for (const EdgeParticle& p : view.particles()) {
            lowest = std::min(lowest, p.startY);
            // The side edges of the notch are cut to the area, at 0 and 300, so a particle that
            // starts at neither of them must sit on the bottom edge.
            EXPECT_TRUE(p.startX == 0 || p.startX == 300 || p.startY == c.creationFloor) << name(c.kind);
            EXPECT_GE(p.startX, 0);
            EXPECT_LE(p.startX, 300);
            EXPECT_LE(p.startY, 38);
        }
        EXPECT_GE(lowest, c.creationFloor) << name(c.kind);
        // Respawns, many of them.
        lowest = 1e9;
        int respawns = 0, onLeft = 0, onRight = 0;
        for (int i = 0; i < 400; ++i) {
            // With 1000 points behind it, every particle respawns in the next tick. That is why
            // the loop below counts each one as a respawn without checking.
            for (EdgeParticle& p : view.particles())
                p.y = p.startY - 1000; // far past any fade
            view.updateAnimation();
            for (const EdgeParticle& p : view.particles()) {
                ++respawns;
                lowest = std::min(lowest, p.startY);
                onLeft += p.startX == 0;
                onRight += p.startX == 300;
                EXPECT_LE(p.startY, std::max(38.0, c.respawnFloor));
            }
        }
        // The equality is exact: over 400 rounds some particles have to start on the bottom edge
        // itself, and none may start below it.
        EXPECT_EQ(lowest, c.respawnFloor) << name(c.kind) << ": bottom-edge particles start on B";
        // Start edges are drawn at random, so the test asks for a loose share, at least a fifth of
        // the respawns on each side.
        EXPECT_GT(onLeft, respawns / 5);
        EXPECT_GT(onRight, respawns / 5);
    }
}

TEST_F(ParticlesTest, ParticlesMoveDownAndOutwardsByTheirSideAndAFireflyNeverOutshinesItsGlow) {
    for (EdgeParticleKind kind : allKinds) {
        EdgeParticlesView view(kind, collapsed, time.environment);
        for (int i = 0; i < 600; ++i) {
            view.updateAnimation();
            for (const EdgeParticle& p : view.particles()) {
                // The y axis points up here, so a negative velocity is a fall.
                EXPECT_LT(p.velocityY, 0) << name(kind);
                // Particles from the bottom edge can start at the left corner too and need not
                // head left. The bottom edge lies at 0 or, with the higher floor, at 1, so both
                // heights are left out.
                if (p.startX == view.leftEdge() && p.startY != view.bottomEdge(1) && p.startY != 0) {
                    EXPECT_LT(p.velocityX, 0) << name(kind) << ": the left edge sends them left";
                }
                // A firefly's layer has an opacity of its own, capped by that of its shadow, which
                // stays between 0.5 and 1. The other kinds are drawn with the plain travel fade.
                if (kind == EdgeParticleKind::fireflies) {
                    EXPECT_LE(p.layerOpacity, p.shadowOpacity + 1e-12);
                    EXPECT_GE(p.shadowOpacity, 0.5);
                    EXPECT_LE(p.shadowOpacity, 1.0);
                } else {
                    EXPECT_EQ(p.layerOpacity, p.opacity);
                }
            }
        }
    }
}

TEST_F(ParticlesTest, MatrixGlyphsRespawnOnlyStrictlyPastTheirReachOrBelowTheFloor) {
    // The notch is 39 high in an area of 50, so its bottom edge is at 50 − 39 = 11. Its 220 points
    // sit centred in 300, from 40 to 260.
    const SpecialEffectGeometry g{300, 50, 2, 220, 39};
    MatrixRainEffect rain(g, time.environment);
    ASSERT_EQ(rain.chars().size(), 20u);
    for (const MatrixChar& c : rain.chars()) {
        EXPECT_EQ(c.y, 11) << "they start on the notch's bottom edge";
        EXPECT_GE(c.x, 40);
        EXPECT_LE(c.x, 260);
        EXPECT_TRUE(MatrixRainEffect::matrixChars().contains(c.glyph));
    }
    EXPECT_EQ(MatrixRainEffect::matrixChars().size(), 55);
    EXPECT_EQ(MatrixRainEffect::matrixChars().front(), QChar(0xFF71));

    // Here the reach is 1.2 × 50 × 2 = 120 points.
    const double reach = 1.2 * g.height * g.distance;
    MatrixChar& c = rain.chars().front();
    // Exactly at its reach: not yet.
    c.velocityY = -2;
    // The glyph falls 2 points a tick, so it goes from 118 to exactly 120 and stays, fully faded.
    // The next tick brings 122, and it starts again at 11 with full opacity.
    c.distanceTraveled = reach - 2;
    c.y = 30;
    rain.updateAnimation();
    EXPECT_EQ(c.distanceTraveled, reach);
    EXPECT_EQ(c.y, 28);
    EXPECT_EQ(c.opacity, 0);
    rain.updateAnimation();
    EXPECT_EQ(c.distanceTraveled, 0) << "respawned past it";
    EXPECT_EQ(c.y, 11);
    EXPECT_EQ(c.opacity, 1);
    // Exactly at −50: not yet.
    c.velocityY = -2;
    // The distance goes back to 0 so that the reach plays no part: the two ticks add 4 points of
    // 120, and the second one, to −52, respawns the glyph by its height alone.
    c.distanceTraveled = 0;
    c.y = -48;
    rain.updateAnimation();
    EXPECT_EQ(c.y, -50);
    rain.updateAnimation();
    EXPECT_EQ(c.y, 11);

    // A respawn sets a glyph, and the flicker may set another in the same tick.
    int twice = 0;
    // Each round puts all the glyphs below the floor, so each tick respawns them all. That gives
    // 20 × 20 = 400 chances for a flicker to coincide with a respawn.
    for (int i = 0; i < 20; ++i) {
        for (MatrixChar& m : rain.chars())
            m.y = -100;
        rain.updateAnimation();
        for (const MatrixChar& m : rain.chars()) {
            EXPECT_GE(m.glyphChanges, 1);
            twice += m.glyphChanges == 2;
        }
    }
    EXPECT_GT(twice, 0);
}

TEST_F(ParticlesTest, MatrixGlyphsSpreadOverTheWholeWidthUnderAWideNotchAndSitMidAreaWithoutOne) {
    MatrixRainEffect wide({300, 50, 2, 500, 39}, time.environment);
    // Both start at the opposite end of the area, so the glyphs can only widen the span.
    double left = 300, right = 0;
    for (const MatrixChar& c : wide.chars()) {
        left = std::min(left, c.x);
        right = std::max(right, c.x);
    }
    // The positions are random, so the limits are loose: of the glyphs, one in the left third and
    // one in the right third are enough.
    EXPECT_LT(left, 100);
    EXPECT_GT(right, 200);
    // A notch of width 0 has both edges at 300 / 2 = 150, which leaves a single place to start.
    MatrixRainEffect narrow({300, 50, 2, 0, 39}, time.environment);
    for (const MatrixChar& c : narrow.chars())
        EXPECT_EQ(c.x, 150);
}

TEST_F(ParticlesTest, WarpStarsAccelerateUpToALimitAndDrawTrailsOnlyWhenVisibleAndLong) {
    InterstellarEffect effect(collapsed, time.environment);
    int trails = 0, respawns = 0;
    for (int i = 0; i < 1200; ++i) {
        effect.updateAnimation();
        for (const WarpStar& s : effect.stars()) {
            EXPECT_LE(s.speed, 15);
            EXPECT_LE(s.trailLength, 40);
            EXPECT_LE(s.velocityY, 0) << "every zone moves downwards";
            // A star that moved has some distance behind it, so 0 counts the stars that started
            // again in this tick.
            respawns += s.distanceTraveled == 0;
            if (s.trail) {
                ++trails;
                EXPECT_GT(s.opacity, 0.1);
                EXPECT_GT(s.trailLength, 2);
                EXPECT_NEAR(s.trail->length(), s.trailLength, 1e-9);
            }
        }
    }
    // Without these two counts the test could pass with the trail checks never reached.
    EXPECT_GT(trails, 0);
    EXPECT_GT(respawns, 0);
}

TEST_F(ParticlesTest, SideHeadingsOnlyUnderANotchTallerThanTwoThirdsOfItsWidth) {
    struct Case {
        SpecialEffectGeometry geometry;
        bool sides;
    };
    // The collapsed notch has 39 / 220, about 0.18, far under two thirds. The second one has 100 /
    // 30, about 3.3.
    const Case cases[] = {{collapsed, false}, {{300, 120, 2, 30, 100}, true}};
    for (const Case& c : cases) {
        bool side = false;
        // Headings are drawn at random, so one effect alone might hold no star from the sides;
        // twenty make that unlikely.
        for (int i = 0; i < 20; ++i) {
            InterstellarEffect effect(c.geometry, time.environment);
            for (const WarpStar& s : effect.stars()) {
                // The sign of y is turned so that straight down becomes 0.5 π. The middle zone
                // from 0.35 π to 0.65 π is then 63 to 117 degrees, and the small margin absorbs
                // rounding.
                const double heading = std::atan2(-s.velocityY, s.velocityX);
                const bool middle = heading >= 0.35 * pi - 1e-9 && heading <= 0.65 * pi + 1e-9;
                side = side || !middle;
            }
        }
        EXPECT_EQ(side, c.sides) << c.geometry.identity().toStdString();
    }
}

TEST_F(ParticlesTest, AnyStoredDistanceAndAnEmptyAreaKeepEveryNumberFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    // The first five rows vary the distance alone: zero, negative, huge, infinite and not a
    // number. The others empty the area in one or both directions, and the last mixes bad values
    // in several fields.
    const SpecialEffectGeometry geometries[] = {
        {300, 38, 0, 220, 39},   {300, 38, -1, 220, 39},  {300, 38, 1e9, 220, 39},
        {300, 38, inf, 220, 39}, {300, 38, NAN, 220, 39}, {0, 38, 2, 220, 39},
        {300, 0, 2, 220, 39},    {0, 0, 2, 0, 0},         {-5, NAN, 2, inf, -3},
    };
    for (const SpecialEffectGeometry& g : geometries) {
        const std::string label = g.identity().toStdString();
        std::vector<std::unique_ptr<ParticleEffectView>> views;
        for (EdgeParticleKind kind : allKinds)
            views.push_back(std::make_unique<EdgeParticlesView>(kind, g, time.environment));
        views.push_back(std::make_unique<MatrixRainEffect>(g, time.environment));
        views.push_back(std::make_unique<InterstellarEffect>(g, time.environment));
        for (int i = 0; i < 300; ++i)
            for (auto& view : views)
                view->updateAnimation();
        for (auto& view : views) {
            // The views share a base class without access to their particles, so the casts pick
            // the checks that fit; a cast to another effect gives null and is skipped.
            if (auto* edge = dynamic_cast<EdgeParticlesView*>(view.get())) {
                for (const EdgeParticle& p : edge->particles()) {
                    ASSERT_TRUE(test::finite(p.x) && test::finite(p.y) && test::finite(p.opacity) &&
                                test::finite(p.rotation) && test::finite(p.layerOpacity))
                        << label;
                }
            }
            if (auto* rain = dynamic_cast<MatrixRainEffect*>(view.get())) {
                for (const MatrixChar& c : rain->chars()) {
                    ASSERT_TRUE(test::finite(c.x) && test::finite(c.y) && test::finite(c.opacity) &&
                                c.opacity >= 0 && c.opacity <= 1)
                        << label;
                }
            }
            if (auto* warp = dynamic_cast<InterstellarEffect*>(view.get()))
                for (const WarpStar& s : warp->stars()) {
                    ASSERT_TRUE(test::finite(s.x) && test::finite(s.y) && test::finite(s.opacity)) << label;
                    if (s.body) {
                        ASSERT_TRUE(test::finite(s.body->width) && test::finite(s.body->height) &&
                                    test::finite(s.body->angle))
                            << label;
                    }
                    if (s.trail) {
                        ASSERT_TRUE(test::finite(*s.trail)) << label;
                    }
                    // Written as a negation so that NaN counts as not positive: a plain distance
                    // <= 0 would be false for it.
                    if (!(g.distance > 0) || !std::isfinite(g.distance)) {
                        EXPECT_FALSE(s.body) << label << ": no star is drawn without a positive distance";
                    }
                }
            // The notch's area sits centred on a surface 1600 wide, starting at (1600 − 300) / 2 =
            // 650.
            const QRectF bounds = view->paintBounds(QRectF(650, 0, 300, 38));
            EXPECT_TRUE(test::finite(bounds)) << label;
            // The image is not looked at; the point is that painting with these numbers runs
            // through.
            test::render(*view, {1600, 200}, 1, QRectF(650, 0, 300, 38));
        }
    }
}

TEST_F(ParticlesTest, ParticlesAreDrawnBeyondTheNotchAndTheirBoundsCoverWhereTheyWereAndAre) {
    FallingStarsEffect stars({300, 38, 2, 220, 39}, time.environment);
    for (int i = 0; i < 120; ++i)
        stars.updateAnimation();
    const QRectF notch(650, 0, 300, 38);
    const QImage image = test::render(stars, {1600, 300}, 1, notch);
    const QRectF bounds = stars.paintBounds(notch);
    EXPECT_GT(bounds.bottom(), notch.bottom()) << "they fall below the notch";
    int outsideBounds = 0, below = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) {
                // The centre of the pixel is tested, half a point in from its corner, so a pixel
                // on the border counts by where most of it lies.
                outsideBounds += !bounds.contains(QPointF(x + 0.5, y + 0.5));
                below += y > notch.bottom();
            }
    EXPECT_EQ(outsideBounds, 0);
    // Some pixels have to be drawn below the notch, or the zero above would also hold for an empty
    // image.
    EXPECT_GT(below, 20);
}

} // namespace
