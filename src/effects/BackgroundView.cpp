/*
 * Keeps the size and ratio from which subclasses lay out their layers, and runs their ticks. A new
 * size arrives through paint() or setSize() and either rebuilds the layers or places them with an
 * immediate tick. After a rebuild the layers wait for the next timer tick to get their positions,
 * so draw() must cope with unplaced layers.
 */
#include "effects/BackgroundView.h"

#include "effects/LayerPainting.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

BackgroundView::BackgroundView(const EffectEnvironment& environment, double interval, Layout layout,
                               const QColor& backing, QObject* parent)
    : NotchBackgroundLayer(parent), m_environment(environment), m_layout(layout), m_backing(backing) {
    startFrameTimer(this, interval, [this] {
        updateAnimation();
        emit changed();
    });
}

void BackgroundView::setPhysicalNotchRatio(double ratio) {
    // A ratio of 1 makes the whole height black and leaves no effect area, so ticks are skipped.
    // NaN must not be stored: it never equals itself, so each later call would count as a change.
    if (!std::isfinite(ratio))
        ratio = 1;
    if (ratio == m_ratio)
        return;
    m_ratio = ratio;
    // The views that build once take the new band at their next tick.
    if (m_layout == Layout::rebuilds)
        rebuildLayers();
}

void BackgroundView::setSize(const QSizeF& size) {
    const QSizeF sane(std::isfinite(size.width()) ? std::max(size.width(), 0.0) : 0.0,
                      std::isfinite(size.height()) ? std::max(size.height(), 0.0) : 0.0);
    if (sane == m_size && m_laidOut)
        return;
    m_size = sane;
    m_laidOut = true;
    if (m_layout == Layout::rebuilds)
        rebuildLayers();
    else
        updateAnimation();
}

// These checks let tick() divide by the width, the height and the effect height.
void BackgroundView::updateAnimation() {
    if (!m_laidOut || h() <= 0 || w() <= 0)
        return;
    const double t = m_environment.now();
    if (effectHeight() <= 0)
        return;
    tick(t);
}

void BackgroundView::paint(QPainter& painter, const QRectF& rect) {
    if (rect.size() != m_size || !m_laidOut)
        setSize(rect.size());
    if (m_size.isEmpty())
        return;
    painter.save();
    flipInto(painter, rect, m_size);
    painter.fillRect(QRectF(QPointF(), m_size), m_backing);
    draw(painter);
    painter.restore();
}

} // namespace orvanta::effects
