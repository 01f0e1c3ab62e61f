#pragma once
// The two small marks of work in progress: the caret after a streaming answer, a purple-to-blue bar that blinks
// once a second (opacity 0.5 to 0 and back, easing in and out), and the dot after a running tool's label, a
// purple-blue-cyan circle that breathes from 0.8 to 1.2 times its size and from opacity 0.3 to 1 every 1.6 s.
// Each starts from its initial look when it first comes on screen and animates only while it is visible.
#include "agent/ui/AnimatedMark.h"

namespace orvanta::agent::ui {

class BlinkingCursor : public AnimatedMark {
    Q_OBJECT
  public:
    explicit BlinkingCursor(bool isVisible = true, QWidget* parent = nullptr, platform::Scheduler* clock = nullptr);
    // The caret's opacity `seconds` after it came on screen, starting visible or not.
    static double opacityAt(double seconds, bool startsVisible = true);
    QSize sizeHint() const override { return {8, 16}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_startsVisible;
};

class ShiningBreadcrumb : public AnimatedMark {
    Q_OBJECT
  public:
    ShiningBreadcrumb(double opacity = 0.3, double scale = 0.8, QWidget* parent = nullptr,
                      platform::Scheduler* clock = nullptr);
    struct Look {
        double opacity;
        double scale;
    };
    static Look lookAt(double seconds, double startOpacity = 0.3, double startScale = 0.8);
    // The dot takes 8 × 8 points; one point around it leaves room for its grown size.
    QSize sizeHint() const override { return {10, 10}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double m_opacity;
    double m_scale;
};

// A symbol that pulses (opacity 1 to 0.35 and back every 1.2 s) while it is shown.
class PulsingSymbol : public AnimatedMark {
    Q_OBJECT
  public:
    PulsingSymbol(const QString& name, double size, const QColor& color, QWidget* parent = nullptr,
                  platform::Scheduler* clock = nullptr);
    static double opacityAt(double seconds);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_name;
    double m_size;
    QColor m_color;
};

} // namespace orvanta::agent::ui
