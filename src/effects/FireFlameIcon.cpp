/*
 * Computes a swaying flame and rising sparks from the clock alone, with y pointing down. tick()
 * hands the new outlines, spark rectangles and opacities to Glide objects, and draw() paints what
 * those show at its own time. A tick that comes before a glide has ended starts the next one from
 * the shape then on show, so the motion has no jumps.
 */
#include "effects/FireFlameIcon.h"

#include "effects/EffectColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta::effects {

namespace {

struct FlameLayerData {
    QColor colour;
    // Scales only how far the flicker lifts the tip.
    double scale;
    // Pushes one control point on each side outwards by this many points.
    double offset;
};

const std::array<FlameLayerData, 4>& flameLayerData() {
    static const std::array<FlameLayerData, 4> data{{{rgb(0.8, 0.1, 0, 0.9), 1.0, 0},
                                                     {rgb(1, 0.2, 0, 0.9), 0.85, 1},
                                                     {rgb(1, 0.5, 0, 0.9), 0.7, 2},
                                                     {rgb(1, 0.9, 0, 0.9), 0.5, 3}}};
    return data;
}

} // namespace

FireFlameIconView::FireFlameIconView(const EffectEnvironment& environment, QObject* parent)
    : AnimatedIconView(QSizeF(28, 24), 1.0 / 15, environment, parent, Axis::down) {}

std::vector<QPointF> FireFlameIconView::flamePath(int i, double t) {
    const FlameLayerData& d = flameLayerData()[size_t(i)];
    // Runs from 0 to 1, shifted by layer so that the tips do not jump together.
    const double flicker = 0.5 * std::sin(8 * t + 1.5 * i) + 0.5;
    const double sway = 2 * std::sin(3 * t + i);
    // The foot follows only 0.3 of the sway, moving between 13.4 and 14.6 while the tip moves
    // between 12 and 16.
    const double baseX = 0.3 * sway + 14;
    return {{baseX, 22},
            {sway + 8, 20},
            {sway + 8, 16},
            {sway + 10 - d.offset, 12 + 2 * flicker},
            {sway + 11, 10},
            {sway + 12, 6},
            {sway + 14, 4 - flicker * d.scale},
            {sway + 16, 6},
            {sway + 20, 16},
            {sway + 18 + d.offset, 12 + 2 * flicker},
            {sway + 20, 20},
            {sway + 16, 22},
            {baseX, 22}};
}

void FireFlameIconView::tick(double t) {
    for (int i = 0; i < 4; ++i)
        m_flames[size_t(i)].set(flamePath(i, t), t);
    for (int i = 0; i < 5; ++i) {
        Spark& spark = m_sparks[size_t(i)];
        const double a = 4 * t + 1.2 * i;
        // Each spark repeats every half second of t: b climbs from 0 towards 2 while y rises from
        // 24 towards 4. At b = 1.5, y is 9 and the opacity 0.25.
        const double b = std::fmod(a, 2);
        const double y = 24 - 10 * b;
        if (0 < y && y < 24) {
            spark.path.set(QRectF(6 * std::sin(a) + 14, y, 1.5, 1.5), t);
            spark.opacity.set(std::max(0.0, 1 - 0.5 * b), t);
        } else {
            spark.opacity.set(0, t);
        }
    }
}

bool FireFlameIconView::isGliding(double now) const {
    for (const auto& flame : m_flames)
        if (flame.isGliding(now))
            return true;
    for (const Spark& spark : m_sparks)
        if (spark.path.isGliding(now) || spark.opacity.isGliding(now))
            return true;
    return false;
}

void FireFlameIconView::draw(QPainter& painter, double now) const {
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < m_flames.size(); ++i) {
        // Before the first tick there are no points, and p[0] below needs one.
        if (!m_flames[i].has())
            continue;
        const std::vector<QPointF> p = m_flames[i].presented(now);
        QPainterPath path(p[0]);
        // Thirteen points give curves starting at k = 1, 4, 7 and 10.
        for (size_t k = 1; k + 2 < p.size(); k += 3)
            path.cubicTo(p[k], p[k + 1], p[k + 2]);
        path.closeSubpath();
        painter.fillPath(path, flameLayerData()[i].colour);
    }
    const double base = painter.opacity();
    painter.setBrush(rgb(1, 0.9, 0));
    for (const Spark& spark : m_sparks) {
        const double opacity = spark.opacity.presented(now);
        // The opacity starts at 1, so has() is what keeps a spark that was not yet placed from
        // being drawn.
        if (!spark.path.has() || opacity <= 0)
            continue;
        painter.setOpacity(base * std::min(opacity, 1.0));
        painter.drawEllipse(spark.path.presented(now));
    }
    painter.setOpacity(base);
}

} // namespace orvanta::effects
