/*
 * Drives an icon with two timers and paints it on demand. The tick timer calls tick() at the
 * icon's own rate; a second, temporary one takes over the repaint requests while a slow icon
 * glides. Both only emit changed(): the drawing happens in paint(), at the clock's time then.
 */
#include "effects/AnimatedIconView.h"

#include "effects/LayerPainting.h"

#include "platform/FrameBeat.h"

#include <QPainter>

namespace orvanta::effects {

namespace {
constexpr double glideFrameInterval = 1.0 / 30;
}

AnimatedIconView::AnimatedIconView(const QSizeF& designSize, double interval, const EffectEnvironment& environment,
                                   QObject* parent, Axis axis)
    : NotchLayer(parent), m_designSize(designSize), m_interval(interval), m_axis(axis), m_environment(environment) {
    m_ticker = startFrameTimer(this, interval, [this] { updateAnimation(); });
}

void AnimatedIconView::setRunning(bool running) {
    m_ticker->setRunning(running);
    // The pointer must return to null, because updateAnimation() makes a new glide timer only when
    // it finds none.
    if (!running && m_frameTimer) {
        delete m_frameTimer;
        m_frameTimer = nullptr;
    }
}

bool AnimatedIconView::isRunning() const {
    return m_ticker->isRunning();
}

// The threshold is 0.05 s: an icon ticking every 1/15 s gets the glide timer, one ticking every
// 1/30 s repaints with its own ticks.
void AnimatedIconView::updateAnimation() {
    tick(now());
    // Icons slower than the glide frames repaint at the glide rate while anything glides.
    if (m_interval > glideFrameInterval * 1.5 && isGliding(now())) {
        if (!m_frameTimer)
            m_frameTimer = startFrameTimer(this, glideFrameInterval, [this] { frame(); });
        return;
    }
    emit changed();
}

void AnimatedIconView::frame() {
    emit changed();
    // Checked after the signal, so the resting position is painted too. This runs inside the
    // timer's own callback, hence deleteLater().
    if (!isGliding(now())) {
        m_frameTimer->setRunning(false);
        m_frameTimer->deleteLater();
        m_frameTimer = nullptr;
    }
}

void AnimatedIconView::paint(QPainter& painter, const QRectF& rect) {
    if (rect.isEmpty())
        return;
    painter.save();
    if (m_axis == Axis::up) {
        flipInto(painter, rect, m_designSize);
    } else {
        painter.translate(rect.topLeft());
        painter.scale(rect.width() / m_designSize.width(), rect.height() / m_designSize.height());
    }
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, now());
    painter.restore();
    if (!m_rendered) {
        m_rendered = true;
        rendered();
    }
}

QRectF AnimatedIconView::paintBounds(const QRectF& rect) const {
    const double o = overflow();
    if (o <= 0 || m_designSize.isEmpty())
        return rect;
    // An overflow of 15 on a 28 × 20 design shown at 56 × 40 adds 30 on each side.
    const double kx = rect.width() / m_designSize.width(), ky = rect.height() / m_designSize.height();
    return rect.adjusted(-o * kx, -o * ky, o * kx, o * ky);
}

} // namespace orvanta::effects
