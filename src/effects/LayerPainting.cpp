/*
 * Paints rectangles and gradients for y-up scenes, and routes soft or still content through images
 * to save work. Layer opacity is folded into the colours before painting. paintSoftly() redraws
 * its buffer on each call and reuses only the memory, whereas cachedPicture() keeps the finished
 * image and paintPicture() blits it. Both measure the painter's device transform, so the painter
 * must already carry the scene's transform when they are called.
 */
#include "effects/LayerPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace orvanta::effects {

void flipInto(QPainter& painter, const QRectF& rect, const QSizeF& sceneSize) {
    // The origin moves to the rectangle's bottom-left corner and the negative y scale makes y rise
    // from there. A 100-high scene in a 200-high rectangle gets sy = 2, so y = 100 lands on the
    // top edge. An empty scene size falls back to a scale of 1 instead of dividing by zero.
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
        // Three colours land at 0, 0.5 and 1; a single colour sits at 0, which avoids dividing by
        // zero.
        double at = n > 1 ? double(i) / double(n - 1) : 0.0;
        // Locations count only if there is one for each colour; a list of another length is
        // ignored as a whole.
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
    // The layer's opacity goes into its colour: a painter opacity costs the raster engine its fast paths.
    const QColor colour = withOpacity(layer.colour, layer.opacity);
    if (layer.cornerRadius > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // The radius is limited to half the shorter side: a 10 × 4 frame with radius 5 is drawn
        // with 2.
        const double r = std::min({layer.cornerRadius, layer.frame.width() / 2, layer.frame.height() / 2});
        painter.drawRoundedRect(layer.frame, r, r);
    } else {
        painter.fillRect(layer.frame, colour);
    }
}

QBrush radialBrush(const RadialLayer& layer) {
    const QRectF& f = layer.frame;
    // The default start and end on a 100 × 40 frame give radii of 50 and 20, the ellipse that just
    // fits the frame.
    const double rx = std::abs(layer.end.x() - layer.start.x()) * f.width();
    const double ry = std::abs(layer.end.y() - layer.start.y()) * f.height();
    // A unit circle stretched to the ellipse.
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(layer.opacity < 1 ? withOpacity(layer.stops, layer.opacity) : layer.stops);
    gradient.setSpread(QGradient::PadSpread);
    QBrush brush(gradient);
    QTransform t;
    t.translate(f.left() + layer.start.x() * f.width(), f.top() + layer.start.y() * f.height());
    // The floor keeps the transform invertible when a radius is zero, which can happen if this is
    // called directly and not through paintRadialLayer().
    t.scale(std::max(rx, 1e-6), std::max(ry, 1e-6));
    brush.setTransform(t);
    return brush;
}

void paintRadialLayer(QPainter& painter, const RadialLayer& layer) {
    const QRectF& f = layer.frame;
    if (layer.hidden || layer.opacity <= 0 || f.isEmpty() || layer.stops.isEmpty())
        return;
    // The negated comparison turns away NaN as well as zero radii.
    if (!(std::abs(layer.end.x() - layer.start.x()) > 0) || !(std::abs(layer.end.y() - layer.start.y()) > 0))
        return;
    painter.fillRect(f, radialBrush(layer));
}

void paintAxialLayer(QPainter& painter, const QRectF& frame, const QGradientStops& stops, QPointF start, QPointF end) {
    if (frame.isEmpty() || stops.isEmpty())
        return;
    // In a y-up scene frame.top() is the lower edge, so the default axis runs from the bottom
    // upwards.
    auto at = [&](QPointF unit) {
        return QPointF(frame.left() + unit.x() * frame.width(), frame.top() + unit.y() * frame.height());
    };
    QLinearGradient gradient(at(start), at(end));
    gradient.setStops(stops);
    painter.fillRect(frame, gradient);
}

QColor withOpacity(const QColor& colour, double opacity) {
    QColor c = colour;
    c.setAlphaF(float(std::clamp(colour.alphaF() * opacity, 0.0, 1.0)));
    return c;
}

QGradientStops withOpacity(QGradientStops stops, double opacity) {
    for (auto& stop : stops)
        stop.second = withOpacity(stop.second, opacity);
    return stops;
}

QColor over(const QColor& colour, const QColor& backing) {
    // White at alpha 0.25 over black gives a grey of 0.25. The backing's own alpha is not
    // considered.
    const float a = colour.alphaF();
    return QColor::fromRgbF(colour.redF() * a + backing.redF() * (1 - a),
                            colour.greenF() * a + backing.greenF() * (1 - a),
                            colour.blueF() * a + backing.blueF() * (1 - a));
}

void paintSoftly(QPainter& painter, const QRectF& area, const QColor& backing, double fraction, QImage& buffer,
                 const std::function<void(QPainter&)>& draw) {
    if (area.isEmpty())
        return;
    const QTransform device = painter.deviceTransform();
    // The root of the determinant is the mean linear scale, and its absolute value ignores the y
    // flip. A device scale of 2 at fraction 0.25 gives 0.5, so an area 400 wide takes 200 pixels.
    const double scale = std::sqrt(std::abs(device.determinant())) * fraction;
    const QSize size(std::max(1, int(std::ceil(area.width() * scale))),
                     std::max(1, int(std::ceil(area.height() * scale))));
    if (buffer.size() != size)
        buffer = QImage(size, QImage::Format_RGB32);
    // The buffer still holds the previous frame, and RGB32 has no alpha, so the whole image is
    // reset to the backing before the gradients blend over it.
    buffer.fill(backing);
    {
        // The enclosing scope ends this painter before the buffer is read as an image.
        QPainter p(&buffer);
        p.setRenderHint(QPainter::Antialiasing);
        // Row 0 holds the lowest y: blitted into the y-up scene it lands the right way up.
        p.scale(double(size.width()) / area.width(), double(size.height()) / area.height());
        p.translate(-area.topLeft());
        draw(p);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, buffer);
    painter.restore();
}

const QImage& cachedPicture(const QPainter& painter, CachedPicture& cache, const QRectF& bounds,
                            const std::function<void(QPainter&)>& draw) {
    const QTransform device = painter.deviceTransform();
    // Rounding to eighths stops tiny scale changes from remaking the picture: 1.03 counts as 1.
    const double scale = std::max(std::round(std::sqrt(std::abs(device.determinant())) * 8) / 8, 0.125);
    // Only a missing image or a new scale triggers the drawing. A caller whose bounds or content
    // change has to empty the cache itself.
    if (cache.image.isNull() || cache.scale != scale) {
        cache.scale = scale;
        const QSize pixels(std::max(1, int(std::ceil(bounds.width() * scale))),
                           std::max(1, int(std::ceil(bounds.height() * scale))));
        // Bounds 10.3 wide at scale 2 take 21 pixels, so the picture covers 10.5 units. Blitting
        // at this size keeps image and device pixels one to one.
        cache.size = QSizeF(pixels) / scale;
        cache.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        cache.image.fill(Qt::transparent);
        QPainter p(&cache.image);
        p.setRenderHint(QPainter::Antialiasing);
        // Row 0 holds the lowest y: blitted into the y-up scene it lands the right way up.
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        draw(p);
    }
    return cache.image;
}

void paintPicture(QPainter& painter, CachedPicture& cache, const QRectF& bounds, double opacity,
                  const std::function<void(QPainter&)>& draw) {
    if (bounds.isEmpty() || !(opacity > 0))
        return;
    const QImage& image = cachedPicture(painter, cache, bounds, draw);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (opacity < 1)
        painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(QRectF(bounds.topLeft(), cache.size), image);
    painter.restore();
}

QRectF transitionFrame(double w, double h) {
    // For an 800 × 300 background the frame starts at (150, 205) and ends at the top edge.
    return {(w - 500) * 0.5, h - 95, 500, 95};
}

void paintTransitionLayer(QPainter& painter, double w, double h, const QColor& lastColour) {
    const QColor black(Qt::black);
    RadialLayer layer;
    layer.frame = transitionFrame(w, h);
    // The centre is the middle of the top edge and the radii are 250 and 95, so solid black
    // reaches 0.35 × 95, about 33 units, down.
    layer.start = {0.5, 1};
    layer.end = {0, 0};
    layer.stops = gradientStops({black, black, QColor::fromRgbF(0, 0, 0, 0.6f), lastColour}, {0, 0.35, 0.6, 1});
    paintRadialLayer(painter, layer);
}

} // namespace orvanta::effects
