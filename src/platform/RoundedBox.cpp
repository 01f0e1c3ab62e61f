#include "platform/RoundedBox.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace orvanta::platform {

namespace {
// A quarter of the box's corner: the disc of radius r about `centre` clipped to the quadrant of `startAngle`, or
// the ring between r - w and r when `ring` is set.
QPainterPath quarter(QPointF centre, double r, double startAngle, double ring) {
    QPainterPath path;
    const QRectF outer(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    if (ring <= 0) {
        path.moveTo(centre);
        path.arcTo(outer, startAngle, 90);
        path.closeSubpath();
        return path;
    }
    const double ri = std::max(0.0, r - ring);
    const QRectF inner(centre.x() - ri, centre.y() - ri, 2 * ri, 2 * ri);
    path.arcMoveTo(outer, startAngle);
    path.arcTo(outer, startAngle, 90);
    path.arcTo(inner, startAngle + 90, -90);
    path.closeSubpath();
    return path;
}

// The raster engine hands a fill of about 96 rows or more to its thread pool, and waking the workers costs the
// painting thread more than a card-sized fill itself, so a tall fill goes in bands of at most 64 device rows. The
// bands share their edges, which the engine rounds alike, so they neither overlap nor leave a seam.
void fillInBands(QPainter& p, const QRectF& rect, const QColor& color) {
    const QTransform t = p.deviceTransform();
    const double scale = std::abs(t.m22());
    if (t.type() > QTransform::TxScale || scale <= 0 || rect.height() * scale <= 64) {
        p.fillRect(rect, color);
        return;
    }
    const double band = std::max(1.0, std::floor(64 / scale));
    for (double top = rect.top(); top < rect.bottom(); top += band)
        p.fillRect(QRectF(rect.left(), top, rect.width(), std::min(band, rect.bottom() - top)), color);
}
} // namespace

void paintRoundedBox(QPainter& p, const QRectF& rect, double radius, const QColor& fill, const QColor& stroke,
                     double strokeWidth) {
    const QRectF box(std::round(rect.left()), std::round(rect.top()), std::round(rect.width()),
                     std::round(rect.height()));
    if (box.width() <= 0 || box.height() <= 0)
        return;
    const double r = std::round(std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2));
    const QPointF centres[] = {{box.right() - r, box.top() + r},
                               {box.left() + r, box.top() + r},
                               {box.left() + r, box.bottom() - r},
                               {box.right() - r, box.bottom() - r}};
    p.save();
    p.setPen(Qt::NoPen);
    if (fill.isValid() && fill.alpha() > 0) {
        // The cross of straight parts, without overlaps, then the four corners each on its own (a path spanning
        // the whole box would be rasterised over all of it).
        p.setRenderHint(QPainter::Antialiasing, false);
        fillInBands(p, QRectF(box.left() + r, box.top(), box.width() - 2 * r, box.height()), fill);
        if (r > 0) {
            fillInBands(p, QRectF(box.left(), box.top() + r, r, box.height() - 2 * r), fill);
            fillInBands(p, QRectF(box.right() - r, box.top() + r, r, box.height() - 2 * r), fill);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(fill);
            for (int i = 0; i < 4; ++i)
                p.drawPath(quarter(centres[i], r, 90.0 * i, 0));
        }
    }
    if (strokeWidth > 0 && stroke.isValid() && stroke.alpha() > 0) {
        // Straight sides as bands of whole device pixels (a thinner line as a fainter pixel), corners as rings.
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const double devicePixels = strokeWidth * dpr;
        const double band = std::max(1.0, std::round(devicePixels)) / dpr;
        QColor side = stroke;
        if (devicePixels < 1)
            side.setAlphaF(float(stroke.alphaF() * devicePixels));
        p.setRenderHint(QPainter::Antialiasing, false);
        const double straightW = box.width() - 2 * r, straightH = box.height() - 2 * r;
        fillInBands(p, QRectF(box.left() + r, box.top(), straightW, band), side);
        fillInBands(p, QRectF(box.left() + r, box.bottom() - band, straightW, band), side);
        fillInBands(p, QRectF(box.left(), box.top() + r, band, straightH), side);
        fillInBands(p, QRectF(box.right() - band, box.top() + r, band, straightH), side);
        if (r > 0) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(stroke);
            for (int i = 0; i < 4; ++i)
                p.drawPath(quarter(centres[i], r, 90.0 * i, strokeWidth));
        }
    }
    p.restore();
}

} // namespace orvanta::platform
