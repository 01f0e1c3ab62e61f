/*
 * Draws the ring-and-V mark and the logo that sets it on a gradient tile. Sizes are fractions of
 * the box's shorter side, so both scale freely and stay centred in boxes that are not square.
 */
#include "platform/BrandMark.h"

#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>

namespace orvanta::platform {

void paintBrandMark(QPainter& p, const QRectF& box, const QColor& colour) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const double stroke = side * 0.12;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, stroke));
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the ellipse is inset by half the stroke to keep the ring inside
    // the square: a side of 100 gives a stroke of 12 and an inset of 6.
    p.drawEllipse(square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    QPainterPath v;
    // With a side of 100 the strokes run from (30, 34) down to (50, 70) and up to (70, 34).
    v.moveTo(square.left() + side * 0.3, square.top() + side * 0.34);
    v.lineTo(square.center().x(), square.top() + side * 0.7);
    v.lineTo(square.right() - side * 0.3, square.top() + side * 0.34);
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(v);
    p.restore();
}

} // namespace orvanta::platform

namespace orvanta::platform {

void paintAppLogo(QPainter& p, const QRectF& box) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0)
        return;
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(square.topLeft(), square.bottomRight());
    gradient.setColorAt(0, QColor(191, 90, 242));
    gradient.setColorAt(1, QColor(10, 132, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(square, side * 0.225, side * 0.225);
    p.restore();
    // A side of 100 leaves 20 on each edge and a mark 60 wide.
    const double inset = side * 0.2;
    paintBrandMark(p, square.adjusted(inset, inset, -inset, -inset), Qt::white);
}

} // namespace orvanta::platform
