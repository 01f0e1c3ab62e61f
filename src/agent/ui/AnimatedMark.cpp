/*
 * Showing the widget starts the repaint timer and hiding it stops the timer, while the time of the
 * first showing is kept, so elapsed() runs on through hidden spells instead of starting over.
 */
#include "agent/ui/AnimatedMark.h"

#include "platform/Scheduler.h"

#include <QTimerEvent>

namespace orvanta::agent::ui {

AnimatedMark::AnimatedMark(QWidget* parent, platform::Scheduler* clock, int frameMs)
    : QWidget(parent), m_clock(clock), m_frameMs(frameMs) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double AnimatedMark::now() const {
    return m_clock ? m_clock->now() : platform::Scheduler::main().now();
}

double AnimatedMark::elapsed() const {
    return m_appearedAt ? now() - *m_appearedAt : -1.0;
}

void AnimatedMark::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_appearedAt)
        m_appearedAt = now();
    m_timer.start(m_frameMs, Qt::PreciseTimer, this);
}

void AnimatedMark::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void AnimatedMark::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    // A tick that finds the widget invisible ends the timer here; the next showEvent() starts it
    // again.
    if (!isVisible()) {
        m_timer.stop();
        return;
    }
    update();
}

} // namespace orvanta::agent::ui
