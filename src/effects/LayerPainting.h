#pragma once
// Drawing the animations' layers with QPainter. Every scene keeps its coordinates y-up, origin at the bottom-left
// corner of its frame; the painter is flipped once when the scene is drawn, and text is drawn unflipped.
#include <QColor>
#include <QGradientStops>
#include <QPointF>
#include <QRectF>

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

// An axial gradient layer from `start` to `end` (unit points of the frame).
void paintAxialLayer(QPainter& painter, const QRectF& frame, const QGradientStops& stops, QPointF start = {0.5, 0},
                     QPointF end = {0.5, 1});

// The 500 × 95 half-ellipse of black at the middle of the top edge of a w × h background, which fades out
// downwards and sideways into `lastColour` (clear for most backgrounds).
QRectF transitionFrame(double w, double h);
void paintTransitionLayer(QPainter& painter, double w, double h, const QColor& lastColour = Qt::transparent);

// A rectangle of the given half extents around a point.
inline QRectF around(QPointF centre, double halfWidth, double halfHeight) {
    return {centre.x() - halfWidth, centre.y() - halfHeight, 2 * halfWidth, 2 * halfHeight};
}

} // namespace orvanta::effects
