#pragma once
// What the eight animated backgrounds of the expanded notch share: the band of physicalNotchRatio × the height
// kept black along the bottom (y-up; the physical notch), the layout pass that builds or places the layers when
// the painted size changes, the tick from the clock, and the drawing of the layers over the backing colour.
#include "effects/EffectEnvironment.h"
#include "notch/NotchViewRegistry.h"

#include <QColor>
#include <QSizeF>

namespace orvanta::effects {

class BackgroundView : public notch::NotchBackgroundLayer {
    Q_OBJECT
  public:
    // How the view answers a new size or ratio: rebuilding its layers from scratch, or placing the layers it
    // built once with one tick.
    enum class Layout { rebuilds, places };

    // The timer starts at once and ticks every `interval` seconds for as long as the view exists.
    BackgroundView(const EffectEnvironment& environment, double interval, Layout layout, const QColor& backing,
                   QObject* parent);

    // A new ratio rebuilds (or is placed by the next tick); the ratio held already changes nothing.
    void setPhysicalNotchRatio(double ratio) override;
    double physicalNotchRatio() const { return m_ratio; }
    // Paints the frame into `rect`, first laying the view out when `rect` has another size.
    void paint(QPainter& painter, const QRectF& rect) override;

    // The layout pass for a size (what painting at a new size does).
    void setSize(const QSizeF& size);
    QSizeF size() const { return m_size; }
    double blackHeight() const { return m_size.height() * m_ratio; }
    double effectHeight() const { return m_size.height() - blackHeight(); }
    QColor backingColor() const { return m_backing; }

    // One tick at the clock's time: skipped before the first layout and while there is no effect area.
    void updateAnimation();

  protected:
    // Removes the layers and builds them for the current size and ratio.
    virtual void rebuildLayers() {}
    // Moves the layers for the tick at media time `t` (w, h and effectHeight are positive).
    virtual void tick(double t) = 0;
    // Draws the layers, y-up, over (0, 0, w, h) (the backing colour is already there).
    virtual void draw(QPainter& painter) const = 0;
    void setBackingColor(const QColor& colour) { m_backing = colour; }
    double w() const { return m_size.width(); }
    double h() const { return m_size.height(); }
    const EffectEnvironment& environment() const { return m_environment; }

  private:
    EffectEnvironment m_environment;
    Layout m_layout;
    QColor m_backing;
    QSizeF m_size;
    double m_ratio = 0.1;
    bool m_laidOut = false;
};

} // namespace orvanta::effects
