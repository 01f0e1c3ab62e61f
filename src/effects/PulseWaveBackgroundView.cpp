/*
 * Draws concentric rings that swell from a centre above the area's top edge, along with a set of
 * small radial particles. A rebuild only allocates the layers, the next tick gives them geometry
 * and colour from the clock, and drawing skips whatever has none yet. The placed flag ties these
 * together: a rebuild clears it, a tick sets it, and the transition layer waits for it.
 */
#include "effects/PulseWaveBackgroundView.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

PulseWaveBackgroundView::PulseWaveBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 1.0 / 30, Layout::rebuilds, grey(0.02), parent) {}

void PulseWaveBackgroundView::rebuildLayers() {
    m_rings.clear();
    m_particles.clear();
    m_placed = false;
    if (w() <= 0 || h() <= 0)
        return;
    m_rings.resize(size_t(ringCount));
    m_particles.resize(size_t(particleCount));
}

void PulseWaveBackgroundView::tick(double t) {
    const double bh = blackHeight(), eh = effectHeight();
    const double cx = w() / 2, cy = h() + 0.3 * eh;
    for (size_t i = 0; i < m_rings.size(); ++i) {
        const double n = double(i);
        // The first term grows from 0 to 90 over three seconds and then starts again; the last is
        // a wobble of 10 points either way. With eh = 100 at t = 0, ring 0 has radius 30 and ring
        // 2 about 30 + 30 − 8.4 = 51.6.
        const double r = 30 * std::fmod(t, 3) + 0.3 * eh + 0.15 * eh * n + 10 * std::sin(2 * t - n / 2);
        m_rings[i].circle = QRectF(cx - r, cy - r, 2 * r, 2 * r);
        // The hue takes 50 seconds for a full turn. Outer rings are fainter: peak alpha is 0.4 for
        // ring 0 and 0.05 for ring 7.
        m_rings[i].stroke = hsb(frac(0.02 * t + 0.05 * n + 0.5), 0.8, 0.9,
                                std::max(0.4 - 0.05 * n, 0.0) * (std::sin(3 * t + n) * 0.5 + 0.5));
    }
    for (size_t i = 0; i < m_particles.size(); ++i) {
        const double n = double(i);
        RadialLayer& particle = m_particles[i];
        const double a = 0.5 * t + 2 * M_PI * n / 15;
        const double d = 0.4 * eh + 0.2 * eh * std::sin(t + n);
        const double y = cy + d * std::sin(a) * 0.5;
        if (!(bh < y && y < h())) {
            particle.hidden = true;
            continue;
        }
        const double x = cx + d * std::cos(a);
        const double s = 2 * std::sin(2 * t + n) + 3;
        particle.frame = QRectF(x - 2 * s, y - 2 * s, 4 * s, 4 * s);
        particle.stops = gradientStops({rgb(0.3, 0.6, 1.0, std::sin(3 * t + 0.5 * n) * 0.4 + 0.3), Qt::transparent});
        particle.hidden = false;
    }
    m_placed = true;
}

void PulseWaveBackgroundView::draw(QPainter& painter) const {
    if (m_rings.empty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const RingLayer& ring : m_rings) {
        // A ring has no circle until the first tick after a rebuild.
        if (!ring.circle || ring.stroke.alpha() == 0)
            continue;
        // Rings cross only the backing: drawn in the opaque colour they show over it.
        painter.setPen(QPen(over(ring.stroke, backingColor()), 2));
        // A low area can make the radius negative: eh = 10 at t = 0 gives ring 3 about −2.5.
        // Normalizing turns that into a proper rectangle.
        painter.drawEllipse(ring.circle->normalized());
    }
    for (const RadialLayer& particle : m_particles)
        paintRadialLayer(painter, particle);
    if (m_placed)
        paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
