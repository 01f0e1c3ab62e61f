/*
 * Shows a ThinkingDrawing in two places: as a widget with an optional tint, and as a layer of the
 * notch. In both, a timer only asks for a repaint, and the paint itself reads the scheduler's
 * clock and draws that moment, so no animation state is carried from frame to frame. The widget's
 * timer follows both the start and stop calls and its visibility, while the layer's runs from
 * construction on. The registration function hands the notch its factories and must run before the
 * notch can use them.
 */
#include "agent/ui/ThinkingAnimationView.h"

#include "platform/Scheduler.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvanta::agent::ui {

ThinkingAnimationView* ThinkingAnimationView::create(ThinkingAnimationType type, QWidget* parent,
                                                     platform::Scheduler* clock) {
    return new ThinkingAnimationView(ThinkingDrawing::create(type), parent, clock);
}

ThinkingAnimationView::ThinkingAnimationView(std::unique_ptr<ThinkingDrawing> drawing, QWidget* parent,
                                             platform::Scheduler* clock)
    : QWidget(parent), m_drawing(std::move(drawing)), m_clock(clock), m_timer(this) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &ThinkingAnimationView::tick);
}

double ThinkingAnimationView::now() const {
    return (m_clock ? *m_clock : platform::Scheduler::main()).now();
}

void ThinkingAnimationView::startAnimation() {
    // A second call changes nothing, so callers need not track the state themselves.
    if (m_isAnimating)
        return;
    m_isAnimating = true;
    updateTimer();
}

void ThinkingAnimationView::stopAnimation() {
    // Only the ticks end here. A repaint for another reason, such as a new tint, still draws the
    // clock's present moment rather than a frozen frame.
    m_isAnimating = false;
    updateTimer();
}

void ThinkingAnimationView::setTint(const QColor& accent, double opacity) {
    m_tint = accent;
    m_tintOpacity = opacity;
    update();
}

void ThinkingAnimationView::updateTimer() {
    // A hidden icon costs nothing: its timer stops with it.
    const bool run = m_isAnimating && isVisible();
    // start() on a running QTimer begins its interval anew, so an active timer is left alone.
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run)
        m_timer.stop();
}

void ThinkingAnimationView::tick() {
    ++m_ticks;
    update();
}

void ThinkingAnimationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void ThinkingAnimationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

QImage paintThinkingIcon(const ThinkingDrawing& drawing, QSize size, double t, const QColor& tint, double opacity) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read and changed below.
        QPainter p(&image);
        drawing.paint(p, QRectF(QPointF(), QSizeF(size)), t);
    }
    if (!tint.isValid())
        return image;
    const double r = tint.redF(), g = tint.greenF(), b = tint.blueF(), a = tint.alphaF() * opacity;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            // The pixels are premultiplied, so each colour channel takes the tint's channel and
            // its alpha, while alpha takes only the latter. An opaque white pixel under an opaque
            // tint of red 0.5 at opacity 0.85 gets red 108 and alpha 217. Adding 0.5 rounds to the
            // nearest integer.
            line[x] = qRgba(int(qRed(px) * r * a + 0.5), int(qGreen(px) * g * a + 0.5), int(qBlue(px) * b * a + 0.5),
                            int(qAlpha(px) * a + 0.5));
        }
    }
    return image;
}

void ThinkingAnimationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    // Rounded up so that a fractional scale leaves no uncovered edge: 14 points at 1.25 are 17.5
    // pixels and become 18.
    const QSize pixels(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    QImage image = paintThinkingIcon(*m_drawing, pixels, now(), m_tint, m_tintOpacity);
    image.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(), image);
}

ThinkingNotchLayer::ThinkingNotchLayer(ThinkingAnimationType type, QObject* parent, platform::Scheduler* clock)
    : notch::NotchLayer(parent), m_drawing(ThinkingDrawing::create(type)), m_clock(clock), m_timer(this) {
    // The notch deletes the layer when it stops showing it, which ends the timer.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(ThinkingAnimationView::tickMs);
    connect(&m_timer, &QTimer::timeout, this, &notch::NotchLayer::changed);
    m_timer.start();
}

void ThinkingNotchLayer::paint(QPainter& painter, const QRectF& rect) {
    m_drawing->paint(painter, rect, (m_clock ? *m_clock : platform::Scheduler::main()).now());
}

void registerThinkingIndicators() {
    notch::NotchViewRegistry& registry = notch::NotchViewRegistry::shared();
    registry.setThinkingIcon([](int type, QObject* parent) -> notch::NotchLayer* {
        // The number comes from outside as a plain int, so it is clamped before the cast: -3
        // becomes 0 and a too large one the highest index. No clock is passed, so the layer uses
        // the main scheduler's.
        return new ThinkingNotchLayer(ThinkingAnimationType(std::clamp(type, 0, thinkingAnimationTypeCount - 1)),
                                      parent);
    });
    registry.setThinkingPhrases([](int index) {
        const ThinkingPhraseData& row = thinkingPhrase(index);
        // The kind leaves as an int, the form the icon factory above accepts.
        return notch::NotchViewRegistry::ThinkingPhrase{row.text, int(row.animationType)};
    });
}

} // namespace orvanta::agent::ui
