#pragma once
// The application's one spinner: a pink arc fading to its tail turns once a second around the product mark,
// which breathes in and out every 1.8 s. It starts from its resting look when it first comes on screen and
// animates only while visible.
#include "agent/ui/AnimatedMark.h"

namespace orvanta::agent::ui {

class LoadingIndicator : public AnimatedMark {
    Q_OBJECT
  public:
    // `clock` reads the time (the main scheduler's clock when null; tests pass a ManualScheduler).
    explicit LoadingIndicator(qreal size, QWidget* parent = nullptr, platform::Scheduler* clock = nullptr);

    qreal indicatorSize() const { return m_size; }

    struct Look {
        double arcDegrees;  // clockwise turn of the arc
        double logoScale;   // about the mark's centre
        double logoOpacity; // of the mark
    };
    // The look `seconds` after it first came on screen (negative: never shown, the resting look).
    static Look lookAt(double seconds);
    static double strokeWidth(qreal size) { return size * 0.05; }
    static double logoSide(qreal size) { return size * 0.55; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal m_size;
};

} // namespace orvanta::agent::ui
