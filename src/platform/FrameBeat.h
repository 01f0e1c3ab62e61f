#pragma once
// One beat per frame rate for every animation of the process: views that animate at the same rate tick from one
// shared precise timer, so that what changes in a frame is painted in one pass (not one pass per view), and the
// timer runs only while an animation on it runs. Main thread only.
#include <QObject>

#include <functional>

namespace orvanta::platform {

class FrameTicker : public QObject {
    Q_OBJECT
  public:
    // Calls `onTick` every `seconds` (rounded to whole milliseconds) on the beat of that rate, from now on, until
    // it is stopped or `owner` goes.
    FrameTicker(QObject* owner, double seconds, std::function<void()> onTick);
    ~FrameTicker() override;

    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    int intervalMs() const { return m_intervalMs; }

    // Whether the beat of `seconds` is running (some ticker on it runs).
    static bool beatIsActive(double seconds);

  private:
    friend struct FrameBeat;
    int m_intervalMs;
    std::function<void()> m_onTick;
    bool m_running = false;
};

} // namespace orvanta::platform
