/*
 * Runs a set of stars that the constructor creates once and tick() then recycles in place through
 * respawnStar(). Each tick accelerates and moves a star, derives its opacity from the distance
 * covered, and rebuilds the optional body and trail. draw() and particleBounds() only read that
 * state, so what is painted is what the last tick left. Coordinates are y-up, so downward motion
 * has a negative y velocity.
 */
#include "effects/InterstellarEffect.h"

#include "effects/EffectColors.h"
#include "effects/GlowSprite.h"
#include "effects/LayerPainting.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace orvanta::effects {

namespace {

using std::numbers::pi;
constexpr double starShadowRadius = 3;
constexpr double starShadowOpacity = 0.8;

QPainterPath circle(double diameter) {
    QPainterPath path;
    path.addEllipse(QRectF(-diameter / 2, -diameter / 2, diameter, diameter));
    return path;
}

} // namespace

InterstellarEffect::InterstellarEffect(const notch::SpecialEffectGeometry& geometry,
                                       const EffectEnvironment& environment, QObject* parent)
    : ParticleEffectView(geometry, environment, 1.0 / 60, parent) {
    for (int i = 0; i < starCount; ++i) {
        WarpStar star;
        respawnStar(star);
        m_stars.push_back(star);
    }
    particlesCreated();
}

void InterstellarEffect::respawnStar(WarpStar& s) {
    EffectRandom& r = random();
    // With the notch no taller than the view, the centre lies half a notch height below the top: H
    // = 200 and NH = 32 give (200 + 168) / 2 = 184.
    const double W = viewWidth(), H = viewHeight(), NW = notchWidth(), NH = notchHeight();
    // A disc half-way between the notch's bottom edge and the top.
    const QPointF centre(W * 0.5, (H + std::max(H - NH, 0.0)) * 0.5);
    const double polar = r.uniform(0, 2 * pi);
    // Drawing the radius itself uniformly, rather than the area, crowds the stars towards the
    // centre of the disc.
    const double radius = r.uniform(0, 0.3 * std::min(NH, NW));
    s.startX = s.x = centre.x() + radius * std::cos(polar);
    s.startY = s.y = centre.y() + radius * std::sin(polar);
    double heading = 0;
    // Stars left of the middle zone head down and left, stars right of it down and right. The side
    // zones begin 0.2 NW from the centre while the disc reaches 0.3 of the notch's smaller side,
    // so a 200 × 32 notch (9.6 against 40) uses the middle range.
    if (s.x < (W - NW) * 0.5 + 0.3 * NW)
        heading = r.uniform(0.6 * pi, 0.9 * pi);
    else if (s.x > (W + NW) * 0.5 - 0.3 * NW)
        heading = r.uniform(0.1 * pi, 0.4 * pi);
    else
        heading = r.uniform(0.35 * pi, 0.65 * pi);
    s.speed = r.uniform(0.5, 1.5);
    // Downwards in every zone.
    s.velocityX = std::cos(heading) * s.speed;
    s.velocityY = -std::sin(heading) * s.speed;
    s.acceleration = r.uniform(1.02, 1.06);
    s.baseSize = r.uniform(1, 2.5);
    s.opacity = 0;
    s.distanceTraveled = 0;
    s.trailLength = 0;
    // The second draw splits only the remaining 30 %, so about 70 % of stars are blue, 15 % red to
    // orange and 15 % have hue 0. The low saturation below keeps them all pale.
    if (r.uniform(0, 1) < 0.7)
        s.hue = r.uniform(0.55, 0.65);
    else if (r.uniform(0, 1) < 0.5)
        s.hue = r.uniform(0, 0.1);
    else
        s.hue = 0;
    s.colour = hsb(s.hue, r.uniform(0, 0.3), 1);
}

void InterstellarEffect::tick() {
    const double M = maxDistance();
    const double F = 0.6 * M;
    // Without a positive, finite distance nothing can be measured against it: no star is drawn.
    const bool drawable = std::isfinite(M) && M > 0;
    for (WarpStar& s : m_stars) {
        // The factor compounds per tick until the cap of 15. Rescaling the velocity to the new
        // speed keeps its direction: (0.6, -0.8) at speed 1.05 becomes (0.63, -0.84).
        s.speed = std::min(s.speed * s.acceleration, 15.0);
        const double length = std::hypot(s.velocityX, s.velocityY);
        if (length > 0) {
            s.velocityX *= s.speed / length;
            s.velocityY *= s.speed / length;
        }
        s.x += s.velocityX;
        s.y += s.velocityY;
        s.distanceTraveled = std::hypot(s.x - s.startX, s.y - s.startY);
        s.trailLength = std::min(s.speed * 4, 40.0);
        double opacity = 1;
        // The star fades in over its first 10 units and out between F and M. With M = 120, F is 72
        // and a star at 96 has opacity 1 - 24 / 48 = 0.5.
        if (s.distanceTraveled < 10)
            opacity = s.distanceTraveled / 10;
        else if (s.distanceTraveled > F)
            opacity = std::max(1 - (s.distanceTraveled - F) / (M - F), 0.0);
        // Clamping alone would let a NaN through, which M = 0 can produce as 0 / 0.
        s.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
        // A respawned star runs through the rest of this pass with opacity 0, so it gets a body
        // but no trail, and draw() skips it until a later tick has moved it.
        if (s.distanceTraveled > M || s.opacity <= 0 || !drawable)
            respawnStar(s);

        s.body.reset();
        s.trail.reset();
        if (!drawable)
            continue;
        const double angle = std::atan2(s.velocityY, s.velocityX);
        // The width grows to 1.5 times the base size at M. The length follows the speed: flattened
        // below 3, round at 3, and three times the width from 9 upwards.
        const double w = s.baseSize * (s.distanceTraveled / M * 0.5 + 1);
        const double h = w * std::min(s.speed / 3, 3.0);
        s.body = WarpStar::Body{w, h, angle};
        if (s.trailLength > 2 && s.opacity > 0.1) {
            s.trail = QLineF(s.x, s.y, s.x - std::cos(angle) * s.trailLength, s.y - std::sin(angle) * s.trailLength);
            s.trailWidth = w * 0.6;
        }
    }
}

void InterstellarEffect::draw(QPainter& painter) const {
    const double base = painter.opacity();
    for (const WarpStar& s : m_stars) {
        if (!s.body || s.opacity <= 0)
            continue;
        // Opacities go into the colours (a painter opacity costs the raster engine its fast paths).
        if (s.trail) {
            painter.setPen(QPen(withAlpha(s.colour, 0.6 * base * s.opacity * 0.5), s.trailWidth, Qt::SolidLine,
                                Qt::RoundCap));
            painter.drawLine(*s.trail);
        }
        // The shadow: that of a round star as wide as the body's mean diameter (to the half point, its colour to a
        // few steps, so that the shadows are shared); the body itself drawn exactly.
        const double diameter = std::max(0.5, std::round((s.body->width + s.body->height) / 2 * 2) / 2);
        const QColor tint = hsb(std::round(s.hue * 32) / 32, std::round(s.colour.hsvSaturationF() * 16) / 16, 1);
        // The tag lies above the 0x10000 to 0x1FFFF range that the matrix glyphs use, so the two
        // effects' keys cannot be equal.
        const GlowSpriteKey key{0x20000u, diameter, tint, tint, starShadowRadius, {}};
        const GlowSprite& sprite = glowSprite(painter, key, circle);
        drawGlowSprite(painter, sprite, QPointF(s.x, s.y), s.opacity, starShadowOpacity, 1, false);
        QTransform place;
        place.translate(s.x, s.y);
        // The body's length lies along y, so a star moving right (angle 0) needs a quarter turn
        // back to point along x.
        place.rotateRadians(s.body->angle - pi / 2);
        QPainterPath body;
        body.addEllipse(QRectF(-s.body->width / 2, -s.body->height / 2, s.body->width, s.body->height));
        painter.fillPath(place.map(body), withAlpha(s.colour, base * s.opacity));
    }
}

QRectF InterstellarEffect::particleBounds() const {
    QRectF bounds;
    const double margin = glowMargin(starShadowRadius) + 1;
    for (const WarpStar& s : m_stars) {
        // Half the longer side would just reach the body's edge; 1.5 times the full side leaves
        // room, and the margin covers the glow.
        const double reach = (s.body ? std::max(s.body->width, s.body->height) : s.baseSize) * 1.5 + margin;
        bounds |= around(QPointF(s.x, s.y), reach, reach);
        if (s.trail)
            bounds |= QRectF(s.trail->p1(), s.trail->p2()).normalized().adjusted(-s.trailWidth, -s.trailWidth,
                                                                                  s.trailWidth, s.trailWidth);
    }
    return bounds;
}

} // namespace orvanta::effects
