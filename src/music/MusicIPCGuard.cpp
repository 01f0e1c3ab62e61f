/*
 * Counts time-outs in a row and turns them into a yes or no for each call. One mutex covers the
 * count, the open flag and the opening time, which change together.
 */
#include "music/MusicIPCGuard.h"

#include "platform/Logging.h"

#include <chrono>

namespace orvanta::music {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

MusicIPCGuard::MusicIPCGuard(Clock clock, std::function<void()> forceQuit)
    : m_clock(clock ? std::move(clock) : Clock(monotonicSeconds)), m_forceQuit(std::move(forceQuit)) {}

void MusicIPCGuard::setForceQuit(std::function<void()> forceQuit) {
    std::lock_guard lock(m_lock);
    m_forceQuit = std::move(forceQuit);
}

// With a breaker opened at 100 s, a call at 114.9 is refused and one at 115 passes. Nothing
// changes here, so after the cool-down every call passes until a success closes the breaker.
bool MusicIPCGuard::shouldAllowCall() const {
    std::lock_guard lock(m_lock);
    if (!m_isOpen)
        return true;
    if (!m_lastOpenTime)
        return false;
    return m_clock() - *m_lastOpenTime >= cooldown;
}

void MusicIPCGuard::recordTimeout() {
    long long count = 0;
    std::function<void()> forceQuit;
    {
        std::lock_guard lock(m_lock);
        count = ++m_consecutiveTimeouts;
        // A time-out while open only counts: it neither restarts the cool-down nor drops the connection again.
        if (count < threshold || m_isOpen)
            return;
        m_isOpen = true;
        m_lastOpenTime = m_clock();
        // Copied under the lock but run after its release, so the callback may use the guard
        // without deadlocking.
        forceQuit = m_forceQuit;
    }
    qCCritical(lcNowPlaying, "Music IPC circuit breaker OPENED after %lld consecutive timeouts — reconnecting to MPD",
               count);
    if (forceQuit)
        forceQuit();
}

// A single success clears the count: time-out, success, time-out leaves it at 1, below the
// threshold.
void MusicIPCGuard::recordSuccess() {
    std::lock_guard lock(m_lock);
    m_consecutiveTimeouts = 0;
    m_isOpen = false;
    m_lastOpenTime.reset();
}

long long MusicIPCGuard::consecutiveTimeouts() const {
    std::lock_guard lock(m_lock);
    return m_consecutiveTimeouts;
}

bool MusicIPCGuard::isOpen() const {
    std::lock_guard lock(m_lock);
    return m_isOpen;
}

} // namespace orvanta::music
