/*
 * Drifts tinted clouds behind twinkling stars. tick() computes both sets of layers from the time
 * and the current size, and its last step sets m_placed, without which draw() paints nothing.
 * draw() puts the clouds down first because their pass covers the whole area opaquely, then the
 * stars at full resolution, then the dark transition over both.
 */
#include "effects/NebulaBackgroundView.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

NebulaBackgroundView::NebulaBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 0.05, Layout::places, grey(0.02), parent), m_cloudLayers(size_t(cloudCount)),
      m_starLayers(size_t(starCount)) {
    for (RectLayer& star : m_starLayers) {
        star.colour = Qt::white;
        star.cornerRadius = 1.5;
    }
}

void NebulaBackgroundView::tick(double t) {
    const double bh = blackHeight(), eh = effectHeight();
    const double n = double(m_cloudLayers.size());
    for (size_t i = 0; i < m_cloudLayers.size(); ++i) {
        const double phase = double(i) * M_PI * 2 / 6;
        // The centre swings between -0.1 and 0.7 of the width, so a cloud can slide partly past
        // the left edge.
        const double cx = (std::sin(0.1 * t + phase) * 0.4 + 0.3) * w();
        const double cy = bh + eh * (std::cos(0.08 * t + phase) * 0.4 + 0.3);
        const double r = eh * (std::sin(0.15 * t + phase) * 0.3 + 0.5);
        // The hue advances with time and frac() wraps it, so a cloud passes through all the hues
        // in 50 units of t. The index spreads the clouds evenly around the colour circle.
        const QColor c = hsb(frac(0.02 * t + double(i) / n), 0.8, 0.6, 0.15);
        RadialLayer& cloud = m_cloudLayers[i];
        cloud.frame = QRectF(cx - r, cy - r, 2 * r, 2 * r);
        cloud.stops = gradientStops({c, withAlpha(c, 0.05), Qt::transparent}, {0, 0.5, 1});
    }
    for (size_t i = 0; i < m_starLayers.size(); ++i) {
        // The large step scatters the stars without a random generator. Position and size do not
        // depend on t, so a star stays put and only its opacity changes.
        const double s = 12345.0 * double(i);
        const double x = (std::sin(s) + 1) * 0.5 * w();
        const double y = bh + eh * (std::cos(1.5 * s) + 1) * 0.5;
        // Sizes run from 0 to 3, with star 0 at 1.5; a corner radius of half the size makes the
        // square a disc.
        const double size = (std::sin(0.7 * s) + 1) * 1.5;
        RectLayer& star = m_starLayers[i];
        star.frame = QRectF(x - size / 2, y - size / 2, size, size);
        star.cornerRadius = size / 2;
        // Negative values count as 0.
        star.opacity = clamp01((std::sin(2 * t + s) * 0.7 + 0.3) * 0.8);
    }
    m_placed = true;
}

void NebulaBackgroundView::draw(QPainter& painter) const {
    if (!m_placed)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The clouds are soft: drawn at a quarter of the resolution over the backing and blitted once.
    paintSoftly(painter, QRectF(0, 0, w(), h()), backingColor(), 0.25, m_cloudBuffer, [this](QPainter& p) {
        for (const RadialLayer& cloud : m_cloudLayers)
            paintRadialLayer(p, cloud);
    });
    for (const RectLayer& star : m_starLayers)
        paintRectLayer(painter, star);
    paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
