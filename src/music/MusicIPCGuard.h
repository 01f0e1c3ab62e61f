#pragma once
// The circuit breaker in front of the music player: two time-outs in a row open it; while open, calls are refused
// for a 15 s cool-down, after which they are let through again, though it stays open until one succeeds. Opening
// drops the player connection so a hung daemon cannot hold the next call. Safe from any thread.
#include <functional>
#include <mutex>
#include <optional>

namespace orvanta::music {

class MusicIPCGuard {
  public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    static constexpr long long threshold = 2;
    static constexpr double cooldown = 15.0;

    // `clock` defaults to the process's monotonic clock; `forceQuit` runs (outside the lock) when the breaker opens.
    explicit MusicIPCGuard(Clock clock = {}, std::function<void()> forceQuit = {});

    bool shouldAllowCall() const;
    void recordTimeout();
    void recordSuccess();

    void setForceQuit(std::function<void()> forceQuit);
    long long consecutiveTimeouts() const;
    bool isOpen() const;

  private:
    Clock m_clock;
    std::function<void()> m_forceQuit;
    mutable std::mutex m_lock;
    long long m_consecutiveTimeouts = 0;
    bool m_isOpen = false;
    std::optional<double> m_lastOpenTime;
};

// Seconds since an arbitrary start, never going back.
double monotonicSeconds();

} // namespace orvanta::music
