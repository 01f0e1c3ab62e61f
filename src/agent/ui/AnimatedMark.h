#pragma once
// The clockwork of the chat's small animated drawings (the spinner, the caret, the breadcrumb, a pulsing symbol):
// the time since the drawing first came on screen, on a clock tests can replace, and a repaint timer that runs only
// while it is visible. They take no pointer input.
#include <QBasicTimer>
#include <QWidget>

#include <optional>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::agent::ui {

class AnimatedMark : public QWidget {
    Q_OBJECT
  public:
    // `clock` reads the time (the main scheduler's clock when null); repaints every `frameMs` while shown.
    AnimatedMark(QWidget* parent, platform::Scheduler* clock, int frameMs);
    bool isAnimating() const { return m_timer.isActive(); }
    // Seconds since it first came on screen; negative before.
    double elapsed() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    double now() const;
    platform::Scheduler* m_clock;
    int m_frameMs;
    std::optional<double> m_appearedAt;
    QBasicTimer m_timer;
};

} // namespace orvanta::agent::ui
