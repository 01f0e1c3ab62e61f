/*
 * Draws a small grip that stays in its parent's bottom-right corner and turns left-button drags
 * into resize callbacks. An event filter on the parent moves the grip at each resize. Mouse events
 * pass through a drag recogniser in screen coordinates, and the host's resizing flag decides
 * whether a change is reported as a start as well. Hovering only animates the grip's opacity.
 */
#include "terminal/ui/ResizerButton.h"

#include "platform/Spring.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace orvanta::terminal::ui {

ResizerButton::ResizerButton(std::function<void()> onResizeStart, std::function<void(QSizeF)> onResize,
                             std::function<void()> onResizeEnd, int handleSize, QWidget* parent)
    : QWidget(parent), m_onResizeStart(std::move(onResizeStart)), m_onResize(std::move(onResize)),
      m_onResizeEnd(std::move(onResizeEnd)), m_handleSize(handleSize), m_gripAnimation(new QVariantAnimation(this)) {
    setFixedSize(handleSize, handleSize);
    m_gripAnimation->setDuration(200);
    m_gripAnimation->setEasingCurve(platform::easeInOutCurve());
    connect(m_gripAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setGripOpacity(value.toDouble()); });
    // Without a parent there is no corner to follow, and the handle stays where its owner puts it.
    if (parent) {
        parent->installEventFilter(this);
        placeInCorner();
    }
}

void ResizerButton::setGripOpacity(double opacity) {
    m_gripOpacity = opacity;
    update();
}

void ResizerButton::placeInCorner() {
    if (QWidget* host = parentWidget()) {
        // In a host of 400 by 300 a handle of 16 lands at (384, 284). raise() keeps it above
        // siblings added since.
        move(host->width() - m_handleSize, host->height() - m_handleSize);
        raise();
    }
}

bool ResizerButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeInCorner();
    // The event is only observed; the base result lets the host handle its own resize.
    return QWidget::eventFilter(watched, event);
}

void ResizerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_gripOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(1, 1, 1, 0.8f));
    // In a 16-point handle the centre is (8, 8), so the dots lie at (6, 6) and (10, 10).
    const QPointF centre = QRectF(rect()).center();
    for (const QPointF offset : {QPointF(-2, -2), QPointF(2, 2)})
        p.drawEllipse(centre + offset, 2.0, 2.0);
}

void ResizerButton::setHovered(bool hovered) {
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    m_gripAnimation->stop();
    // Starting from the present opacity avoids a jump when the pointer leaves before the fade in
    // has ended.
    m_gripAnimation->setStartValue(m_gripOpacity);
    m_gripAnimation->setEndValue(hovered ? 1.0 : 0.5);
    m_gripAnimation->start();
}

void ResizerButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(!m_isResizing);
}

void ResizerButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ResizerButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Ignoring the press lets it travel on to the parent, for instance for a right click.
        event->ignore();
        return;
    }
    m_drag.press(event->globalPosition());
}

void ResizerButton::mouseMoveEvent(QMouseEvent* event) {
    const std::optional<QPointF> translation = m_drag.move(event->globalPosition());
    if (!translation)
        return;
    // The flag is not set here. The host has to call setIsResizing(true) in its start handler, or
    // the start is reported again at every move.
    if (!m_isResizing && m_onResizeStart)
        m_onResizeStart();
    // The translation counts from the press, so the host adds it to the size it had at the start
    // and must not sum up successive values.
    if (m_onResize)
        m_onResize(QSizeF(translation->x(), translation->y()));
}

void ResizerButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_drag.isPressed())
        return;
    if (m_drag.release() && m_onResizeEnd)
        m_onResizeEnd();
}

} // namespace orvanta::terminal::ui
