/*
 * Drifts and wobbles coloured ellipses on slow sine paths. tick() derives their frames and
 * gradients from the time and the current size alone, so no motion state is carried between ticks.
 * draw() paints the base, the blobs and then the dark transition at the top edge, and does nothing
 * until a first tick has set m_baseFrame.
 */
#include "effects/LavaLampBackgroundView.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

LavaLampBackgroundView::LavaLampBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 0.05, Layout::places, Qt::black, parent), m_blobs(size_t(blobCount)) {}

const std::array<QColor, 5>& LavaLampBackgroundView::warmColors() {
    static const std::array<QColor, 5> colours{rgb(1.0, 0.3, 0.1), rgb(1.0, 0.5, 0.0), rgb(0.9, 0.2, 0.3),
                                               rgb(1.0, 0.6, 0.2), rgb(0.8, 0.1, 0.2)};
    return colours;
}

void LavaLampBackgroundView::tick(double t) {
    const double bh = blackHeight(), eh = effectHeight();
    m_baseFrame = QRectF(0, bh, w(), eh);
    for (size_t i = 0; i < m_blobs.size(); ++i) {
        const double phase = double(i) * M_PI * 2 / 5;
        // The sine is mapped to 0.2 … 0.8 of the width, which keeps the centre off the edges: blob
        // 0 at t = 0 gives 0.5, the middle.
        const double cx = ((std::sin(0.15 * t + phase) + 1) * 0.5 * 0.6 + 0.2) * w();
        const double cy = bh + eh * ((std::sin(0.1 * t + 1.5 * phase) + 1) * 0.5 * 0.6 + 0.2);
        // The radii swing between 0.06 and 0.18 of the effect height, 12 to 36 for a height of
        // 200. Their different rates make the blob change shape as well as size.
        const double rx = 0.15 * eh * (std::sin(0.3 * t + phase) * 0.4 + 0.8);
        const double ry = 0.15 * eh * (std::cos(0.25 * t + phase) * 0.4 + 0.8);
        const QColor& c = warmColors()[i % 5];
        m_blobs[i].frame = QRectF(cx - rx, cy - ry, 2 * rx, 2 * ry);
        m_blobs[i].stops = gradientStops({withAlpha(c, 0.6), withAlpha(c, 0.3), Qt::transparent}, {0, 0.5, 1});
    }
}

void LavaLampBackgroundView::draw(QPainter& painter) const {
    if (!m_baseFrame)
        return;
    // The base and the blobs are soft: drawn at a quarter of the resolution over the backing and blitted once.
    paintSoftly(painter, QRectF(0, 0, w(), h()), backingColor(), 0.25, m_buffer, [this](QPainter& p) {
        paintAxialLayer(p, *m_baseFrame, gradientStops({rgb(0.1, 0.02, 0.05), rgb(0.15, 0.03, 0.08)}));
        for (const RadialLayer& blob : m_blobs)
            paintRadialLayer(p, blob);
    });
    paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
