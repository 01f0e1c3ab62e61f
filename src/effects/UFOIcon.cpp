/*
 * Animates a planet with a ring, stars and a circling saucer that now and then draws a small
 * figure up in a beam. Each tick advances two clocks by fixed steps, and the update methods turn
 * them into targets for Glide values stamped with the current time; drawing reads what those
 * values present at its own time. The orbit clock stands still during an abduction, while the
 * phase clock behind stars, atmosphere, ring and trail keeps running. The saucer is updated before
 * the abduction because the beam starts from the saucer's presented position. Drawing sorts the
 * layers by z, which is how saucer, beam and figure pass behind the planet.
 */
#include "effects/UFOIcon.h"

#include "effects/EffectColors.h"
#include "effects/GlowSprite.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace orvanta::effects {

namespace {

using std::numbers::pi;
// The middle of the 56 point view, the planet's centre and the pivot of the saucer's container.
const QPointF centre(28, 28);

// Position and diameter in view points. The index into the table is also the star's index in
// m_starOpacity, so the two must stay the same length.
struct StarSpec {
    double x, y, size;
};
constexpr StarSpec starTable[20] = {{8, 10, 1.5},  {48, 8, 1},    {12, 45, 1.2}, {45, 42, 1},   {5, 28, 0.8},
                                    {52, 25, 1},   {25, 5, 1},    {38, 50, 0.8}, {16, 18, 1.1}, {30, 12, 0.9},
                                    {44, 18, 1.3}, {10, 36, 0.9}, {22, 38, 1.4}, {34, 32, 1},   {18, 52, 1.2},
                                    {50, 48, 1},   {28, 22, 0.9}, {40, 26, 1.1}, {6, 20, 0.8},  {46, 30, 0.9}};

// A colour at its alpha times a layer's opacity.
QColor faded(const QColor& colour, double opacity) {
    return withAlpha(colour, colour.alphaF() * opacity);
}

// Swings between 13 and 31 points and is 25 at time 0. It is always positive, which the tests for
// the far side depend on. The saucer feeds it the orbit clock and the trail the phase clock.
double orbitRadius(double time) {
    return 22 + 6 * std::sin(0.25 * time) + 3 * std::cos(0.4 * time);
}

QPainterPath ellipse(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

QPainterPath dome() {
    // The half-circle around (0, −4) from angle π through 3π/2 to 0, closed back to its start.
    QPainterPath path(QPointF(-6, -4));
    // Approximates the arc by 24 chords of 7.5 degrees; i = 12 gives its middle point, (0, −10).
    for (int i = 1; i <= 24; ++i) {
        const double a = pi + pi * i / 24;
        path.lineTo(6 * std::cos(a), -4 + 6 * std::sin(a));
    }
    path.closeSubpath();
    return path;
}

// A head between y = 4 and y = 7, a body line to the origin and two legs. The origin is the point
// the figure turns and shrinks about. The separate lines enclose no area, so a fill colours just
// the head.
QPainterPath victimPath() {
    QPainterPath path = ellipse(QRectF(-1.5, 4, 3, 3));
    path.moveTo(0, 4);
    path.lineTo(0, 0);
    path.moveTo(0, 0);
    path.lineTo(-2, -3);
    path.moveTo(0, 0);
    path.lineTo(2, -3);
    return path;
}

// Kept apart from the rest of the figure so that the arms can swing by themselves. The path is a
// bent line and is drawn without a fill, which would otherwise close it to a triangle.
QPainterPath armsPath() {
    QPainterPath path(QPointF(-3, 5));
    path.lineTo(0, 3);
    path.lineTo(3, 5);
    return path;
}

} // namespace

UFOIconView::UFOIconView(const EffectEnvironment& environment, QObject* parent)
    : AnimatedIconView(QSizeF(56, 56), 1.0 / 30, environment, parent), m_random(environment.nextSeed()) {
    for (auto& star : m_starOpacity)
        star = Glide<double>(0.65);
    for (auto& opacity : m_trailOpacity)
        opacity = Glide<double>(0.0);
    m_victim.position = Glide<QPointF>(QPointF(28, 16));
    m_victim.zPosition = 0.6;
    m_arms.position = Glide<QPointF>(QPointF(28, 16));
    m_arms.zPosition = 0.7;
    // Measured on the orbit clock, which gains 0.025 a tick: a wait of 2 is 80 ticks, about 2.7
    // seconds at 30 ticks a second.
    m_clocks.nextAbductionTime = m_random.uniform(2, 4);
}

void UFOIconView::tick(double now) {
    // The clocks count ticks, not elapsed time; `now` serves just to time the glides.
    m_clocks.animationPhase += 0.025;
    updatePlanetAnimation(now);
    updateUFOOrbitAnimation(now);
    updateStarsAnimation(now);
    updateTrailAnimation(now);
    updateAbductionAnimation(now);
    // Comes last so that all the updates of one tick see the same unwrapped clocks.
    normalizeTimeIfNeeded();
}

void UFOIconView::updatePlanetAnimation(double now) {
    const double p = m_clocks.animationPhase;
    // Small swings around rest: scale 0.97 to 1.03, opacity 0.17 to 0.33, and 0.02 radians of turn
    // either way.
    m_atmosphereScale.set(1 + 0.03 * std::sin(0.8 * p), now);
    m_atmosphereOpacity.set(0.25 + 0.08 * std::sin(1.2 * p), now);
    m_ringRotation.set(0.02 * std::sin(0.3 * p), now);
}

void UFOIconView::updateUFOOrbitAnimation(double now) {
    // With the clock stopped, the targets below repeat their values, so the saucer holds still
    // above its victim.
    if (!m_clocks.abductionActive)
        m_clocks.orbitTime += 0.025;
    const double T = m_clocks.orbitTime;
    // The sine makes the turn speed up and slow down. Its rate stays between 0.375 and 0.825 per
    // unit of orbit time, so the saucer never runs backwards.
    m_saucer.containerRotation.set(0.6 * T + 0.15 * std::sin(1.5 * T), now);
    const double R = orbitRadius(T);
    const double s = std::sin(0.6 * T);
    // Works out to 1 + 0.12 s, so the saucer is drawn at 0.88 on the far side and up to 1.12 on
    // the near side.
    const double k = 0.7 + 0.3 * (1 + 0.4 * s);
    m_saucer.partScale.set(k, now);
    m_saucer.partRotation.set(0.3 * s, now);
    m_saucer.partPosition.set(QPointF(R, 0), now);
    // The saucer's own small beam shows on the near side alone and reaches 0.24 at most.
    m_saucer.beamOpacity.set(std::max(0.0, 0.24 * s), now);
    for (int i = 0; i < 3; ++i)
        m_saucer.windowOpacity[size_t(i)].set(0.6 + 0.4 * std::sin(5 * T + 2 * i), now);
    // R is positive, so the sign of s decides. updateAbductionAnimation() repeats this test and
    // must agree with it, or beam and saucer would end up on different sides of the planet.
    if (s * R * 0.4 < 0) {
        // The far side of the planet.
        m_saucer.containerZ = -1;
        // On the far side the opacity lies between 0.51, at s = −1, and 0.65.
        m_saucer.containerOpacity.set(0.3 + 0.35 * (1 + 0.4 * s), now);
    } else {
        m_saucer.containerZ = 1;
        m_saucer.containerOpacity.set(1, now);
    }
}

void UFOIconView::updateStarsAnimation(double now) {
    const double p = m_clocks.animationPhase;
    for (int i = 0; i < 20; ++i) {
        // Each star twinkles faster than the one before, from a factor of 2 for star 0 to 10.55
        // for star 19, so they do not pulse together.
        const double b = p * (0.45 * i + 2);
        const double c = 0.55 + 0.45 * std::sin(1.5 * i + b) + 0.25 * std::cos(0.7 * b);
        // The sum can run from −0.15 to 1.25, hence the clamp to 0.25 to 1. At p = 0 star 0 gets
        // 0.8, while star 1 comes to about 1.25 and is cut to 1.
        m_starOpacity[size_t(i)].set(c >= 1 ? 1 : std::max(c, 0.25), now);
    }
}

void UFOIconView::updateTrailAnimation(double now) {
    const double p = m_clocks.animationPhase;
    // Uses the phase clock, so the trail goes on moving while an abduction holds the saucer.
    const double R = orbitRadius(p);
    for (int i = 0; i < 5; ++i) {
        // Each dot lags the one before by 0.08 radians on an ellipse half as high as it is wide.
        const double theta = 0.6 * p - 0.08 * (i + 1);
        // The radius drops by half a point per dot: 2, 1.5, 1, 0.5 and 0.
        const double f = (3.0 - i) / 2 + 0.5;
        m_trail[size_t(i)].set(QRectF(R * std::cos(theta) + 28 - f, 0.5 * R * std::sin(theta) + 28 - f, 2 * f, 2 * f),
                               now);
        m_trailOpacity[size_t(i)].set(0.4 - 0.08 * i, now);
    }
}

QPointF UFOIconView::saucerPoint(double now) const {
    // Until m_rendered is set the point is computed from the frozen clock. After that it comes
    // from the presented glides, so the beam is attached to the saucer as it is drawn at `now` and
    // not to its target.
    if (!m_rendered) {
        const double F = m_clocks.frozenOrbitTime;
        const double R = orbitRadius(F);
        const double phi = 0.6 * F + 0.15 * std::sin(1.5 * F);
        return {28 + R * std::cos(phi), 28 + R * std::sin(phi)};
    }
    // The body's origin is its position in the container, which turns about its centre.
    QTransform container;
    // The calls apply to a point in reverse order: the centre moves to the origin, the turn
    // happens there, then it moves back.
    container.translate(centre.x(), centre.y());
    container.rotateRadians(m_saucer.containerRotation.presented(now));
    container.translate(-centre.x(), -centre.y());
    return container.map(m_saucer.partPosition.presented(now));
}

void UFOIconView::updateAbductionAnimation(double now) {
    Clocks& c = m_clocks;
    if (!c.abductionActive) {
        // The wait is compared on the orbit clock. When it is over, the same tick goes on into the
        // first step of the abduction.
        if (c.orbitTime < c.nextAbductionTime)
            return;
        c.abductionActive = true;
        c.abductionProgress = 0;
        c.frozenOrbitTime = c.orbitTime;
    }
    // Progress reaches 1 after 84 ticks, about 2.8 seconds, and the thresholds below divide that
    // run into five phases.
    c.abductionProgress += 0.012;
    const double q = c.abductionProgress;
    const double F = c.frozenOrbitTime;
    const double R = orbitRadius(F);
    const bool behind = std::sin(0.6 * F) * R * 0.4 < 0;
    // Behind the planet all three lie between the saucer's −1 and the 0 of the still layers; in
    // front they lie between 0 and the saucer's 1. The order beam, figure, arms is the same on
    // both sides.
    m_spotlight.zPosition = behind ? -0.5 : 0.4;
    m_victim.zPosition = behind ? -0.4 : 0.6;
    m_arms.zPosition = behind ? -0.3 : 0.7;

    const QPointF u = saucerPoint(now);
    const double ux = u.x(), uy = u.y();
    const double dx = 28 - ux, dy = 28 - uy;
    // The lower limit avoids a division by zero if the saucer sits on the planet's centre.
    const double d = std::max(std::hypot(dx, dy), 0.001);
    const double nx = dx / d, ny = dy / d;
    // The point on the planet's edge, 14 points from the centre, that faces the saucer. With the
    // saucer at (53, 28), n is (−1, 0) and the point is (42, 28).
    const double gx = 28 - 14 * nx, gy = 28 - 14 * ny;

    // Body and arms are separate figures, so position and opacity are set on both at once to keep
    // them joined.
    auto place = [&](const QPointF& at, double opacity) {
        m_victim.position.set(at, now);
        m_arms.position.set(at, now);
        m_victim.opacity.set(opacity, now);
        m_arms.opacity.set(opacity, now);
    };
    if (q < 0.15) {
        // Phase one: beam and figure fade in at the ground over about 12 ticks.
        const double a = q / 0.15;
        m_spotlight.opacity.set(0.8 * a, now);
        place(QPointF(gx, gy), a);
        // The previous abduction left both figures shrunk and turned, so they are reset while
        // still faint.
        for (Figure* f : {&m_victim, &m_arms}) {
            f->scale.set(1, now);
            f->rotation.set(0, now);
        }
    } else if (q < 0.25) {
        m_spotlight.opacity.set(0.7 + 0.15 * std::sin(80 * q), now);
        // Phase two: the offset runs along (−ny, nx), at right angles to the beam, and reaches 1.5
        // points either way.
        const double w = 1.5 * std::sin(100 * q);
        // A shake across the beam.
        place(QPointF(gx - ny * w, gy + nx * w), 1);
        m_arms.rotation.set(0.5 * std::sin(60 * q), now);
    } else if (q < 0.65) {
        m_spotlight.opacity.set(0.8, now);
        // Phase three: k moves the figure in a straight line from the ground to the saucer while
        // the body makes two full turns. At q = 0.45, k is 0.5: halfway up and one turn done.
        const double k = (q - 0.25) / 0.4;
        place(QPointF(gx + k * (ux - gx), gy + k * (uy - gy)), 1);
        m_arms.rotation.set(0.8 * std::sin(50 * q), now);
        m_victim.rotation.set(4 * pi * k, now);
    } else if (q < 0.85) {
        // Phase four: at the saucer the figure fades, makes three turns and shrinks, with the
        // scale held at 0.05 or more. The beam dims from 0.8 to 0.32.
        const double k = (q - 0.65) / 0.2;
        place(QPointF(ux, uy), 1 - k);
        for (Figure* f : {&m_victim, &m_arms}) {
            f->scale.set(std::max(1 - k, 0.05), now);
            f->rotation.set(6 * pi * k, now);
        }
        m_spotlight.opacity.set(0.8 * (1 - 0.6 * k), now);
    } else {
        // Phase five: the figure is gone and the beam fades out. The last step overshoots, 84 ×
        // 0.012 = 1.008, which makes this value slightly negative; the zero set below replaces it.
        m_spotlight.opacity.set(0.5 * (1 - (q - 0.85) / 0.15), now);
        m_victim.opacity.set(0, now);
        m_arms.opacity.set(0, now);
        if (q >= 1) {
            c.abductionActive = false;
            m_spotlight.opacity.set(0, now);
            // The next wait is 4 to 8 units, or 160 to 320 ticks. It counts from the halted clock,
            // which moves again on the next tick.
            c.nextAbductionTime = c.orbitTime + m_random.uniform(4, 8);
        }
    }
    // 10 points wide at the saucer (2 points lower), 20 at the ground.
    m_spotlight.path.set({QPointF(ux - 5 * ny, uy - 2 + 5 * nx), QPointF(gx - 10 * ny, gy + 10 * nx),
                          QPointF(gx + 10 * ny, gy - 10 * nx), QPointF(ux + 5 * ny, uy - 2 - 5 * nx)},
                         now);
}

// Keeps both clocks within one period so that they do not grow without end. The two wrap
// independently.
void UFOIconView::normalizeTimeIfNeeded() {
    constexpr double L = normalizePeriod;
    Clocks& c = m_clocks;
    if (c.animationPhase > L)
        c.animationPhase = std::fmod(c.animationPhase, L);
    if (c.orbitTime > L) {
        const double wrapped = std::fmod(c.orbitTime, L);
        // The times stored on the orbit clock move back by the same amount, or the next abduction
        // would lie a whole period away.
        const double shift = c.orbitTime - wrapped;
        c.orbitTime = wrapped;
        c.frozenOrbitTime = std::max(0.0, c.frozenOrbitTime - shift);
        // Leaves a wait of at least 2 units after a wrap: 3 units remaining stay 3, but 1 becomes
        // 2.
        c.nextAbductionTime = std::max(wrapped + 2, c.nextAbductionTime - shift);
    }
}

// True while at least one animated value is still on its way to its target. A newly added Glide
// member has to be listed here too, or its motion goes unreported.
bool UFOIconView::isGliding(double now) const {
    auto any = [now](const auto&... glides) { return (glides.isGliding(now) || ...); };
    const Saucer& s = m_saucer;
    if (any(s.containerRotation, s.containerOpacity, s.partPosition, s.partScale, s.partRotation, s.beamOpacity,
            s.windowOpacity[0], s.windowOpacity[1], s.windowOpacity[2], m_atmosphereScale, m_atmosphereOpacity,
            m_ringRotation, m_spotlight.path, m_spotlight.opacity))
        return true;
    for (const Figure* f : {&m_victim, &m_arms})
        if (any(f->position, f->scale, f->rotation, f->opacity))
            return true;
    for (const auto& g : m_starOpacity)
        if (g.isGliding(now))
            return true;
    for (size_t i = 0; i < m_trail.size(); ++i)
        if (m_trail[i].isGliding(now) || m_trailOpacity[i].isGliding(now))
            return true;
    return false;
}

void UFOIconView::drawSaucer(QPainter& painter, double now) const {
    const Saucer& s = m_saucer;
    const double container = painter.opacity() * clamp01(s.containerOpacity.presented(now));
    if (container <= 0)
        return;
    painter.save();
    // Turns the container about the view's centre and then applies the body's place in it, the
    // same order as in saucerPoint(). Changing one without the other would detach the beam from
    // the saucer.
    painter.translate(centre);
    // The glides hold radians, QPainter::rotate() takes degrees.
    painter.rotate(s.containerRotation.presented(now) * 180 / pi);
    painter.translate(-centre);
    painter.translate(s.partPosition.presented(now));
    painter.rotate(s.partRotation.presented(now) * 180 / pi);
    const double k = s.partScale.presented(now);
    painter.scale(k, k);
    // The layers' opacities go into their colours (a painter opacity costs the raster engine its fast paths).
    painter.setPen(QPen(faded(rgb(0.95, 0.95, 0.98), container), 0.5));
    painter.setBrush(faded(rgb(0.8, 0.82, 0.87), container));
    painter.drawEllipse(QRectF(-10, -3, 20, 6));
    static const QPainterPath domePath = dome();
    painter.setPen(QPen(faded(rgb(0, 0.7, 0.9), container), 0.5));
    painter.setBrush(faded(rgb(0, 0.9, 1), container));
    painter.drawPath(domePath);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(faded(rgb(1, 0.9, 0.3, 0.9), container * clamp01(s.windowOpacity[size_t(i)].presented(now))));
        // Three windows of 2.6 points, centred at x = −5, 0 and 5.
        const double x = -5 + 5 * i;
        painter.drawEllipse(QRectF(x - 1.3, -1.5, 2.6, 2.6));
    }
    const double beam = container * clamp01(s.beamOpacity.presented(now));
    if (beam > 0) {
        painter.setBrush(faded(rgb(0.2, 1, 0.4, 0.6), beam));
        // A beam that widens from 8 to 14 points and turns and scales with the saucer, unlike the
        // abduction's spotlight, which is placed in view coordinates.
        const QPointF polygon[] = {{-4, 4}, {-7, 14}, {7, 14}, {4, 4}};
        painter.drawPolygon(polygon, 4);
    }
    painter.restore();
}

void UFOIconView::drawFigure(QPainter& painter, const Figure& figure, const QPainterPath& path, bool filled,
                             double now) const {
    const double opacity = painter.opacity() * clamp01(figure.opacity.presented(now));
    if (opacity <= 0)
        return;
    painter.save();
    // Place, turn, then scale, so the figure spins and shrinks about its own origin. The outline's
    // width shrinks with it.
    painter.translate(figure.position.presented(now));
    painter.rotate(figure.rotation.presented(now) * 180 / pi);
    const double k = figure.scale.presented(now);
    painter.scale(k, k);
    painter.setPen(QPen(faded(rgb(0.2, 0.8, 0.3), opacity), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(filled ? QBrush(faded(rgb(0.3, 0.9, 0.4), opacity)) : QBrush(Qt::NoBrush));
    painter.drawPath(path);
    painter.restore();
}

void UFOIconView::draw(QPainter& painter, double now) const {
    static const QPainterPath victim = victimPath();
    static const QPainterPath arms = armsPath();
    const double base = painter.opacity();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Each lambda below paints one layer; the loop at the end decides when it runs.
    auto stars = [&] {
        for (size_t i = 0; i < 20; ++i) {
            const StarSpec& star = starTable[i];
            // The key holds the star's size but not its opacity, which is passed when drawing, so
            // twinkling does not change the key.
            const GlowSpriteKey key{0x30000u, star.size, Qt::white, Qt::white, 2.5, {}};
            const GlowSprite& sprite =
                glowSprite(painter, key, [](double size) { return ellipse(QRectF(-size / 2, -size / 2, size, size)); });
            drawGlowSprite(painter, sprite, QPointF(star.x, star.y), m_starOpacity[i].presented(now), 0.9);
        }
    };
    // Translucent antialiased shapes are the raster engine's slow path: the atmosphere, the planet and the ring
    // are drawn once at the device's scale and blitted; the ring is moved with its small turn about the view's
    // corner (its tilt of a degree at most is left out), the atmosphere scaled about that corner.
    auto atmosphere = [&] {
        // One point larger than the disc on each side, which leaves room for its soft edge.
        const QRectF bounds(10, 10, 36, 36);
        const QImage& image = cachedPicture(painter, m_atmospherePicture, bounds, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(rgb(0.5, 0.8, 1, 0.3));
            p.drawEllipse(QRectF(11, 11, 34, 34));
        });
        const double k = m_atmosphereScale.presented(now);
        painter.save();
        // Switched off inside save and restore, so the layers that follow keep the smoothing set
        // above.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setOpacity(base * clamp01(m_atmosphereOpacity.presented(now)));
        // Scaling the top-left corner as well makes the view's origin the fixed point: at k = 1.03
        // the corner goes from (10, 10) to (10.3, 10.3).
        painter.drawImage(QRectF(bounds.topLeft() * k, m_atmospherePicture.size * k), image);
        painter.restore();
    };
    auto planet = [&] {
        paintPicture(painter, m_planetPicture, QRectF(13, 13, 30, 30), 1, [](QPainter& p) {
            p.setPen(QPen(rgb(0.1, 0.3, 0.6), 0.5));
            p.setBrush(rgb(0.2, 0.5, 0.9));
            p.drawEllipse(QRectF(14, 14, 28, 28));
            p.setPen(Qt::NoPen);
            p.setBrush(rgb(0.3, 0.7, 0.4));
            p.drawEllipse(QRectF(22, 26, 8, 6));
            p.drawEllipse(QRectF(30, 32, 5, 4));
            p.setBrush(withAlpha(Qt::white, 0.4));
            p.drawEllipse(QRectF(17, 17, 6, 6));
        });
    };
    auto ring = [&] {
        // Has to contain the ellipse plus half its 2.5 point outline, or the ring would be cut
        // off.
        const QRectF bounds(14, 22, 28, 12);
        const QImage& image = cachedPicture(painter, m_ringPicture, bounds, [](QPainter& p) {
            p.setPen(QPen(rgb(0.8, 0.7, 0.6, 0.6), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(16, 24, 24, 8));
        });
        const QPointF middle(28, 28);
        // The shift is how far the planet's centre would travel in the turn: 0.02 radians move it
        // by about (−0.57, 0.55).
        const QPointF turned = QTransform().rotateRadians(m_ringRotation.presented(now)).map(middle);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.setOpacity(base * 0.7);
        painter.drawImage(QRectF(bounds.topLeft() + turned - middle, m_ringPicture.size), image);
        painter.restore();
    };
    auto trail = [&] {
        painter.setPen(Qt::NoPen);
        for (size_t i = 0; i < 5; ++i) {
            const double opacity = base * clamp01(m_trailOpacity[i].presented(now));
            // A dot has no rectangle until the first tick has set one.
            if (!m_trail[i].has() || opacity <= 0)
                continue;
            painter.setBrush(faded(rgb(0.5, 0.8, 1, 0.5), opacity));
            painter.drawEllipse(m_trail[i].presented(now));
        }
    };
    auto spotlight = [&] {
        const double opacity = base * clamp01(m_spotlight.opacity.presented(now));
        if (!m_spotlight.path.has() || opacity <= 0)
            return;
        const std::vector<QPointF> points = m_spotlight.path.presented(now);
        painter.setPen(QPen(faded(rgb(0.5, 1, 0.6, 0.8), opacity), 1));
        painter.setBrush(faded(rgb(0.4, 1, 0.5, 0.5), opacity));
        painter.drawPolygon(points.data(), int(points.size()));
    };

    // The layers in the order they were added, drawn by z position (a stable sort keeps that order among equals).
    enum class Layer { stars, atmosphere, planet, ring, saucer, trail, spotlight, victim, arms };
    // During an abduction on the far side the order is saucer, spotlight, victim, arms and then
    // the layers at 0, so the planet covers them. On the near side the layers at 0 come first and
    // the saucer last, over beam and figure.
    std::array<std::pair<double, Layer>, 9> layers{{{0, Layer::stars},
                                                    {0, Layer::atmosphere},
                                                    {0, Layer::planet},
                                                    {0, Layer::ring},
                                                    {m_saucer.containerZ, Layer::saucer},
                                                    {0, Layer::trail},
                                                    {m_spotlight.zPosition, Layer::spotlight},
                                                    {m_victim.zPosition, Layer::victim},
                                                    {m_arms.zPosition, Layer::arms}}};
    std::stable_sort(layers.begin(), layers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& layer : layers) {
        switch (layer.second) {
        case Layer::stars:
            stars();
            break;
        case Layer::atmosphere:
            atmosphere();
            break;
        case Layer::planet:
            planet();
            break;
        case Layer::ring:
            ring();
            break;
        case Layer::saucer:
            drawSaucer(painter, now);
            break;
        case Layer::trail:
            trail();
            break;
        case Layer::spotlight:
            spotlight();
            break;
        case Layer::victim:
            drawFigure(painter, m_victim, victim, true, now);
            break;
        case Layer::arms:
            drawFigure(painter, m_arms, arms, false, now);
            break;
        }
    }
}

} // namespace orvanta::effects
