/*
 * Sets target rectangles for the parts of an eye on each tick and draws them where their glides
 * have got to. The blink and the gaze follow from the clock's time alone, while the glides and the
 * hidden-iris flag carry over between ticks.
 */
#include "effects/BlinkingEyeIcon.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

BlinkingEyeIconView::BlinkingEyeIconView(const EffectEnvironment& environment, QObject* parent)
    : AnimatedIconView(QSizeF(28, 20), 1.0 / 15, environment, parent) {}

void BlinkingEyeIconView::tick(double t) {
    const double m = std::fmod(t, 4);
    const bool blinking = m > 3.7 && m < 3.9;
    // The sine runs through a full period in the 0.2 s: the height is 0 at m = 3.75, 24 at 3.8 and
    // 48 at 3.85. At 48 the eye with its outline reaches 14.75 points beyond the frame, which
    // overflow() has to cover.
    const double c = blinking ? std::sin((m - 3.7) * 10 * M_PI) : 0;
    const double eyeHeight = blinking ? (1 - c) * 24 : 16;
    m_eyeWhite.set(QRectF(2, (20 - eyeHeight) / 2, 24, eyeHeight), t);
    // Hidden from a height of 4.8 downwards. The three inner parts then keep their last targets
    // and glide on from there.
    m_irisHidden = blinking && c >= 0.8;
    if (m_irisHidden)
        return;
    // The gaze centre stays within 11 to 17 across and 8 to 12 in height.
    const double cx = 3 * std::sin(0.5 * t) + 14, cy = 2 * std::cos(0.7 * t) + 10;
    m_iris.set(QRectF(cx - 5, cy - 5, 10, 10), t);
    m_pupil.set(QRectF(cx - 2.5, cy - 2.5, 5, 5), t);
    m_reflection.set(QRectF(cx - 1.25, cy - 1.25, 2, 2), t);
}

bool BlinkingEyeIconView::isGliding(double now) const {
    return m_eyeWhite.isGliding(now) || m_iris.isGliding(now) || m_pupil.isGliding(now) ||
           m_reflection.isGliding(now);
}

void BlinkingEyeIconView::draw(QPainter& painter, double now) const {
    if (!m_eyeWhite.has())
        return;
    const QRectF eye = m_eyeWhite.presented(now);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(eye);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(eye);
    // The iris has no rectangle yet if the first tick fell in the hidden part of a blink.
    if (m_irisHidden || !m_iris.has())
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(rgb(0.2, 0.6, 0.9));
    painter.drawEllipse(m_iris.presented(now));
    painter.setBrush(Qt::black);
    painter.drawEllipse(m_pupil.presented(now));
    painter.setBrush(Qt::white);
    painter.drawEllipse(m_reflection.presented(now));
}

} // namespace orvanta::effects
