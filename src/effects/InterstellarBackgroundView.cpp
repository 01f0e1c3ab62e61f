/*
 * Builds a random scene of grid lines, gradient bodies and streaks, advances it by a fixed step
 * per tick and paints the stored result. rebuildLayers() fills the vectors, tick() writes
 * positions, sizes and opacities into them, and draw() reads them, changing nothing but its cached
 * grid image. Bodies and streaks first get their geometry in tick(), so draw() skips them until
 * one has run, while the horizontal grid lines are already placed during the build. All random
 * values come from one generator, so the order of the draws decides the scene.
 */
#include "effects/InterstellarBackgroundView.h"

#include "effects/EffectColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta::effects {

namespace {

const QColor backing = rgb(0.03, 0.01, 0.08);

// The braced list binds to an array reference, so N is the number of values written at the call
// and a list can grow without other changes. pick() has to return an index from 0 to N - 1.
template <size_t N> double oneOf(EffectRandom& random, const double (&values)[N]) {
    return values[size_t(random.pick(int(N)))];
}

} // namespace

InterstellarBackgroundView::InterstellarBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 1.0 / 30, Layout::rebuilds, backing, parent), m_random(environment.nextSeed()) {}

InterstellarBackgroundView::CelestialType InterstellarBackgroundView::typeAt(int index) {
    static constexpr CelestialType sequence[] = {
        CelestialType::planet, CelestialType::bigNebula, CelestialType::gasGiant, CelestialType::galaxy,
        CelestialType::nebula, CelestialType::bigNebula, CelestialType::planet,   CelestialType::galaxy};
    // The second remainder keeps negative indices in range: -1 % 8 is -1, plus 8 is 7, the last
    // entry.
    return sequence[((index % 8) + 8) % 8];
}

void InterstellarBackgroundView::rebuildLayers() {
    m_warpStars.clear();
    m_bodies.clear();
    m_grid.clear();
    m_lines.clear();
    // Stays false on the early returns below, so draw() paints nothing then. The grid's animation
    // offset is deliberately absent from this reset, which lets the scroll carry on across a
    // rebuild.
    m_built = false;
    if (w() <= 0 || h() <= 0)
        return;
    if (effectHeight() <= 0 || physicalNotchRatio() >= 0.99) {
        setBackingColor(Qt::black);
        return;
    }
    setBackingColor(backing);
    createVaporwaveGrid();
    for (int i = 0; i < celestialCount; ++i)
        createCelestialBody(i);
    // Streaks start spread over distances 0.02 to 0.6, so the first frames already show them at
    // different stages instead of all leaving the centre together.
    for (int i = 0; i < starCount; ++i) {
        WarpStar star;
        star.angle = m_random.uniform(0, 2 * M_PI);
        star.distance = m_random.uniform(0.02, 0.6);
        star.speed = m_random.uniform(0.002, 0.006);
        star.length = m_random.uniform(0.02, 0.08);
        star.brightness = m_random.uniform(0.3, 1.0);
        // One draw picks the hue band: 40% fall in 0.5 to 0.55, 30% in 0.83 to 0.92, 15% in 0.75
        // to 0.8, and the rest get exactly 0, which tick() tests for to drop the saturation.
        const double r = m_random.uniform(0, 1);
        if (r < 0.4)
            star.hue = m_random.uniform(0.5, 0.55);
        else if (r < 0.7)
            star.hue = m_random.uniform(0.83, 0.92);
        else if (r < 0.85)
            star.hue = m_random.uniform(0.75, 0.8);
        else
            star.hue = 0;
        m_warpStars.push_back(star);
    }
    m_built = true;
}

void InterstellarBackgroundView::createVaporwaveGrid() {
    const double bh = blackHeight(), eh = effectHeight();
    const double horizonY = h() - 0.35 * eh;
    const double bottomY = bh + 0.15 * eh;
    const double gridHeight = horizonY - bottomY;
    // Leaves m_grid and m_lines empty, and draw() then skips the fan and the horizontal lines
    // together. tick() repeats this limit.
    if (gridHeight <= 10)
        return;
    const double vanishX = w() / 2;
    const double spread = 1.8 * w();
    const double topY = horizonY - 0.15 * gridHeight;
    for (int k = 0; k <= 14; ++k) {
        // The near ends run evenly from -0.4 to 1.4 times w(), well past both sides. Each far end
        // keeps 15% of its distance from the middle, so the segments converge without meeting: the
        // first goes from -0.4 to 0.365 times w().
        const double xb = (w() - spread) * 0.5 + spread * k / 14;
        m_grid.emplace_back(vanishX + (xb - vanishX) * 0.15, topY, xb, bottomY);
    }
    m_gridMask = QRectF(0, bottomY, w(), horizonY - bottomY);
    for (int i = 0; i < 14; ++i) {
        GridLine line;
        // The text is the line's fixed phase, which updateVaporwaveGridLines() parses back on each
        // update, so it has to stay a plain number. For i = 7 it is "0.5000".
        line.name = QString::asprintf("%.4f", double(i) / 14);
        m_lines.push_back(line);
    }
    updateVaporwaveGridLines(horizonY, gridHeight, vanishX);
}

// Places each line from its phase plus the shared offset. Phase 0.5 with offset 0.25 gives p =
// 0.75 and q = 0.5625: the line lies 56% of the way from the horizon, is about 1.31 thick and has
// opacity 0.42 × 0.6, about 0.25.
void InterstellarBackgroundView::updateVaporwaveGridLines(double horizonY, double gridHeight, double vanishX) {
    for (GridLine& line : m_lines) {
        bool ok = false;
        const double base = line.name.toDouble(&ok);
        if (!ok || !std::isfinite(base))
            continue;
        double p = frac(base + m_gridAnimationOffset);
        if (p < 0)
            p += 1;
        // Squaring turns even phases into perspective spacing: lines crowd near the horizon and
        // move faster as they come closer.
        const double q = p * p;
        const double halfWidth = w() * 0.5 * (1.5 * q + 0.05);
        const double y = horizonY - gridHeight * q;
        line.path = QLineF(vanishX - halfWidth, y, vanishX + halfWidth, y);
        // The last stretch fades out: the factor (1 - q) / 0.15 is 1 at q = 0.85, so there is no
        // step, and 0 at q = 1. Opacity is also 0 at q = 0, which hides the jump when a line wraps
        // back to the horizon.
        const double fade = q > 0.85 ? std::pow(q, 1.5) * (1 - q) / 0.15 : std::pow(q, 1.5);
        line.opacity = fade * 0.6;
        line.lineWidth = 1.8 * q + 0.3;
    }
}

void InterstellarBackgroundView::createCelestialBody(int index) {
    // The tightest of the three limits counts. With w() 400 and an effect height of 100 they are
    // 40, 30 and 45, giving 30. At 5 or less no body is added, so m_bodies can hold fewer than
    // celestialCount.
    const double maxSize = std::min({0.1 * w(), 0.3 * effectHeight(), 45.0});
    if (maxSize <= 5)
        return;
    CelestialBody body;
    body.type = typeAt(index);
    double s = 0, g = 0;
    switch (body.type) {
    case CelestialType::planet:
        s = m_random.uniform(3, std::max(std::min(maxSize, 10.0), 3.0));
        g = oneOf(m_random, {0.52, 0.85, 0.9, 0.75, 0.55});
        break;
    case CelestialType::gasGiant:
        s = m_random.uniform(5, std::max(std::min(maxSize, 14.0), 5.0));
        g = oneOf(m_random, {0.85, 0.52, 0.75});
        break;
    case CelestialType::galaxy:
        s = m_random.uniform(6, std::max(std::min(maxSize, 18.0), 6.0));
        g = m_random.uniform(0.8, 0.92);
        break;
    case CelestialType::nebula:
        s = m_random.uniform(8, std::max(std::min(maxSize, 22.0), 8.0));
        g = oneOf(m_random, {0.52, 0.75, 0.88});
        break;
    case CelestialType::bigNebula:
        // The outer max keeps the upper bound from dropping below the lower one: a maxSize of 8
        // gives 12, which is raised to 15, and the range shrinks to that single value.
        s = m_random.uniform(15, std::max(std::min(1.5 * maxSize, 40.0), 15.0));
        g = oneOf(m_random, {0.5, 0.55, 0.75, 0.85, 0.9});
        break;
    }
    // These are directions from the flight's centre rather than positions; tick() multiplies them
    // by the growing scale.
    body.x = m_random.uniform(-0.8, 0.8);
    body.y = m_random.uniform(0.2, 0.85);
    body.scale = m_random.uniform(0.1, 0.5);
    body.speed = m_random.uniform(0.003, 0.008);
    body.rotationSpeed = m_random.uniform(-0.01, 0.01);
    body.baseSize = s;
    body.baseHue = g;

    const QColor glow = hsb(g, 0.6, 0.8, 0.3);
    body.glowLayer.stops = gradientStops({glow, withAlpha(glow, 0.1), Qt::transparent}, {0, 0.4, 1});

    GradientLayer& layer = body.layer;
    layer.cornerRadius = s / 2;
    switch (body.type) {
    case CelestialType::planet:
        layer.stops = gradientStops({hsb(g, 0.5, 0.7), hsb(g + 0.05, 0.6, 0.4)});
        layer.start = {0.3, 0.3};
        layer.end = {0.8, 0.8};
        break;
    case CelestialType::gasGiant: {
        const QColor f = hsb(g, 0.4, 0.8), gg = hsb(g + 0.03, 0.5, 0.6), hh = hsb(g - 0.02, 0.45, 0.7);
        // The first colour returns between the two others and at both ends, which makes bands
        // across the body along one axis.
        layer.axial = true;
        layer.stops = gradientStops({f, gg, f, hh, f});
        layer.start = {0.5, 0};
        layer.end = {0.5, 1};
        // About 60% of gas giants get a ring. Its ellipse is centred on its own origin at base
        // size, because tick() supplies position, turn and scale separately. Until then position
        // is empty and draw() leaves the ring out.
        if (const double r = m_random.uniform(0, 1); r > 0.4 || r == 1)
            body.ringLayer = Ring{QRectF(-0.9 * s, -0.15 * s, 1.8 * s, 0.3 * s), hsb(g, 0.2, 0.9, 0.5), {}};
        break;
    }
    case CelestialType::galaxy: {
        layer.stops = gradientStops({hsb(g, 0.5, 0.9, 0.8), hsb(g + 0.1, 0.4, 0.6, 0.5), Qt::transparent}, {0, 0.3, 1});
        // Two arms start half a turn apart and wind outwards through nearly a full turn, flattened
        // to 40% in y. For the first arm, i = 10 gives u = 0.5, angle π and radius 0.2 s, so the
        // point (-0.2 s, 0).
        for (double start : {0.0, M_PI}) {
            Detail arm;
            arm.arm.emplace_back(0, 0);
            for (int i = 1; i <= 19; ++i) {
                const double u = i / 20.0, a = start + 2 * M_PI * u, r = 0.4 * s * u;
                arm.arm.emplace_back(r * std::cos(a), 0.4 * r * std::sin(a));
            }
            arm.position = QPointF(s / 2, s / 2);
            arm.stroke = hsb(g, 0.3, 1.0, 0.6);
            body.detailLayers.push_back(arm);
        }
        break;
    }
    case CelestialType::nebula:
        layer.stops = gradientStops({hsb(g, 0.5, 0.7, 0.4), hsb(g + 0.1, 0.4, 0.5, 0.2), Qt::transparent}, {0, 0.4, 1});
        layer.cornerRadius = s / 3;
        break;
    case CelestialType::bigNebula: {
        layer.stops = gradientStops(
            {hsb(g, 0.6, 0.8, 0.25), hsb(g + 0.08, 0.5, 0.6, 0.15), hsb(g - 0.05, 0.4, 0.5, 0.08), Qt::transparent},
            {0, 0.25, 0.6, 1});
        layer.cornerRadius = s / 2.5;
        // Drawn once per big nebula, so the first disc's hue shift varies while the second's stays
        // at -0.1. The two centres sit on opposite sides of the body's middle, at (0.3, 0.6) and
        // (0.7, 0.4).
        const double d = m_random.uniform(0.1, 0.15);
        Detail first, second;
        first.disc = GradientLayer{QRectF(0, 0, s, s),
                                   gradientStops({hsb(g + d, 0.45, 0.7, 0.2), Qt::transparent}),
                                   QPointF(0.3, 0.6),
                                   QPointF(1, 1),
                                   false,
                                   s / 3};
        second.disc = GradientLayer{QRectF(0, 0, s, s),
                                    gradientStops({hsb(g - 0.1, 0.35, 0.9, 0.12), Qt::transparent}),
                                    QPointF(0.7, 0.4),
                                    QPointF(1, 1),
                                    false,
                                    s / 4};
        body.detailLayers = {first, second};
        break;
    }
    }
    m_bodies.push_back(std::move(body));
}

// The time argument is ignored: all steps are per call, so the speed of the scene follows the tick
// rate.
void InterstellarBackgroundView::tick(double) {
    const double bh = blackHeight(), eh = effectHeight();
    const double cx = w() / 2, cy = bh + 10;
    const double M = std::max(eh, w());

    for (CelestialBody& body : m_bodies) {
        body.scale += body.speed;
        body.rotation += body.rotationSpeed;
        // A body past the end starts again small, with a new direction and speed but its old type,
        // size and hue. Its opacity has reached 0 by this scale, so the swap isn't seen.
        if (body.scale > 2.5) {
            body.scale = m_random.uniform(0.05, 0.15);
            body.x = m_random.uniform(-0.8, 0.8);
            body.y = m_random.uniform(0.2, 0.85);
            body.speed = m_random.uniform(0.003, 0.008);
            body.rotation = 0;
        }
        // Distance from the centre grows with the same scale as the size, which gives the
        // impression of flying towards the body. With w() 400, x 0.5 and scale 1 it sits 80 to the
        // right of the middle; at scale 2, 160.
        const double px = cx + body.scale * body.x * w() * 0.4;
        const double py = cy + body.scale * eh * body.y;
        const double size = body.scale * body.baseSize;
        body.glowLayer.frame = QRectF(px - 1.25 * size, py - 1.25 * size, 2.5 * size, 2.5 * size);
        body.layer.frame = QRectF(px - size / 2, py - size / 2, size, size);
        body.layer.cornerRadius = size / 2;
        if (body.ringLayer) {
            body.ringLayer->position = QPointF(px, py);
            body.ringLayer->rotation = body.rotation;
            body.ringLayer->scale = body.scale;
        }
        // Fades in up to scale 0.4, holds 0.6, then fades out from 1.8 to 2.5. Scale 0.2 gives
        // 0.3, and so does 2.15, where the factor is 0.35 / 0.7 = 0.5.
        double op = std::min(2.5 * body.scale, 1.0) * 0.6;
        if (body.scale > 1.8)
            op *= std::max((2.5 - body.scale) / 0.7, 0.0);
        body.layer.opacity = op;
        body.glowLayer.opacity = op * 0.5;
        body.placed = true;
    }

    for (WarpStar& star : m_warpStars) {
        double d = star.distance + star.speed;
        // A spent streak is redrawn near the centre within the same tick, and d has to take the
        // new distance because everything below is computed from it.
        if (d > 1.2) {
            star.distance = m_random.uniform(0.01, 0.08);
            star.angle = m_random.uniform(0, 2 * M_PI);
            star.speed = m_random.uniform(0.002, 0.006);
            star.length = m_random.uniform(0.02, 0.08);
            star.brightness = m_random.uniform(0.3, 1.0);
            d = star.distance;
        } else {
            star.distance = d;
        }
        const double R = 1.2 * M;
        // The tail trails by a share of the distance, so streaks lengthen as they move out: at d =
        // 0.5 and length 0.05 it lies at 0.475 R behind a head at 0.5 R.
        const double inner = R * std::max(d - d * star.length, 0.0);
        const double outer = R * d;
        const double c = std::cos(star.angle), s = std::sin(star.angle);
        star.path = QLineF(cx + c * inner, cy + s * inner, cx + c * outer, cy + s * outer);
        star.lineWidth = 2 * d + 0.4;
        // Brightness climbs with distance until 1.8 × d reaches 1, at about d = 0.56, and then
        // stays at the streak's own value. Hue 0 means no saturation, so white.
        star.stroke =
            hsb(star.hue, star.hue == 0 ? 0 : 0.35, 1.8 * d < 1 ? 1.8 * d * star.brightness : star.brightness);
        star.opacity = std::min(6 * d, 1.0) * 0.8;
        // Falls from full at 0.85 to nothing at 1.2, the distance at which the streak is
        // restarted.
        if (d > 0.85)
            star.opacity *= (1.2 - d) / 0.35;
    }

    m_gridAnimationOffset += 0.006;
    // Line positions depend on the fraction of phase plus offset, so taking off a whole 1 moves
    // nothing. A full cycle takes about 167 ticks.
    if (m_gridAnimationOffset > 1)
        m_gridAnimationOffset -= 1;
    // The horizon, height and limit must match createVaporwaveGrid(), or the lines would drift
    // away from the fan.
    const double horizonY = h() - 0.35 * eh;
    const double gridHeight = horizonY - (bh + 0.15 * eh);
    if (gridHeight > 10)
        updateVaporwaveGridLines(horizonY, gridHeight, cx);
}

void InterstellarBackgroundView::drawBody(QPainter& painter, const CelestialBody& body) const {
    const GradientLayer& layer = body.layer;
    if (layer.opacity <= 0 || layer.frame.isEmpty())
        return;
    // The body's layer masks its details to its rounded bounds: every part is filled within that outline (no
    // clip, which the raster engine makes for the whole device), with the layer's opacity in its colours.
    const double opacity = std::min(layer.opacity, 1.0);
    QPainterPath bounds;
    const double r = std::min({layer.cornerRadius, layer.frame.width() / 2, layer.frame.height() / 2});
    bounds.addRoundedRect(layer.frame, r, r);
    // Makes the brush for the body itself and for its discs. The body's opacity is captured for
    // both, so details fade together with it.
    auto brush = [&](const GradientLayer& g, const QRectF& frame) -> QBrush {
        if (g.axial) {
            // Gradient points are stored as fractions of the frame and become scene coordinates
            // here, so they follow the body as it grows.
            auto at = [&](QPointF unit) {
                return QPointF(frame.left() + unit.x() * frame.width(), frame.top() + unit.y() * frame.height());
            };
            QLinearGradient gradient(at(g.start), at(g.end));
            gradient.setStops(withOpacity(g.stops, opacity));
            return QBrush(gradient);
        }
        RadialLayer radial;
        radial.frame = frame;
        radial.stops = g.stops;
        radial.start = g.start;
        radial.end = g.end;
        radial.opacity = opacity;
        return radialBrush(radial);
    };
    painter.fillPath(bounds, brush(layer, layer.frame));
    // Details keep the geometry they were made with, from the body's corner.
    const QPointF corner = layer.frame.topLeft();
    for (const Detail& detail : body.detailLayers) {
        if (detail.disc) {
            QPainterPath disc;
            disc.addRect(detail.disc->frame.translated(corner));
            painter.fillPath(bounds.intersected(disc), brush(*detail.disc, detail.disc->frame.translated(corner)));
        } else if (!detail.arm.empty()) {
            QPainterPath arm(detail.arm.front() + detail.position + corner);
            for (size_t i = 1; i < detail.arm.size(); ++i)
                arm.lineTo(detail.arm[i] + detail.position + corner);
            // The arm is turned into an outline first, since a filled path can be intersected with
            // the body's bounds and a pen stroke can't.
            QPainterPathStroker stroker;
            stroker.setWidth(1.5);
            stroker.setCapStyle(Qt::RoundCap);
            painter.fillPath(bounds.intersected(stroker.createStroke(arm)), withOpacity(detail.stroke, opacity));
        }
    }
}

void InterstellarBackgroundView::draw(QPainter& painter) const {
    if (!m_built)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const double base = painter.opacity();
    if (!m_grid.empty()) {
        // The still fan of the grid lies over the backing alone: drawn once per size and scale, opaque, and blitted.
        const QTransform device = painter.deviceTransform();
        const double scale = std::sqrt(std::abs(device.determinant()));
        if (m_gridImage.isNull() || m_gridImageScale != scale || m_gridImageSize != size()) {
            m_gridImageScale = scale;
            m_gridImageSize = size();
            const QSize pixels(std::max(1, int(std::ceil(m_gridMask.width() * scale))),
                               std::max(1, int(std::ceil(m_gridMask.height() * scale))));
            m_gridImage = QImage(pixels, QImage::Format_RGB32);
            m_gridImage.fill(backingColor());
            QPainter p(&m_gridImage);
            p.setRenderHint(QPainter::Antialiasing);
            // The scale uses the rounded-up pixel count, so the mask fills the image exactly. A
            // width of 150.2 at scale 2 needs 300.4 pixels, gets 301, and is drawn at about 2.004.
            p.scale(double(pixels.width()) / m_gridMask.width(), double(pixels.height()) / m_gridMask.height());
            p.translate(-m_gridMask.topLeft());
            // The mask fades the grid out towards the horizon.
            QLinearGradient fade(QPointF(0, m_gridMask.top()), QPointF(0, m_gridMask.bottom()));
            const QColor c = rgb(0.6, 0.2, 0.7, 0.25);
            fade.setStops(gradientStops({c, c, withAlpha(c, 0.25 * 0.3), Qt::transparent}, {0, 0.5, 0.8, 1}));
            // The gradient serves as the pen's brush, so each segment fades along its own length.
            p.setPen(QPen(QBrush(fade), 0.8, Qt::SolidLine, Qt::FlatCap));
            p.drawLines(m_grid.data(), int(m_grid.size()));
        }
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The image is opaque and would cover whatever lies under it, so it has to be painted
        // before the lines, bodies and streaks.
        painter.drawImage(m_gridMask, m_gridImage);
        painter.restore();
        // The horizontal lines are thin bands.
        for (const GridLine& line : m_lines) {
            if (!line.path || line.opacity <= 0)
                continue;
            // The band is centred on the line's y, with half its thickness on either side.
            painter.fillRect(
                QRectF(line.path->x1(), line.path->y1() - line.lineWidth / 2, line.path->dx(), line.lineWidth),
                rgb(1.0, 0.2, 0.55, 0.55 * std::min(line.opacity, 1.0)));
        }
    }
    for (const CelestialBody& body : m_bodies) {
        if (!body.placed)
            continue;
        // Glow, ring, body: in this order the body covers the middle of its ring.
        paintRadialLayer(painter, body.glowLayer);
        if (body.ringLayer && body.ringLayer->position) {
            const Ring& ring = *body.ringLayer;
            painter.save();
            painter.translate(*ring.position);
            painter.rotate(ring.rotation * 180 / M_PI);
            // Scaling the painter also thickens the pen: at ring scale 2 the stroke of 2 is 4
            // wide.
            painter.scale(ring.scale, ring.scale);
            painter.setPen(QPen(withOpacity(ring.stroke, base), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(ring.ellipse);
            painter.restore();
        }
        drawBody(painter, body);
    }
    // Streaks come after the bodies, so they pass in front of them.
    for (const WarpStar& star : m_warpStars) {
        if (!star.path || star.opacity <= 0)
            continue;
        painter.setPen(QPen(withOpacity(star.stroke, base * std::min(star.opacity, 1.0)), star.lineWidth, Qt::SolidLine,
                            Qt::RoundCap));
        painter.drawLine(*star.path);
    }
    paintTransitionLayer(painter, w(), h(), rgb(0.03, 0.01, 0.08, 0));
}

} // namespace orvanta::effects
