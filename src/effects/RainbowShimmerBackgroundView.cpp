/*
 * Stacks translucent colour bands above the black band and scatters small pulsing dots over them.
 * A rebuild fixes the bands' rectangles, while ticks change just their colours and compute the
 * dots' position, size and opacity afresh. Nothing is random: a dot's path follows from its index
 * and the clock, so a rebuild does not rearrange the dots.
 */
#include "effects/RainbowShimmerBackgroundView.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

RainbowShimmerBackgroundView::RainbowShimmerBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 1.0 / 30, Layout::rebuilds, Qt::black, parent) {}

void RainbowShimmerBackgroundView::rebuildLayers() {
    m_bands.clear();
    m_sparkles.clear();
    m_placed = false;
    if (w() <= 0 || h() <= 0 || effectHeight() <= 0)
        return;
    const double bandHeight = effectHeight() / bandCount;
    // The extra point closes the seam to the next band, which is painted later and covers it.
    for (int i = 0; i < bandCount; ++i)
        m_bands.push_back({QRectF(0, blackHeight() + bandHeight * i, w(), bandHeight + 1), Qt::transparent});
    m_sparkles.resize(size_t(sparkleCount), RectLayer{QRectF(), Qt::white, 2});
}

void RainbowShimmerBackgroundView::tick(double t) {
    const double bh = blackHeight(), eh = effectHeight();
    for (size_t i = 0; i < m_bands.size(); ++i) {
        const double n = double(i);
        // A full turn of hue takes ten seconds, and neighbouring bands sit a twelfth of a turn
        // apart, give or take the small sway.
        const double hue = frac(0.1 * t + n / 12 + std::sin(2 * t + 0.3 * n) * 0.05);
        // The first factor fades the bands in from below: 0 for band 0, 0.5 for band 3 and 1 from
        // band 6 on, where alpha peaks at 0.7 × 0.5 = 0.35.
        const double alpha = std::min(2 * n / 12, 1.0) * (std::sin(4 * t + 0.8 * n) * 0.4 + 0.3) * 0.5;
        m_bands[i].colour = hsb(hue, 0.9, 0.8, alpha);
    }
    for (size_t i = 0; i < m_sparkles.size(); ++i) {
        // A large step per index spreads the phases, so neighbouring dots look unrelated.
        const double s = 7919.0 * double(i);
        RectLayer& sparkle = m_sparkles[i];
        const double y = bh + eh * (std::cos(1.3 * s) + 1) * 0.5 + 5 * std::sin(5 * t + s);
        // Hidden (keeping its last frame) while it dips to the band.
        sparkle.hidden = !(y > bh);
        if (sparkle.hidden)
            continue;
        const double x = (std::sin(0.3 * t + s) + 1) * 0.5 * w();
        const float root = std::sin(float(6 * t + s));
        // The squared sine stays within 0 to 1, so size runs from 2 to 4 points and opacity from 0
        // to 0.9 in step.
        const double k = double(root * root);
        const double size = 2 * k + 2;
        sparkle.frame = QRectF(x - size / 2, y - size / 2, size, size);
        // Half the size makes the square a circle and has to follow each size change.
        sparkle.cornerRadius = size / 2;
        sparkle.opacity = 0.9 * k;
    }
    m_placed = true;
}

void RainbowShimmerBackgroundView::draw(QPainter& painter) const {
    if (m_bands.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The bands lie over the black backing (each overlaps the next by a point): drawn in the opaque colours they
    // show there.
    for (const RectLayer& band : m_bands)
        if (band.colour.alpha() > 0)
            painter.fillRect(band.frame, over(band.colour, backingColor()));
    for (const RectLayer& sparkle : m_sparkles)
        paintRectLayer(painter, sparkle);
    if (m_placed)
        paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
