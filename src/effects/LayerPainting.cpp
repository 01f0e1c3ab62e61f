#include "effects/LayerPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace orvanta::effects {

void flipInto(QPainter& painter, const QRectF& rect, const QSizeF& sceneSize) {
    painter.translate(rect.left(), rect.bottom());
    const double sx = sceneSize.width() > 0 ? rect.width() / sceneSize.width() : 1;
    const double sy = sceneSize.height() > 0 ? rect.height() / sceneSize.height() : 1;
    painter.scale(sx, -sy);
}

QGradientStops gradientStops(std::initializer_list<QColor> colours, std::initializer_list<double> locations) {
    QGradientStops stops;
    const qsizetype n = qsizetype(colours.size());
    qsizetype i = 0;
    for (const QColor& colour : colours) {
        double at = n > 1 ? double(i) / double(n - 1) : 0.0;
        if (qsizetype(locations.size()) == n)
            at = *(locations.begin() + i);
        stops.append({at, colour});
        ++i;
    }
    return stops;
}

void paintRectLayer(QPainter& painter, const RectLayer& layer) {
    if (layer.hidden || layer.opacity <= 0 || layer.frame.isEmpty() || layer.colour.alpha() == 0)
        return;
    const double previous = painter.opacity();
    painter.setOpacity(previous * std::min(layer.opacity, 1.0));
    if (layer.cornerRadius > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer.colour);
        const double r = std::min({layer.cornerRadius, layer.frame.width() / 2, layer.frame.height() / 2});
        painter.drawRoundedRect(layer.frame, r, r);
    } else {
        painter.fillRect(layer.frame, layer.colour);
    }
    painter.setOpacity(previous);
}

void paintRadialLayer(QPainter& painter, const RadialLayer& layer) {
    const QRectF& f = layer.frame;
    if (layer.hidden || layer.opacity <= 0 || f.isEmpty() || layer.stops.isEmpty())
        return;
    const double rx = std::abs(layer.end.x() - layer.start.x()) * f.width();
    const double ry = std::abs(layer.end.y() - layer.start.y()) * f.height();
    if (!(rx > 0) || !(ry > 0))
        return;
    const QPointF centre(f.left() + layer.start.x() * f.width(), f.top() + layer.start.y() * f.height());
    painter.save();
    painter.setOpacity(painter.opacity() * std::min(layer.opacity, 1.0));
    // A unit circle stretched to the ellipse; the frame, in the circle's units, is what gets filled.
    painter.translate(centre);
    painter.scale(rx, ry);
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(layer.stops);
    gradient.setSpread(QGradient::PadSpread);
    const QRectF unitFrame((f.left() - centre.x()) / rx, (f.top() - centre.y()) / ry, f.width() / rx,
                           f.height() / ry);
    painter.fillRect(unitFrame, gradient);
    painter.restore();
}

void paintAxialLayer(QPainter& painter, const QRectF& frame, const QGradientStops& stops, QPointF start,
                     QPointF end) {
    if (frame.isEmpty() || stops.isEmpty())
        return;
    auto at = [&](QPointF unit) {
        return QPointF(frame.left() + unit.x() * frame.width(), frame.top() + unit.y() * frame.height());
    };
    QLinearGradient gradient(at(start), at(end));
    gradient.setStops(stops);
    painter.fillRect(frame, gradient);
}

QRectF transitionFrame(double w, double h) {
    return {(w - 500) * 0.5, h - 95, 500, 95};
}

void paintTransitionLayer(QPainter& painter, double w, double h, const QColor& lastColour) {
    const QColor black(Qt::black);
    RadialLayer layer;
    layer.frame = transitionFrame(w, h);
    layer.start = {0.5, 1};
    layer.end = {0, 0};
    layer.stops = gradientStops({black, black, QColor::fromRgbF(0, 0, 0, 0.6f), lastColour}, {0, 0.35, 0.6, 1});
    paintRadialLayer(painter, layer);
}

} // namespace orvanta::effects
