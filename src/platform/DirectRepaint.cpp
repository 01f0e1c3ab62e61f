#include "platform/DirectRepaint.h"

#include "platform/X11.h"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace orvanta::platform {

bool repaintDirectly(QWidget* widget, const QRect& area) {
    if (!widget || area.isEmpty() || !widget->isVisible() || !x11::connection())
        return false;
    QWidget* top = widget->window();
    QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed() || !top->testAttribute(Qt::WA_TranslucentBackground))
        return false;
    const double ratio = top->devicePixelRatioF();
    if (ratio != std::round(ratio))
        return false;
    // Only what the widget shows of the area: what lies outside it, and what its ancestors clip, stays.
    const QRegion shown = widget->visibleRegion() & QRegion(area);
    if (shown.isEmpty())
        return false;
    const QRect inWidget = shown.boundingRect();
    const QRect inWindow(widget->mapTo(top, inWidget.topLeft()), inWidget.size());
    QImage frame(inWindow.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    // A translucent window's backing store starts each repaint cleared, then every widget paints in turn.
    frame.fill(Qt::transparent);
    top->render(&frame, QPoint(), QRegion(inWindow), QWidget::DrawChildren);
    return x11::putImage(quint32(top->winId()), frame, inWindow.topLeft() * ratio);
}

} // namespace orvanta::platform
