#include "app/BootWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace orvanta::app {

BootWindow::BootWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Orvanta"));
    resize(notchWidth, notchHeight);
    placeOnPrimaryScreen();
}

QPoint BootWindow::targetPosition() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return pos();
    const QRect area = screen->geometry();
    return {area.x() + (area.width() - width()) / 2, area.y()};
}

void BootWindow::placeOnPrimaryScreen() {
    move(targetPosition());
}

void BootWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Some window managers place a new window by their own policy when it maps; put it back, a few times at most
    // so that we never fight a manager that insists.
    if (isVisible() && pos() != targetPosition() && m_corrections < 3) {
        ++m_corrections;
        QTimer::singleShot(0, this, &BootWindow::placeOnPrimaryScreen);
    }
}

void BootWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = 10;
    QPainterPath path;
    const QRectF b = rect();
    path.moveTo(b.left(), b.top());
    path.lineTo(b.right(), b.top());
    path.lineTo(b.right(), b.bottom() - r);
    path.quadTo(b.right(), b.bottom(), b.right() - r, b.bottom());
    path.lineTo(b.left() + r, b.bottom());
    path.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - r);
    path.closeSubpath();
    p.fillPath(path, Qt::black);
}

} // namespace orvanta::app
