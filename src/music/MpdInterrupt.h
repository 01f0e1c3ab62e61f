#pragma once
// Breaks off, from any thread, whatever the owner of a daemon connection is waiting for: a connect, the daemon's
// greeting, an answer or a pause between attempts. Waits that go through wait() wake at once; the socket being
// watched is shut down, so a read libmpdclient is blocked in fails at once too. The owner takes the interrupt
// (takeInterrupt) before new work, or treats it as a stop.
#include <atomic>
#include <mutex>

namespace orvanta::music {

class MpdInterrupt {
  public:
    MpdInterrupt();
    ~MpdInterrupt();
    MpdInterrupt(const MpdInterrupt&) = delete;
    MpdInterrupt& operator=(const MpdInterrupt&) = delete;

    // Any thread.
    void interrupt();
    bool isInterrupted() const { return m_interrupted.load(); }

    // The owner: whether an interrupt came since the last call; clears it.
    bool takeInterrupt();
    // The socket an interrupt shuts down (-1: none). Its owner stops watching it before closing it, so a shutdown
    // never reaches a descriptor number that was handed out again.
    void watch(int fd);

    enum class Wait { ready, timedOut, interrupted, failed };
    // Waits up to `seconds` (negative: without limit) for `events` on `fd`, or only for an interrupt when fd < 0.
    Wait wait(int fd, short events, double seconds) const;

  private:
    mutable std::mutex m_mutex; // the watched socket, and the wake descriptor's state with the flag
    std::atomic<bool> m_interrupted{false};
    int m_wakeFd = -1;
    int m_watched = -1;
};

} // namespace orvanta::music
