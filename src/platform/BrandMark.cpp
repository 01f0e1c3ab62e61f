#include "platform/BrandMark.h"

#include <QPainter>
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
    p.drawEllipse(square.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    QPainterPath v;
    v.moveTo(square.left() + side * 0.3, square.top() + side * 0.34);
    v.lineTo(square.center().x(), square.top() + side * 0.7);
    v.lineTo(square.right() - side * 0.3, square.top() + side * 0.34);
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(v);
    p.restore();
}

} // namespace orvanta::platform
