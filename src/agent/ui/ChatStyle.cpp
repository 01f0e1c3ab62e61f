/*
 * Makes colours at an opacity, paints filled and outlined rounded boxes, and styles a thin scroll
 * bar. Solid and empty fills are handed to the platform's box painter, while other brushes, such
 * as gradients, are painted here. The functions share no state.
 */
#include "agent/ui/ChatStyle.h"

#include "platform/RoundedBox.h"

#include <QPainter>
#include <QWidget>

namespace orvanta::agent::ui {

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QColor named(SystemColor color, double opacity) {
    QColor c = platform::systemColor(color);
    // Scales the alpha the colour already has: 0.5 at opacity 0.5 becomes 0.25.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QBrush& fill, const QColor& stroke,
                     double strokeWidth) {
    // The platform painter is given a colour, not a brush, so an empty fill is passed as an
    // invalid colour.
    if (fill.style() == Qt::SolidPattern || fill.style() == Qt::NoBrush) {
        platform::paintRoundedBox(p, rect, radius, fill.style() == Qt::NoBrush ? QColor() : fill.color(), stroke,
                                  strokeWidth);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
    if (strokeWidth > 0 && stroke.isValid() && stroke.alpha() > 0) {
        // A pen is centred on its path, so the path moves in by half the line: width 2 and radius
        // 8 give an inset of 1 and radius 7, and the line's outer side meets the edge of `rect`.
        const double inset = strokeWidth / 2;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(stroke, strokeWidth));
        p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                          std::max(0.0, radius - inset));
    }
    p.restore();
}

void setThinScrollBar(QScrollBar* bar) {
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 64); border-radius: 3px; min-height: 16px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
}

} // namespace orvanta::agent::ui
