/*
 * Slows the main thread down by sleeping inside a repeating timer and lowering the thread's
 * priority. Requests pass through setPerformanceLevel(), which filters them and either calls
 * apply() at once or schedules it. A change of the power mode takes the same path one turn later.
 * apply() then sets the timer, the intensity and the thread quality together and announces the
 * level.
 */
#include "overlay/PerformanceManager.h"

#include "platform/LowPowerMode.h"
#include "platform/ThreadPriority.h"

#include <chrono>
#include <thread>

namespace orvanta::overlay {

PerformanceManager::PerformanceManager(platform::LowPowerMode* lowPowerMode, platform::Scheduler* scheduler,
                                       QObject* parent)
    : QObject(parent), m_lowPowerMode(lowPowerMode),
      m_scheduler(scheduler ? scheduler : &platform::Scheduler::main()), m_performanceModeTimer(m_scheduler) {
    m_cpuThrottleTimer.setInterval(100);
    m_cpuThrottleTimer.setTimerType(Qt::PreciseTimer);
    // The sleep blocks the event loop of the thread the timer runs in. An intensity of 0.3 sleeps
    // 0.3 * 0.1 = 0.03 s per 100 ms tick, and 0.7 sleeps 0.07 s.
    connect(&m_cpuThrottleTimer, &QTimer::timeout, this, [this] {
        const double seconds = m_throttleIntensity * 0.1;
        if (seconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    });
}

PerformanceManager::~PerformanceManager() {
    m_cpuThrottleTimer.stop();
    m_performanceModeTimer.cancel();
}

PerformanceManager& PerformanceManager::shared() {
    // Never deleted, so its timers are not torn down during static destruction.
    static auto* manager = new PerformanceManager;
    return *manager;
}

void PerformanceManager::setPerformanceLevel(PerformanceLevel level, double delay) {
    if (OSVersionCheck::shouldDisablePerformanceManager())
        return;
    // Cancelled before the checks below, so even a request that is refused or matches the current
    // level drops a waiting one.
    m_performanceModeTimer.cancel();
    if (!lowPowerMode()->isLowPowerModeEnabled() && level != PerformanceLevel::normal)
        return;
    if (level == m_currentLevel)
        return;
    if (delay != 0) {
        m_performanceModeTimer.schedule(delay, this, [this, level] {
            if (level != m_currentLevel)
                apply(level);
        });
        return;
    }
    apply(level);
}

void PerformanceManager::powerStateChanged() {
    if (OSVersionCheck::shouldDisablePerformanceManager())
        return;
    const bool low = lowPowerMode()->isLowPowerModeEnabled();
    // The mode is read above, but setPerformanceLevel() reads it again when this runs, so minimal
    // is refused if the mode was switched off in between.
    m_scheduler->schedule(
        0, this, [this, low] { setPerformanceLevel(low ? PerformanceLevel::minimal : PerformanceLevel::normal, 0); });
}

platform::LowPowerMode* PerformanceManager::lowPowerMode() const {
    // The system's mode joins the system bus: not before someone asks.
    if (!m_lowPowerMode)
        m_lowPowerMode = platform::LowPowerMode::shared();
    return m_lowPowerMode;
}

void PerformanceManager::apply(PerformanceLevel level) {
    // Stored before the signal goes out, so slots that ask for currentLevel() see the new level.
    m_currentLevel = level;
    switch (level) {
    case PerformanceLevel::normal:
        m_cpuThrottleTimer.stop();
        m_throttleIntensity = 0;
        m_scheduler->schedule(0, this,
                              [] { platform::setCurrentThreadQuality(platform::ThreadQuality::userInteractive); });
        break;
    case PerformanceLevel::throttled:
        startThrottle(0.3);
        m_scheduler->schedule(0, this, [] { platform::setCurrentThreadQuality(platform::ThreadQuality::utility); });
        break;
    case PerformanceLevel::minimal:
        startThrottle(0.7);
        m_scheduler->schedule(0, this, [] { platform::setCurrentThreadQuality(platform::ThreadQuality::background); });
        break;
    }
    emit currentLevelChanged(level);
}

void PerformanceManager::startThrottle(double intensity) {
    m_cpuThrottleTimer.stop();
    m_throttleIntensity = intensity;
    m_cpuThrottleTimer.start();
}

} // namespace orvanta::overlay
