#pragma once
// Drawing the animations' layers with QPainter. Every scene keeps its coordinates y-up, origin at the bottom-left
// corner of its frame; the painter is flipped once when the scene is drawn, and text is drawn unflipped.
#include <QBrush>
#include <QColor>
#include <QGradientStops>
#include <QPointF>
#include <QRectF>

#include <QImage>

#include <functional>
#include <initializer_list>

class QPainter;

namespace orvanta::effects {

// Maps the y-up scene of `sceneSize` onto `rect` (scaled to fill it).
void flipInto(QPainter& painter, const QRectF& rect, const QSizeF& sceneSize);

// Colours at the given locations, or spaced evenly when no locations are given.
QGradientStops gradientStops(std::initializer_list<QColor> colours, std::initializer_list<double> locations = {});

// A plain layer: its background colour over its frame, rounded by its corner radius.
struct RectLayer {
    QRectF frame;
    QColor colour;
    double cornerRadius = 0;
    double opacity = 1;
    bool hidden = false;
};
void paintRectLayer(QPainter& painter, const RectLayer& layer);

// A radial gradient layer: an ellipse centred on `start` (unit point of the frame) whose radii reach `end`,
// drawn within the frame; beyond the ellipse the last colour continues.
struct RadialLayer {
    QRectF frame;
    QGradientStops stops;
    QPointF start{0.5, 0.5};
    QPointF end{1, 1};
    double opacity = 1;
    bool hidden = false;
};
void paintRadialLayer(QPainter& painter, const RadialLayer& layer);
// The layer's gradient as a brush in scene coordinates (its opacity in its colours), for filling other shapes.
QBrush radialBrush(const RadialLayer& layer);

// An axial gradient layer from `start` to `end` (unit points of the frame).
void paintAxialLayer(QPainter& painter, const QRectF& frame, const QGradientStops& stops, QPointF start = {0.5, 0},
                     QPointF end = {0.5, 1});

// The 500 × 95 half-ellipse of black at the middle of the top edge of a w × h background, which fades out
// downwards and sideways into `lastColour` (clear for most backgrounds).
QRectF transitionFrame(double w, double h);
void paintTransitionLayer(QPainter& painter, double w, double h, const QColor& lastColour = Qt::transparent);

// A colour, or gradient stops, with their alpha multiplied by a layer's opacity (0 … 1).
QColor withOpacity(const QColor& colour, double opacity);
QGradientStops withOpacity(QGradientStops stops, double opacity);

// A translucent colour laid over an opaque backing: the opaque colour it shows there. Translucent lines and
// rings cost the raster engine many times what opaque ones do; where they cross nothing but the backing, the
// opaque colour draws the same picture.
QColor over(const QColor& colour, const QColor& backing);

// Soft content (gradients) drawn at a fraction of the device's resolution over an opaque backing, then
// blitted smoothly over `area` in one opaque pass. `draw` gets y-up scene coordinates; `buffer` is the
// caller's, kept between frames.
void paintSoftly(QPainter& painter, const QRectF& area, const QColor& backing, double fraction, QImage& buffer,
                 const std::function<void(QPainter&)>& draw);

// A still drawing made once at the device's scale and then blitted pixel for pixel: cheaper than filling its
// shapes again each frame. `draw` gets y-up scene coordinates within `bounds`.
struct CachedPicture {
    QImage image;
    double scale = 0;
    QSizeF size; // the bounds' size, rounded up to whole device pixels
};
// The picture's image for the painter's device scale (made when the cache holds none for it).
const QImage& cachedPicture(const QPainter& painter, CachedPicture& cache, const QRectF& bounds,
                            const std::function<void(QPainter&)>& draw);
// Blits the picture over `bounds` (grown to whole device pixels) at `opacity`.
void paintPicture(QPainter& painter, CachedPicture& cache, const QRectF& bounds, double opacity,
                  const std::function<void(QPainter&)>& draw);

// A rectangle of the given half extents around a point.
inline QRectF around(QPointF centre, double halfWidth, double halfHeight) {
    return {centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight};
}

} // namespace orvanta::effects
