#pragma once
// An animated thinking icon: one of the thirteen drawings at 14 × 14 points (scaled to the frame it is given),
// repainted by its own 15 Hz timer, which runs only while the icon animates and is visible. The picture is a
// function of the clock's time, so a late or skipped tick only costs smoothness. A tint multiplies the icon's
// colours by the accent colour.
#include "agent/ui/ThinkingDrawing.h"
#include "notch/NotchViewRegistry.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::agent::ui {

class ThinkingAnimationView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int tickMs = 66; // 1/15 s

    // A new icon of the kind, not yet animating. `clock` reads the time (the main scheduler's when null).
    static ThinkingAnimationView* create(ThinkingAnimationType type, QWidget* parent = nullptr,
                                         platform::Scheduler* clock = nullptr);

    ThinkingAnimationType animationType() const { return m_drawing->type(); }
    const ThinkingDrawing& drawing() const { return *m_drawing; }

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_isAnimating; }
    // The tick timer is running (animating and visible).
    bool isTicking() const { return m_timer.isActive(); }
    int tickCount() const { return m_ticks; }

    // Colours multiplied by `accent` at `opacity`; an invalid colour draws the icon's own colours.
    void setTint(const QColor& accent, double opacity = 0.85);

    QSize sizeHint() const override { return {14, 14}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    ThinkingAnimationView(std::unique_ptr<ThinkingDrawing> drawing, QWidget* parent, platform::Scheduler* clock);
    void tick();
    void updateTimer();
    double now() const;

    std::unique_ptr<ThinkingDrawing> m_drawing;
    platform::Scheduler* m_clock;
    QTimer m_timer;
    bool m_isAnimating = false;
    int m_ticks = 0;
    QColor m_tint;
    double m_tintOpacity = 0.85;
};

// The icon painted into an ARGB image of `size` device pixels at time `t`, multiplied by `tint` at `opacity`
// (the image as drawn when `tint` is invalid).
QImage paintThinkingIcon(const ThinkingDrawing& drawing, QSize size, double t, const QColor& tint, double opacity);

// The same drawings for the collapsed notch, which takes their shape and alpha.
class ThinkingNotchLayer : public notch::NotchLayer {
    Q_OBJECT
  public:
    ThinkingNotchLayer(ThinkingAnimationType type, QObject* parent = nullptr, platform::Scheduler* clock = nullptr);
    void paint(QPainter& painter, const QRectF& rect) override;
    ThinkingAnimationType animationType() const { return m_drawing->type(); }

  private:
    std::unique_ptr<ThinkingDrawing> m_drawing;
    platform::Scheduler* m_clock;
    QTimer m_timer;
};

// Gives the collapsed notch the thinking phrases and their icons.
void registerThinkingIndicators();

} // namespace orvanta::agent::ui
