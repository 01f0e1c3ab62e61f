#include "agent/ui/LoadingIndicator.h"

#include "platform/BrandMark.h"
#include "platform/Spring.h"
#include "platform/SystemColors.h"

#include <QConicalGradient>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
constexpr double turnSeconds = 1.0;
constexpr double breathSeconds = 0.9; // one way; it reverses
constexpr double restScale = 0.95, activeScale = 1.08;
constexpr double restOpacity = 0.7, activeOpacity = 1.0;
constexpr double arcFraction = 0.7;
constexpr int spinnerFrameMs = 16;
} // namespace

LoadingIndicator::LoadingIndicator(qreal size, QWidget* parent, platform::Scheduler* clock)
    : AnimatedMark(parent, clock, spinnerFrameMs), m_size(size) {
    setFixedSize(sizeHint());
}

QSize LoadingIndicator::sizeHint() const {
    const int side = int(std::ceil(m_size));
    return {side, side};
}

LoadingIndicator::Look LoadingIndicator::lookAt(double t) {
    if (!(t > 0))
        return {0.0, restScale, restOpacity};
    const double turn = std::fmod(t, turnSeconds) / turnSeconds;
    // Ease in-out there, then the same curve played back.
    const double cycle = std::fmod(t, 2 * breathSeconds);
    const double progress = cycle < breathSeconds ? cycle / breathSeconds : 2.0 - cycle / breathSeconds;
    static const QEasingCurve ease = platform::easeInOutCurve();
    const double f = ease.valueForProgress(progress);
    return {turn * 360.0, restScale + (activeScale - restScale) * f,
            restOpacity + (activeOpacity - restOpacity) * f};
}

void LoadingIndicator::paintEvent(QPaintEvent*) {
    const Look look = lookAt(elapsed());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(m_size / 2, m_size / 2);
    const double stroke = strokeWidth(m_size);
    const QColor pink = platform::systemColor(platform::SystemColor::pink);

    // The arc runs clockwise from its transparent tail at 3 o'clock to its opaque head at 252°. Qt's conical
    // gradient runs counter-clockwise, so the clockwise location L sits at 1 − L.
    p.save();
    p.translate(centre);
    p.rotate(look.arcDegrees);
    QColor clear = pink;
    clear.setAlphaF(0);
    QConicalGradient gradient(QPointF(0, 0), 0);
    gradient.setColorAt(0.0, clear);
    gradient.setColorAt(1.0 - arcFraction - 0.02, pink);
    gradient.setColorAt(1.0 - arcFraction, pink);
    gradient.setColorAt(1.0, clear);
    QPen pen(QBrush(gradient), stroke, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Inset by half the stroke so the ring stays inside the square it is given.
    const double radius = m_size / 2 - stroke / 2;
    p.drawArc(QRectF(-radius, -radius, 2 * radius, 2 * radius), 0, -int(std::lround(arcFraction * 360 * 16)));
    p.restore();

    const double side = logoSide(m_size) * look.logoScale;
    p.setOpacity(look.logoOpacity);
    platform::paintBrandMark(p, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), Qt::white);
}

} // namespace orvanta::agent::ui
