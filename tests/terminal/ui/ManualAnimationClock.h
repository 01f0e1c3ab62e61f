#pragma once
// The clock of every Qt animation, moved by the test alone: while one exists, animations stand still between
// the steps the test asks for, so a value halfway through a motion can be read exactly.
#include <QAbstractAnimation>
#include <QCoreApplication>

namespace orvanta::test {

class ManualAnimationClock : public QAnimationDriver {
  public:
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }

    qint64 elapsed() const override { return m_ms; }
    // Moves the clock on and lets every running animation take its step (and what they deleted go).
    void advanceBy(int ms) {
        // Animations started since the last step join the clock now, at the time they started: Qt starts them
        // from queued calls, and the first tick after a start only takes the time as its base.
        for (int i = 0; i < 2; ++i) {
            QCoreApplication::sendPostedEvents();
            advanceAnimation();
        }
        m_ms += ms;
        advanceAnimation();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    qint64 m_ms = 0;
};

} // namespace orvanta::test
