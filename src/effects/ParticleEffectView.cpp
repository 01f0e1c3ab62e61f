/*
 * Holds the geometry, timer step and painting frame shared by particle effects, while a subclass
 * supplies the particles through tick(), draw() and particleBounds(). Each timer step moves the
 * particles, widens the dirty bounds and only then emits changed(), so a listener asking for
 * paintBounds() gets the new area. Particles live in y-up coordinates, and one transform serves
 * both painting and bounds, which keeps the two in agreement.
 */
#include "effects/ParticleEffectView.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

namespace {

double sane(double v) {
    return std::isfinite(v) && v > 0 ? v : 0.0;
}

// Particles far out of sight are not worth repainting for (and their rectangle must stay within integers).
constexpr double reach = 4096;

} // namespace

ParticleEffectView::ParticleEffectView(const notch::SpecialEffectGeometry& geometry,
                                       const EffectEnvironment& environment, double interval, QObject* parent)
    : NotchLayer(parent), m_width(sane(geometry.width)), m_height(sane(geometry.height)),
      m_distance(geometry.distance), m_notchWidth(sane(geometry.notchWidth)),
      m_notchHeight(sane(geometry.notchHeight)), m_random(environment.nextSeed()) {
    startFrameTimer(this, interval, [this] {
        updateAnimation();
        emit changed();
    });
}

double ParticleEffectView::leftEdge() const {
    // Clamped together with rightEdge(): a 200 point notch in a 300 point area gives 50 and 250,
    // and a notch wider than the area gives 0 and the full width.
    return std::max((m_width - m_notchWidth) * 0.5, 0.0);
}

double ParticleEffectView::rightEdge() const {
    return std::min((m_width + m_notchWidth) * 0.5, m_width);
}

double ParticleEffectView::bottomEdge(double floor) const {
    return std::max(m_height - m_notchHeight, floor);
}

void ParticleEffectView::particlesCreated() {
    // Gives paintBounds() a rectangle before the first tick. It calls a virtual method, so it
    // belongs in the subclass's constructor, after the particles exist.
    m_bounds = particleBounds();
}

void ParticleEffectView::updateAnimation() {
    // Taken before the move so that the repaint also erases the old positions.
    const QRectF before = particleBounds();
    tick();
    m_bounds = before | particleBounds();
}

QTransform ParticleEffectView::areaTransform(const QRectF& rect) const {
    QTransform t;
    // Maps (x, y) to (x + centre − width / 2, top + height − y), so y = height lands on the
    // rectangle's top edge.
    t.translate(rect.center().x() - m_width / 2, rect.top() + m_height);
    t.scale(1, -1);
    return t;
}

void ParticleEffectView::paint(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setTransform(areaTransform(rect), true);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.restore();
}

QRectF ParticleEffectView::paintBounds(const QRectF& rect) const {
    if (m_bounds.isEmpty())
        return {};
    const QRectF mapped = areaTransform(rect).mapRect(m_bounds);
    return mapped & rect.adjusted(-reach, -reach, reach, reach);
}

} // namespace orvanta::effects
