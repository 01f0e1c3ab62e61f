#pragma once
// What the eight animated notch icons share: a fixed design frame scaled by the host into the rectangle it gives,
// a tick timer at the icon's rate from creation until release, and the glides with which layer properties follow
// their changes (repainted at up to 30 Hz while any glide runs). A host stops it while it cannot be seen.
#include "effects/EffectEnvironment.h"
#include "notch/NotchViewRegistry.h"

#include <QSizeF>

namespace orvanta::platform {
class FrameTicker;
}

namespace orvanta::effects {

class AnimatedIconView : public notch::NotchLayer {
    Q_OBJECT
  public:
    // How the design's y axis runs on the screen. The pictures drawn as if y grew downwards (the flags' first
    // stripe is their top one, the flame's sparks rise from y = 24 to y = 4, the cat's feet are its lowest row)
    // are drawn that way round; the others y-up.
    enum class Axis { up, down };

    AnimatedIconView(const QSizeF& designSize, double interval, const EffectEnvironment& environment,
                     QObject* parent, Axis axis = Axis::up);

    // Draws the design frame scaled into `rect`.
    void paint(QPainter& painter, const QRectF& rect) override;
    // The frame plus where the drawing may reach beyond it.
    QRectF paintBounds(const QRectF& rect) const override;

    QSizeF designSize() const { return m_designSize; }
    // Stopped, it neither ticks nor repaints; started again, it goes on from where it was (the pictures that
    // follow the media clock from the clock's time).
    void setRunning(bool running) override;
    bool isRunning() const override;
    // One tick at the clock's time (the timer calls it).
    void updateAnimation();
    double now() const { return m_environment.now(); }

  protected:
    virtual void tick(double t) = 0;
    // Draws the frame over (0, 0, design width, design height), as presented at `now`.
    virtual void draw(QPainter& painter, double now) const = 0;
    // Whether a property is still gliding at `now`.
    virtual bool isGliding(double) const { return false; }
    // How far (in design points) the drawing may reach beyond the design frame.
    virtual double overflow() const { return 0; }
    // Called once the frame has been drawn for the first time.
    virtual void rendered() {}
    const EffectEnvironment& environment() const { return m_environment; }

  private:
    void frame();

    QSizeF m_designSize;
    double m_interval;
    Axis m_axis;
    EffectEnvironment m_environment;
    platform::FrameTicker* m_ticker;
    platform::FrameTicker* m_frameTimer = nullptr;
    bool m_rendered = false;
};

} // namespace orvanta::effects
