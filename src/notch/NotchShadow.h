#pragma once
// A soft drop shadow of an outline: the outline filled with the shadow colour and blurred (σ = radius / 2).
// The blur is rendered at a quarter of the resolution and kept until the outline, colour or radius change.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace orvanta::notch {

class NotchShadow {
  public:
    // Draws the shadow of `path` (device-independent coordinates) moved by `offset`.
    void paint(QPainter& painter, const QPainterPath& path, const QColor& colour, double radius, const QPointF& offset);
    // Where that shadow reaches.
    static QRectF bounds(const QRectF& pathBounds, double radius, const QPointF& offset);

  private:
    QPainterPath m_path;
    QColor m_colour;
    double m_radius = -1;
    QImage m_image;
    QRectF m_imageRect; // where the image goes, before the offset
};

// Blurs an 8-bit alpha image in place with three box passes approximating a Gaussian of `sigma` pixels.
void blurAlpha(QImage& alpha, double sigma);

} // namespace orvanta::notch
