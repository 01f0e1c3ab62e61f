/*
 * Draws one line of text and scrolls it when it does not fit, with positions computed from the
 * scheduler's clock rather than counted per frame. Text, font and size changes go through
 * updateText, which measures, resets and schedules startLoop; the frame timer only asks for
 * repaints, and paintEvent gets the positions from copyPositions. In the delayed style that const
 * query also moves the stored positions and the cycle start forward, so painting and outside
 * callers share this state.
 */
#include "notch/MarqueeText.h"

#include "platform/Scheduler.h"
#include "platform/SystemColors.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace orvanta::notch {

MarqueeText::MarqueeText(QWidget* parent, platform::Scheduler* scheduler)
    : QWidget(parent), m_scheduler(scheduler ? scheduler : &platform::Scheduler::main()),
      m_textColor(platform::systemColor(platform::SystemColor::label)) {
    m_font = QWidget::font();
    m_font.setPixelSize(12);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A coarse timer may stray by a few percent of its interval; the precise type keeps the
    // roughly 60 ticks per second even. A late tick costs only smoothness, since a tick does
    // nothing but repaint.
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(16);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { update(); });
    updateText();
}

MarqueeText::~MarqueeText() {
    stopAnimation();
}

double MarqueeText::now() const {
    return m_scheduler->now();
}

void MarqueeText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    updateText();
}

void MarqueeText::setTextFont(const QFont& font) {
    m_font = font;
    // Both size hints depend on the font's line height, so the layout has to ask for them again.
    updateGeometry();
    updateText();
}

void MarqueeText::setFades(double leftFade, double rightFade) {
    m_leftFade = std::max(0.0, leftFade);
    m_rightFade = std::max(0.0, rightFade);
}

void MarqueeText::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

void MarqueeText::setOpacity(double opacity) {
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    update();
}

double MarqueeText::lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::max(metrics.capHeight(), metrics.ascent() + metrics.descent());
}

QSize MarqueeText::sizeHint() const {
    return {int(std::ceil(m_leftFade + m_textWidth + m_rightFade)), int(std::ceil(lineHeight(m_font)))};
}

QSize MarqueeText::minimumSizeHint() const {
    return {0, int(std::ceil(lineHeight(m_font)))};
}

void MarqueeText::updateText() {
    m_textWidth = m_text.isEmpty() ? 0.0 : QFontMetricsF(m_font).horizontalAdvance(m_text);
    // The comparison is strict: a 120 pt wide label with 20 pt fades has 80 pt between them, so an
    // 80 pt text rests and an 81 pt text scrolls.
    m_needsMarquee = (width() - m_leftFade - m_rightFade) < m_textWidth;
    // Must follow the measuring, because it places the second copy by m_textWidth.
    stopAnimation();
    if (m_needsMarquee) {
        // Every pending start holds the label weakly; the first one that finds it still and too wide starts
        // the loop, the later ones find it running.
        m_scheduler->schedule(startDelay, this, [this] {
            if (!m_isAnimating && m_needsMarquee) {
                m_isAnimating = true;
                startLoop();
            }
        });
    }
    update();
}

// Clears the flag before updateFrameTimer, which reads it and so stops the timer. A start already
// scheduled is not cancelled; it checks the flags itself when it fires.
void MarqueeText::stopAnimation() {
    m_isAnimating = false;
    m_x1 = m_leftFade;
    m_x2 = m_leftFade + m_textWidth + gap;
    updateFrameTimer();
}

void MarqueeText::startLoop() {
    m_cycleStart = now();
    if (m_animationStyle == MarqueeAnimationStyle::continuous) {
        m_x1 = m_leftFade;
        m_x2 = m_leftFade + m_textWidth + gap;
    }
    updateFrameTimer();
    update();
}

// With a 200 pt text and a 20 pt left fade, the distance is 250 and a cycle lasts 250 / 30, about
// 8.3 s. The copies go from 20 and 270 to -230 and 20; -230 is below -200, so the first copy moves
// to 20 + 250 = 270. The loop catches up on several cycles if nobody asked for positions
// meanwhile.
void MarqueeText::advanceDelayedCycles(double t) const {
    const double distance = m_textWidth + gap;
    const double duration = distance / delayedSpeed;
    while (t >= m_cycleStart + duration) {
        // A cycle ends: both copies have moved left by the distance; the one that left the view goes behind
        // the other.
        m_x1 -= distance;
        m_x2 -= distance;
        if (m_x1 < -m_textWidth)
            m_x1 = m_x2 + m_textWidth + gap;
        if (m_x2 < -m_textWidth)
            m_x2 = m_x1 + m_textWidth + gap;
        // Adding the duration, rather than storing t, counts the time past the cycle's end towards
        // the next one, so a late frame causes no jump.
        m_cycleStart += duration;
    }
}

QPointF MarqueeText::copyPositions() const {
    if (!m_isAnimating)
        return {m_x1, m_x2};
    const double t = now();
    const double distance = m_textWidth + gap;
    if (m_animationStyle == MarqueeAnimationStyle::continuous) {
        const double duration = distance / continuousSpeed;
        // For a 200 pt text a cycle lasts 250 / 50 = 5 s; 6 s after the start the phase is 0.2 and
        // both copies are 50 pt left of their start. When the phase wraps to 0, the first copy
        // takes the place the second had reached, so the wrap does not show.
        const double phase = std::fmod(t - m_cycleStart, duration) / duration;
        return {m_leftFade - distance * phase, m_leftFade + distance - distance * phase};
    }
    advanceDelayedCycles(t);
    const double duration = distance / delayedSpeed;
    const double moved = distance * std::clamp((t - m_cycleStart) / duration, 0.0, 1.0);
    return {m_x1 - moved, m_x2 - moved};
}

// A hidden label keeps m_isAnimating and its cycle start and only loses its ticks. Shown again, it
// goes on from the place the clock gives, not from where it was hidden.
void MarqueeText::updateFrameTimer() {
    if (m_isAnimating && isVisible())
        m_frameTimer.start();
    else
        m_frameTimer.stop();
}

void MarqueeText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateText();
}

void MarqueeText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrameTimer();
}

void MarqueeText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFrameTimer();
}

void MarqueeText::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty() || width() <= 0)
        return;
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setFont(m_font);
    // The edges fade through a gradient pen: clear, then the colour from leftFade to width − rightFade.
    const double w = width();
    QColor clear = m_textColor;
    clear.setAlpha(0);
    QLinearGradient fade(0, 0, w, 0);
    const double a = std::clamp(m_leftFade / w, 0.0, 1.0);
    // Held at a or above so the stops stay in order when the fades overlap: 20 pt fades give 1/6
    // and 5/6 at a width of 120, but 2/3 for both at a width of 30.
    const double b = std::clamp(1 - m_rightFade / w, a, 1.0);
    fade.setColorAt(0, a > 0 ? clear : m_textColor);
    fade.setColorAt(a, m_textColor);
    fade.setColorAt(b, m_textColor);
    // Without a right fade b is 1, and a clear stop here would replace the text colour just set at
    // the same position.
    fade.setColorAt(1, b < 1 ? clear : m_textColor);
    p.setPen(QPen(QBrush(fade), 1));

    const QFontMetricsF metrics(m_font);
    const double h = lineHeight(m_font);
    double top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = (height() - h) / 2;
    else if (m_alignment & Qt::AlignBottom)
        top = height() - h;
    // Text centred in the line's height.
    const double baseline = top + (h - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    const QPointF x = copyPositions();
    for (double left : {x.x(), x.y()}) {
        if (left < w && left + m_textWidth > 0)
            p.drawText(QPointF(left, baseline), m_text);
    }
}

} // namespace orvanta::notch
