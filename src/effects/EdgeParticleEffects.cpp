/*
 * Moves small glowing shapes away from three edges of the view and paints them, with y pointing
 * up. The constructor fills m_particles from the Style of the kind and then calls
 * particlesCreated(). From then on tick() moves each particle, turns its distance from the start
 * into a fade, and has spawn() reuse the same slot once it has gone far enough. draw() and
 * particleBounds() change no particle: they read the position, turn and opacities that the
 * constructor or the last tick() left behind.
 */
#include "effects/EdgeParticleEffects.h"

#include "effects/EffectColors.h"
#include "effects/GlowSprite.h"
#include "effects/LayerPainting.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace orvanta::effects {

namespace {

using std::numbers::pi;

// A closed star polygon of `points` points, the first at `firstAngle`, inner radius 0.4 × size.
QPainterPath starPolygon(int points, double size, double firstAngle) {
    QPolygonF polygon;
    for (int i = 0; i < 2 * points; ++i) {
        // Half the turn between two tips, so even steps land on tips and odd steps between them:
        // five points give ten corners, 36° apart.
        const double angle = i * pi / points + firstAngle;
        const double radius = i % 2 == 0 ? size : 0.4 * size;
        polygon << QPointF(radius * std::cos(angle), radius * std::sin(angle));
    }
    QPainterPath path;
    path.addPolygon(polygon);
    // addPolygon() does not join the last corner to the first; this does.
    path.closeSubpath();
    return path;
}

// The turn after which the shape looks the same again.
double symmetry(EdgeParticleKind kind) {
    switch (kind) {
    case EdgeParticleKind::stars:
        return 2 * pi / 5;
    case EdgeParticleKind::snow:
        return pi / 3;
    case EdgeParticleKind::sakura:
        return pi;
    case EdgeParticleKind::fireflies:
        // A circle looks the same at any turn. draw() does not ask for it, because fireflies do
        // not rotate.
        break;
    }
    return 2 * pi;
}

// How far the shape reaches from its centre.
double extent(EdgeParticleKind kind, double size) {
    // Must agree with shape(): size is the full width of a firefly, but the distance from centre
    // to tip for the others.
    return kind == EdgeParticleKind::fireflies ? size / 2 : size;
}

} // namespace

const EdgeParticlesView::Style& EdgeParticlesView::style(EdgeParticleKind kind) {
    // The styles are static because each view keeps a reference to its own in m_style instead of a
    // copy.
    static const Style stars{.count = 15, .sizeMin = 2, .sizeMax = 6, .fill = Qt::black, .shadowColour = Qt::white,
                             .shadowOffset = {0, 0}, .shadowRadius = 1.5, .shadowOpacity = 0.8, .speedMin = 0.3,
                             .speedMax = 0.8, .rotates = true, .rotationSpeedMax = 0.04, .glows = false,
                             .bottomFloorAtCreation = 0, .bottomFloorOnRespawn = 0,
                             .bottomHeadingMaxAtCreation = 1.75 * pi, .bottomHeadingMaxOnRespawn = 1.75 * pi};
    // Fireflies leave their shadow where a layer puts it by default: 3 points below.
    static const Style fireflies{.count = 10, .sizeMin = 2, .sizeMax = 4, .fill = rgb(1, 0.95, 0.6),
                                 .shadowColour = rgb(1, 0.9, 0.4), .shadowOffset = {0, -3}, .shadowRadius = 5,
                                 .shadowOpacity = 1.0, .speedMin = 0.3, .speedMax = 0.6, .rotates = false,
                                 .rotationSpeedMax = 0, .glows = true, .bottomFloorAtCreation = 0,
                                 .bottomFloorOnRespawn = 0, .bottomHeadingMaxAtCreation = 1.75 * pi,
                                 .bottomHeadingMaxOnRespawn = 1.75 * pi};
    // The two bottom settings differ here: the first flakes use floor 0 and headings up to 1.75π,
    // respawned ones floor 1 and headings up to 1.5π.
    static const Style snow{.count = 20, .sizeMin = 2, .sizeMax = 5, .fill = Qt::white, .shadowColour = grey(0.9),
                            .shadowOffset = {0, 0}, .shadowRadius = 2, .shadowOpacity = 0.8, .speedMin = 0.4,
                            .speedMax = 0.8, .rotates = true, .rotationSpeedMax = 0.02, .glows = false,
                            .bottomFloorAtCreation = 0, .bottomFloorOnRespawn = 1,
                            .bottomHeadingMaxAtCreation = 1.75 * pi, .bottomHeadingMaxOnRespawn = 1.5 * pi};
    static const Style sakura{.count = 15, .sizeMin = 3, .sizeMax = 6, .fill = rgb(1, 0.75, 0.8, 0.9),
                              .shadowColour = rgb(1, 0.6, 0.7), .shadowOffset = {0, 0}, .shadowRadius = 2.5,
                              .shadowOpacity = 0.9, .speedMin = 0.3, .speedMax = 0.7, .rotates = true,
                              .rotationSpeedMax = 0.04, .glows = false, .bottomFloorAtCreation = 1,
                              .bottomFloorOnRespawn = 1, .bottomHeadingMaxAtCreation = 1.5 * pi,
                              .bottomHeadingMaxOnRespawn = 1.5 * pi};
    switch (kind) {
    case EdgeParticleKind::stars:
        return stars;
    case EdgeParticleKind::fireflies:
        return fireflies;
    case EdgeParticleKind::snow:
        return snow;
    case EdgeParticleKind::sakura:
        break;
    }
    return sakura;
}

QPainterPath EdgeParticlesView::shape(EdgeParticleKind kind, double size) {
    QPainterPath path;
    switch (kind) {
    case EdgeParticleKind::stars:
        // Five points, the first facing straight down.
        return starPolygon(5, size, -pi / 2);
    case EdgeParticleKind::snow:
        // Six points, the first facing right.
        return starPolygon(6, size, 0);
    case EdgeParticleKind::fireflies:
        path.addEllipse(QRectF(-size / 2, -size / 2, size, size));
        return path;
    case EdgeParticleKind::sakura:
        // Twice as high as wide: size 4 gives 4 by 8 points, reaching 4 points from the centre, as
        // extent() says.
        path.addEllipse(QRectF(-size / 2, -size, size, 2 * size));
        return path;
    }
    return path;
}

EdgeParticlesView::EdgeParticlesView(EdgeParticleKind kind, const notch::SpecialEffectGeometry& geometry,
                                     const EffectEnvironment& environment, QObject* parent)
    : ParticleEffectView(geometry, environment, 1.0 / 60, parent), m_kind(kind), m_style(style(kind)) {
    for (int i = 0; i < m_style.count; ++i) {
        EdgeParticle particle;
        spawn(particle, true);
        // Set here and not in spawn(), so a respawned firefly carries on its pulse without a jump.
        // At 0.05 to 0.1 radians a tick, one pulse takes about 126 to 63 ticks.
        if (m_style.glows) {
            particle.glowPhase = random().uniform(0, 2 * pi);
            particle.glowSpeed = random().uniform(0.05, 0.1);
        }
        particle.layerOpacity = 1;
        // For kinds that do not glow this is the final value, as neither tick() nor spawn()
        // touches it.
        particle.shadowOpacity = m_style.shadowOpacity;
        m_particles.push_back(particle);
    }
    // Has to wait until here: the base class constructor runs before m_particles exists.
    particlesCreated();
}

// Places a particle on a random edge and draws its motion, size and turn anew. The layer opacities
// and the glow fields stay as they were, so the caller sets them. For a given seed the order of
// the draws decides the picture, so moving one changes all that follow.
void EdgeParticlesView::spawn(EdgeParticle& p, bool creating) {
    EffectRandom& r = random();
    const double floor = creating ? m_style.bottomFloorAtCreation : m_style.bottomFloorOnRespawn;
    const double L = leftEdge(), R = rightEdge(), B = bottomEdge(floor);
    // Keeps the side range from turning over when the bottom edge lies above the view height.
    // Without a floor, uniform() treats such a range alike and returns B.
    const double top = floor > 0 ? std::max(viewHeight(), B) : viewHeight();
    double x = 0, y = 0, headingMin = 0, headingMax = 0;
    switch (r.pick(3)) {
    case 0:
        x = L;
        y = r.uniform(B, top);
        // Angles run anticlockwise from the right, so 198° to 252° points left and down. The right
        // edge mirrors this with 288° to 342°.
        headingMin = 1.1 * pi;
        headingMax = 1.4 * pi;
        break;
    case 1:
        x = r.uniform(L, std::max(L, R));
        y = B;
        headingMin = 1.25 * pi;
        // From 225°, a limit of 1.75π allows drift to both sides, while 1.5π ends at straight down
        // and leaves only leftward headings.
        headingMax = creating ? m_style.bottomHeadingMaxAtCreation : m_style.bottomHeadingMaxOnRespawn;
        break;
    default:
        x = R;
        y = r.uniform(B, top);
        headingMin = 1.6 * pi;
        headingMax = 1.9 * pi;
        break;
    }
    const double heading = r.uniform(headingMin, headingMax);
    const double speed = r.uniform(m_style.speedMin, m_style.speedMax);
    p.velocityX = std::cos(heading) * speed;
    p.velocityY = std::sin(heading) * speed;
    // The multiplier stretches only the way before the fade; the 40 and 60 points in tick() stay
    // fixed.
    p.fadeStartDistance = distanceMultiplier() * r.uniform(40, 80);
    p.startX = p.x = x;
    p.startY = p.y = y;
    p.opacity = 1;
    p.distanceTraveled = 0;
    p.size = r.uniform(m_style.sizeMin, m_style.sizeMax);
    if (m_style.rotates) {
        p.rotation = r.uniform(0, 2 * pi);
        p.rotationSpeed = r.uniform(-m_style.rotationSpeedMax, m_style.rotationSpeedMax);
    }
}

void EdgeParticlesView::tick() {
    for (EdgeParticle& p : m_particles) {
        // Velocities are points per tick, not per second, so the visible speed depends on how
        // often this runs.
        p.x += p.velocityX;
        p.y += p.velocityY;
        if (m_style.rotates)
            p.rotation += p.rotationSpeed;
        if (m_style.glows)
            p.glowPhase += p.glowSpeed;
        p.distanceTraveled = std::hypot(p.x - p.startX, p.y - p.startY);
        double fade = 1;
        // Written as a negation so that a distance that is not a number also enters the branch;
        // the isfinite() test below then makes it invisible.
        if (!(p.distanceTraveled < p.fadeStartDistance))
            fade = std::max(1 - (p.distanceTraveled - p.fadeStartDistance) / 40, 0.0);
        // With a fade start of 50, opacity is 1 up to 50, 0.5 at 70 and 0 from 90 on; the respawn
        // follows beyond 110. The old fade is 0 by then, so it is reset to show the new particle
        // at once.
        if (p.distanceTraveled > p.fadeStartDistance + 60) {
            spawn(p, false);
            fade = 1;
        }
        p.opacity = std::clamp(std::isfinite(fade) ? fade : 0.0, 0.0, 1.0);
        if (m_style.glows) {
            // The sine plus one runs from 0 to 2, so the glow swings between 0.5 and 1.
            const double glow = 0.5 + 0.25 * (std::sin(p.glowPhase) + 1);
            p.layerOpacity = glow * p.opacity;
            p.shadowOpacity = glow;
        } else {
            p.layerOpacity = p.opacity;
        }
    }
}

void EdgeParticlesView::draw(QPainter& painter) const {
    const double base = painter.opacity();
    for (const EdgeParticle& p : m_particles) {
        if (p.layerOpacity <= 0)
            continue;
        // The key has to name whatever changes the look of the sprite: the kind stands for the
        // outline, the rest for size, colours and shadow.
        GlowSpriteKey key{std::uint32_t(m_kind), p.size, m_style.fill, m_style.shadowColour, m_style.shadowRadius,
                          m_style.shadowOffset};
        if (!m_style.rotates) {
            const GlowSprite& sprite = glowSprite(painter, key, [this](double size) { return shape(m_kind, size); });
            drawGlowSprite(painter, sprite, QPointF(p.x, p.y), p.layerOpacity, p.shadowOpacity);
            continue;
        }
        // A turning particle: its shadow made for the nearest of a few turns, its shape drawn exactly.
        key.rotation = glowTurn(p.rotation, symmetry(m_kind));
        const GlowSprite& sprite = glowSprite(painter, key, [this](double size) { return shape(m_kind, size); });
        drawGlowSprite(painter, sprite, QPointF(p.x, p.y), p.layerOpacity, p.shadowOpacity, 1, false);
        QTransform place;
        // Qt applies the later call first, so the shape turns about its own centre and is then
        // moved into place.
        place.translate(p.x, p.y);
        place.rotateRadians(p.rotation);
        painter.setOpacity(base * std::min(p.layerOpacity, 1.0));
        painter.fillPath(place.map(shape(m_kind, p.size)), m_style.fill);
        // Restored before the next particle, whose sprite would otherwise be painted with this
        // one's fade.
        painter.setOpacity(base);
    }
}

QRectF EdgeParticlesView::particleBounds() const {
    // Starts as a null rectangle, which adds nothing to a union, so the origin is not pulled in.
    // Without particles it stays null.
    QRectF bounds;
    const double margin = glowMargin(m_style.shadowRadius, m_style.shadowOffset) + 1;
    for (const EdgeParticle& p : m_particles) {
        // Turned sprites reach further along their diagonals.
        const double e = extent(m_kind, p.size) * 1.5 + margin;
        bounds |= around(QPointF(p.x, p.y), e, e);
    }
    return bounds;
}

} // namespace orvanta::effects
