/*
 * Draws small widgets that show work in progress, each a pure function of the seconds elapsed
 * since its mark came on screen. A paint event reads elapsed() from the AnimatedMark base, passes
 * it to a static function for opacity or size, and draws with the result. Those functions share
 * one back-and-forth wave, so a look at a given moment can be computed without a widget or a
 * clock.
 */
#include "agent/ui/StreamingMarks.h"

#include "agent/ui/ChatStyle.h"
#include "platform/Scheduler.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
constexpr int marksFrameMs = 33;

// 0 → 1 over `half` seconds, easing in and out, then back, forever.
double pingPong(double t, double half) {
    // Written as a negation so that NaN, which fails comparisons, also gives 0, as do zero and
    // negative times.
    if (!(t > 0))
        return 0;
    const double cycle = std::fmod(t, 2 * half);
    // The second half mirrors the first: with half = 0.5 and t = 0.75, progress is 2 - 1.5 = 0.5,
    // on the way back.
    const double progress = cycle < half ? cycle / half : 2.0 - cycle / half;
    static const QEasingCurve ease = platform::easeInOutCurve();
    return ease.valueForProgress(progress);
}
} // namespace

BlinkingCursor::BlinkingCursor(bool isVisible, QWidget* parent, platform::Scheduler* clock)
    : AnimatedMark(parent, clock, marksFrameMs), m_startsVisible(isVisible) {
    setFixedSize(sizeHint());
}

double BlinkingCursor::opacityAt(double seconds, bool startsVisible) {
    // Toward the other state and back: from 0.5 to 0 when it starts visible.
    const double f = pingPong(seconds, 0.5);
    // At 0.5 s f is 1, so a caret that started visible is at 0 and one that started hidden is at
    // 0.5.
    return startsVisible ? 0.5 * (1 - f) : 0.5 * f;
}

void BlinkingCursor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacityAt(elapsed(), m_startsVisible));
    // In the 8 × 16 widget this is a bar 4 wide and 14 high starting at (2, 1); the corner radius
    // of 2 rounds its ends fully.
    const QRectF bar(width() / 2.0 - 2, 1, 4, height() - 2);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, named(SystemColor::purple));
    gradient.setColorAt(1, named(SystemColor::blue));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(bar, 2, 2);
}

ShiningBreadcrumb::ShiningBreadcrumb(double opacity, double scale, QWidget* parent, platform::Scheduler* clock)
    : AnimatedMark(parent, clock, marksFrameMs), m_opacity(opacity), m_scale(scale) {
    setFixedSize(sizeHint());
}

ShiningBreadcrumb::Look ShiningBreadcrumb::lookAt(double seconds, double startOpacity, double startScale) {
    const double f = pingPong(seconds, 0.8);
    return {startOpacity + (1.0 - startOpacity) * f, startScale + (1.2 - startScale) * f};
}

void ShiningBreadcrumb::paintEvent(QPaintEvent*) {
    const Look look = lookAt(elapsed(), m_opacity, m_scale);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(look.opacity);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // At the largest scale of 1.2 the radius is 4.8, so the dot is 9.6 across and still fits the
    // 10 × 10 widget.
    const double r = 4 * look.scale;
    const QRectF dot(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QLinearGradient gradient(dot.topLeft(), dot.bottomRight());
    gradient.setColorAt(0, named(SystemColor::purple));
    gradient.setColorAt(0.5, named(SystemColor::blue));
    gradient.setColorAt(1, named(SystemColor::cyan));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(dot);
}

PulsingSymbol::PulsingSymbol(const QString& name, double size, const QColor& color, QWidget* parent,
                             platform::Scheduler* clock)
    : AnimatedMark(parent, clock, marksFrameMs), m_name(name), m_size(size), m_color(color) {
    setFixedSize(sizeHint());
}

double PulsingSymbol::opacityAt(double seconds) {
    return 1.0 - 0.65 * pingPong(seconds, 0.6);
}

QSize PulsingSymbol::sizeHint() const {
    // toSize() rounds to the nearest integer and may lose a fraction, so the extra point keeps the
    // symbol's edge inside the widget.
    return platform::symbolSize(m_name, m_size).toSize() + QSize(1, 1);
}

void PulsingSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacityAt(elapsed()));
    platform::drawSymbol(p, m_name, QRectF(rect()), m_color, m_size);
}

} // namespace orvanta::agent::ui
