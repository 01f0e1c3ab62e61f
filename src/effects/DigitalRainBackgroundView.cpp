/*
 * Moves a fixed number of columns, each a head with a glow and a trail of dots, up from the black
 * band to the top edge. A rebuild copies one template drop into each column; each tick then works
 * out the positions afresh from the clock's time. Nothing but the backing is drawn until a tick
 * has followed the rebuild.
 */
#include "effects/DigitalRainBackgroundView.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

DigitalRainBackgroundView::DigitalRainBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 1.0 / 30, Layout::rebuilds, grey(0.01), parent) {}

QColor DigitalRainBackgroundView::cyanColor() {
    return rgb(0, 0.8, 1);
}

void DigitalRainBackgroundView::rebuildLayers() {
    m_drops.clear();
    m_placed = false;
    if (w() <= 0 || h() <= 0)
        return;
    Drop drop;
    for (RectLayer& dot : drop.trail)
        dot.cornerRadius = 1.5;
    drop.glow.stops = gradientStops({withAlpha(cyanColor(), 0.5), Qt::transparent});
    drop.head.colour = Qt::white;
    drop.head.cornerRadius = 2;
    m_drops.assign(size_t(columnCount), drop);
}

void DigitalRainBackgroundView::tick(double t) {
    const double bh = blackHeight(), eh = effectHeight();
    const double columnWidth = w() / columnCount;
    // The gap between dots is 0.0375 of the effect height, 7.5 points at 200.
    const double spacing = eh * 0.3 * 0.125;
    for (size_t c = 0; c < m_drops.size(); ++c) {
        Drop& drop = m_drops[c];
        const double s = 7919.0 * double(c);
        const double x = columnWidth * 0.5 + columnWidth * double(c);
        // The sine gives each column a steady speed between 0.1 and 0.5 effect heights a second.
        // Column 0 has 0.3, so at t = 1 and a height of 200 its head is 60 above the band.
        const double headY = bh + eh * frac(t * (std::sin(s) * 0.2 + 0.3) + s);
        for (int j = 0; j < trailLength; ++j) {
            RectLayer& dot = drop.trail[size_t(j)];
            const double k = j * 0.125;
            const double y = headY - spacing * j;
            // The trail hangs below the head, so its dots appear one by one as the head climbs,
            // and vanish together when it starts again at the band. A hidden dot keeps its old
            // frame, which draw() must not use.
            dot.hidden = !(bh < y && y < h());
            if (dot.hidden)
                continue;
            // Dots shrink and fade with distance: j = 4 gives k = 0.5, a size of 2 and an opacity
            // of 0.4.
            const double size = 3 - 2 * k;
            dot.colour = rgb(0, 0.8 - 0.3 * k, 1, (1 - k) * 0.8);
            dot.frame = QRectF(x - size / 2, y - size / 2, size, size);
            dot.cornerRadius = size / 2;
        }
        const bool shown = bh < headY && headY < h();
        drop.head.hidden = drop.glow.hidden = !shown;
        if (shown) {
            drop.head.frame = QRectF(x - 2, headY - 2, 4, 4);
            drop.glow.frame = QRectF(x - 12, headY - 12, 24, 24);
        }
    }
    m_placed = true;
}

void DigitalRainBackgroundView::draw(QPainter& painter) const {
    if (!m_placed)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // Every drop looks the same: its dots, glow and head are drawn once and blitted.
    auto blit = [&](CachedPicture& picture, const QRectF& frame, const std::function<void(QPainter&)>& draw) {
        paintPicture(painter, picture, frame, 1, draw);
    };
    for (const Drop& drop : m_drops) {
        // One picture per trail position serves all columns, so a dot's size and colour may depend
        // on j but not on the column.
        for (size_t j = 0; j < drop.trail.size(); ++j) {
            const RectLayer& dot = drop.trail[j];
            if (dot.hidden || dot.frame.isEmpty())
                continue;
            blit(m_dotPictures[j], dot.frame, [&dot](QPainter& p) {
                p.setPen(Qt::NoPen);
                p.setBrush(dot.colour);
                p.drawEllipse(dot.frame);
            });
        }
        // The glow is hidden together with the head, so one test covers both.
        if (drop.head.hidden)
            continue;
        // The glow goes first so that the white head stays on top of it.
        blit(m_glowPicture, drop.glow.frame, [&drop](QPainter& p) { paintRadialLayer(p, drop.glow); });
        blit(m_headPicture, drop.head.frame, [&drop](QPainter& p) { paintRectLayer(p, drop.head); });
    }
    paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
