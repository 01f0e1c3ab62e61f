#pragma once
// What the six particle effects around the notch share: the area they are made for (its width and height, the
// distance multiplier and the notch's size, fixed for the view's life), the notch rectangle inside that area
// (y-up: the notch sits centred at the top edge), the timer, and the drawing of particles that fly beyond the
// area.
#include "effects/EffectEnvironment.h"
#include "notch/NotchViewRegistry.h"

#include <QRectF>

namespace orvanta::effects {

class ParticleEffectView : public notch::NotchLayer {
    Q_OBJECT
  public:
    // Geometry that is negative or not a finite number counts as 0; the distance is kept as given.
    ParticleEffectView(const notch::SpecialEffectGeometry& geometry, const EffectEnvironment& environment,
                       double interval, QObject* parent);

    // Draws the particles with the area's top edge on `rect`'s top edge and centred on it.
    void paint(QPainter& painter, const QRectF& rect) override;
    // The particles' rectangles with their glow, now and one tick ago.
    QRectF paintBounds(const QRectF& rect) const override;

    // One tick (the timer calls it).
    void updateAnimation();

    double viewWidth() const { return m_width; }
    double viewHeight() const { return m_height; }
    double distanceMultiplier() const { return m_distance; }
    double notchWidth() const { return m_notchWidth; }
    double notchHeight() const { return m_notchHeight; }
    // The notch's left, right and bottom edges in the area (B at least `floor`).
    double leftEdge() const;
    double rightEdge() const;
    double bottomEdge(double floor = 0) const;

  protected:
    virtual void tick() = 0;
    // Draws the particles, y-up, in the area's coordinates.
    virtual void draw(QPainter& painter) const = 0;
    // The union of the particles' rectangles with their glow margins, in the area's coordinates.
    virtual QRectF particleBounds() const = 0;
    // Call once the particles are made.
    void particlesCreated();
    EffectRandom& random() { return m_random; }

  private:
    QTransform areaTransform(const QRectF& rect) const;

    double m_width;
    double m_height;
    double m_distance;
    double m_notchWidth;
    double m_notchHeight;
    EffectRandom m_random;
    QRectF m_bounds;
};

} // namespace orvanta::effects
