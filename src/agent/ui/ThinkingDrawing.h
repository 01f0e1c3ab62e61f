#pragma once
// The thirteen animated thinking icons as drawings: each kind's picture is a pure function of the time (plus, for
// the stars and the bubbles, values drawn at random once when the drawing is made). A frame is a list of shapes in
// the icon's own 14 × 14 space, origin at the bottom left and y growing upwards, painted in list order.
#include "agent/ui/ThinkingPhrases.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QTransform>

#include <memory>

class QPainter;

namespace orvanta::agent::ui {

struct ThinkingShape {
    QString name;          // "spark0", "leftEye", … (what tests and the painter look up)
    QPainterPath path;     // in the shape's own coordinates
    QTransform transform;  // own coordinates to icon space
    QColor fill;           // invalid: not filled
    QColor stroke;         // invalid: not stroked
    double lineWidth = 0;
    bool roundCaps = false;
    double opacity = 1;
    double strokeEnd = 1;  // part of a straight line drawn, 0 to 1

    // Where the shape's own origin lands in icon space.
    QPointF position() const { return transform.map(QPointF()); }
};

struct ThinkingFrame {
    QList<ThinkingShape> shapes;
    const ThinkingShape* find(const QString& name) const;
};

class ThinkingDrawing {
  public:
    static constexpr double side = 14;

    virtual ~ThinkingDrawing() = default;
    static std::unique_ptr<ThinkingDrawing> create(ThinkingAnimationType type);

    ThinkingAnimationType type() const { return m_type; }
    // The picture at `t` seconds of the monotonic clock.
    virtual ThinkingFrame frameAt(double t) const = 0;
    // Paints the frame at `t` into `rect`, scaled from 14 × 14 and flipped so that y grows upwards.
    void paint(QPainter& painter, const QRectF& rect, double t) const;

  protected:
    explicit ThinkingDrawing(ThinkingAnimationType type) : m_type(type) {}

  private:
    ThinkingAnimationType m_type;
};

} // namespace orvanta::agent::ui
