/*
 * Keeps a scroll area at its end, limits how often that is asked for, and draws the round button
 * that fades in and out. Scroll bar signals lead to check(), which passes on only flips of the
 * near-bottom state, while scrollToEnd() runs beforeScroll and then moves the bar, animated or at
 * once. The throttle runs its callback either directly or from a single delayed task, and both
 * paths stamp the same last time. The button derives opacity and scale from one presence value,
 * which its transition moves between 0 and 1.
 */
#include "agent/ui/ChatScrollAnchor.h"

#include "agent/ui/ChatStyle.h"
#include "platform/Spring.h"
#include "platform/Symbols.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

namespace orvanta::agent::ui {

// ---- ScrollViewRef ----

ScrollViewRef::ScrollViewRef(QObject* parent) : QObject(parent), m_animation(new QVariantAnimation(this)) {
    m_animation->setDuration(150);
    m_animation->setEasingCurve(platform::easeOutCurve());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_scrollView)
            m_scrollView->verticalScrollBar()->setValue(value.toInt());
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // The content may have grown meanwhile: end where the end now is.
        if (m_scrollView)
            m_scrollView->verticalScrollBar()->setValue(m_scrollView->verticalScrollBar()->maximum());
    });
}

void ScrollViewRef::setScrollView(QScrollArea* scrollView) {
    if (scrollView == m_scrollView)
        return;
    // Without this the old bar would go on triggering check(), which by then measures the new
    // area.
    if (m_scrollView)
        m_scrollView->verticalScrollBar()->disconnect(this);
    m_scrollView = scrollView;
    // Stays true after the view is set back to null or destroyed: isNearBottom() then answers
    // false, whereas before a first view it answers true.
    m_didFindScrollView = true;
    if (!scrollView)
        return;
    QScrollBar* bar = scrollView->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollViewRef::check);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollViewRef::check);
}

void ScrollViewRef::check() {
    const bool near = isNearBottom(nearBottomThreshold);
    if (near == m_lastNearBottom)
        return;
    // Stored before the callback runs, so a callback that scrolls and comes back here compares
    // with the new state.
    m_lastNearBottom = near;
    if (onNearBottomChanged)
        onNearBottomChanged(near);
}

bool ScrollViewRef::isNearBottom(double threshold) const {
    if (!m_scrollView || !m_scrollView->widget())
        return !m_didFindScrollView;
    const QScrollBar* bar = m_scrollView->verticalScrollBar();
    if (bar->maximum() <= 0)
        return true;
    // With a maximum of 1000 and a threshold of 100, a value of 900 is still near and 899 is not.
    return double(bar->maximum() - bar->value()) <= threshold;
}

bool ScrollViewRef::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void ScrollViewRef::scrollToEnd(bool animated) {
    if (!m_scrollView || !m_scrollView->widget())
        return;
    // Has to come before the bar is read: laying out content can move the maximum, which is the
    // target below.
    if (beforeScroll)
        beforeScroll();
    QScrollBar* bar = m_scrollView->verticalScrollBar();
    // Stopping before the end does not emit finished(), so the interrupted run makes no last jump
    // of its own.
    m_animation->stop();
    if (animated && bar->value() != bar->maximum()) {
        m_animation->setStartValue(bar->value());
        m_animation->setEndValue(bar->maximum());
        m_animation->start();
        return;
    }
    // Laying out what comes into view can change the height: repeat until the end stays the end.
    for (int i = 0; i < 4 && bar->value() != bar->maximum(); ++i)
        bar->setValue(bar->maximum());
}

// ---- StreamingScrollAnchor ----

StreamingScrollAnchor::StreamingScrollAnchor(platform::Scheduler& scheduler, double throttleInterval,
                                             std::function<void()> onContentChanged, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_throttleInterval(throttleInterval),
      m_onContentChanged(std::move(onContentChanged)), m_throttleTask(&scheduler) {}

void StreamingScrollAnchor::throttledScroll() {
    // A pending trailing request already falls due one interval after the last one: it serves this change too.
    if (m_throttleTask.isPending())
        return;
    // The last time starts at minus infinity, so the first change passes at once. With an interval
    // of 0.08, a change 0.03 after the last request is scheduled 0.05 ahead, and further changes
    // until then return above.
    const double elapsed = m_scheduler.now() - m_lastScrollTime;
    if (elapsed >= m_throttleInterval) {
        // Stamped before the callback, so a change reported from inside it is measured from this
        // request.
        m_lastScrollTime = m_scheduler.now();
        m_onContentChanged();
        return;
    }
    m_throttleTask.schedule(m_throttleInterval - elapsed, this, [this] {
        m_lastScrollTime = m_scheduler.now();
        m_onContentChanged();
    });
}

// ---- JumpToLatestButton ----

JumpToLatestButton::JumpToLatestButton(QWidget* parent)
    : QAbstractButton(parent), m_transition(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_transition->setDuration(200);
    m_transition->setEasingCurve(platform::easeInOutCurve());
    connect(m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setPresence(value.toDouble()); });
    // The widget stays visible until the fade-out has ended; m_shown is checked because the
    // fade-in finishes here too.
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });
    hide();
}

QSize JumpToLatestButton::sizeHint() const {
    // Room for the shadow around the 28-point circle.
    return {side + 12, side + 12};
}

void JumpToLatestButton::setPresence(double presence) {
    m_presence = presence;
    update();
}

void JumpToLatestButton::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Shown before the fade-in starts, as a hidden widget paints nothing; hiding waits for
    // finished().
    if (shown)
        show();
    m_transition->stop();
    // Starts from the current presence, so a reversal at 0.4 goes on from 0.4 without a jump.
    m_transition->setStartValue(m_presence);
    m_transition->setEndValue(shown ? 1.0 : 0.0);
    m_transition->start();
}

QPixmap JumpToLatestButton::picture(double dpr) {
    if (!m_picture.isNull() && m_picture.devicePixelRatio() == dpr)
        return m_picture;
    QPixmap pixmap(sizeHint() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = sizeHint();
    // The circle sits 1 point above the centre to leave room for the shadow: in the 40-point
    // square it spans 5 to 33 vertically, and the widest shadow ellipse 3 to 39.
    const QRectF circle(size.width() / 2 - side / 2.0, size.height() / 2 - 1 - side / 2.0, side, side);
    // A soft shadow, black 0.3 with radius 4, 2 points down.
    p.setPen(Qt::NoPen);
    // Four ellipses of opacity 0.075 overlap, each 1 point smaller than the last: the outer ring
    // has one layer, and where all four meet they add up to about 0.27.
    for (int i = 4; i >= 1; --i) {
        p.setBrush(black(0.3 / 4));
        p.drawEllipse(circle.translated(0, 2).adjusted(-i, -i, i, i));
    }
    p.setBrush(QColor(38, 38, 40, 235));
    p.drawEllipse(circle);
    platform::drawSymbol(p, "arrow.down", circle, white(0.9), 12, QFont::DemiBold);
    p.end();
    m_picture = pixmap;
    return m_picture;
}

void JumpToLatestButton::paintEvent(QPaintEvent*) {
    if (m_presence <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(m_presence);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double scale = 0.8 + 0.2 * m_presence;
    // Moves the origin to the centre and back, so the button scales around its middle; at presence
    // 0.5 the scale is 0.9.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
    p.drawPixmap(QPointF(0, 0), picture(devicePixelRatioF()));
}

} // namespace orvanta::agent::ui
