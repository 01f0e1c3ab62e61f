#pragma once
// Uses less processor time while the computer is in its low-power mode and the notch is idle: the main
// thread sleeps for part of every tenth of a second and runs as a background thread, until the user turns to
// the notch again.
#include "platform/Scheduler.h"

#include <QObject>
#include <QTimer>

namespace orvanta::platform {
class LowPowerMode;
}

namespace orvanta::overlay {

// Checks on the running system's version. Linux behaves as macOS 14 would: the performance manager is on.
struct OSVersionCheck {
    static int majorVersion() { return 14; }
    static bool shouldDisablePerformanceManager() { return majorVersion() > 14; }
};

class PerformanceManager : public QObject {
    Q_OBJECT
  public:
    enum class PerformanceLevel { normal, throttled, minimal };
    Q_ENUM(PerformanceLevel)

    // Null arguments: the system's low-power mode and the main event loop.
    explicit PerformanceManager(platform::LowPowerMode* lowPowerMode = nullptr,
                                platform::Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~PerformanceManager() override;

    static PerformanceManager& shared();

    // Requests a level now (delay 0) or after `delay` seconds; a newer request always cancels a delayed one.
    void setPerformanceLevel(PerformanceLevel level, double delay);
    // The low-power mode switched: minimal when it is now on, normal when off, on the next turn.
    void powerStateChanged();

    PerformanceLevel currentLevel() const { return m_currentLevel; }
    bool isThrottling() const { return m_cpuThrottleTimer.isActive(); }
    // Fraction of each tenth of a second the main thread sleeps while throttling.
    double throttleIntensity() const { return m_throttleIntensity; }
    bool hasPendingLevelChange() const { return m_performanceModeTimer.isPending(); }
    platform::LowPowerMode* lowPowerMode() const;

  signals:
    void currentLevelChanged(orvanta::overlay::PerformanceManager::PerformanceLevel level);

  private:
    void apply(PerformanceLevel level);
    void startThrottle(double intensity);

    mutable platform::LowPowerMode* m_lowPowerMode; // the system's, made on first use when none was given
    platform::Scheduler* m_scheduler;
    QTimer m_cpuThrottleTimer;
    platform::ScheduledTask m_performanceModeTimer;
    PerformanceLevel m_currentLevel = PerformanceLevel::normal;
    double m_throttleIntensity = 0;
};

} // namespace orvanta::overlay
