/*
 * An eventfd and an atomic flag carry one interrupt from any thread to the thread that waits in
 * poll. The write that raises the interrupt and the read that takes it run under one mutex, as
 * does the change of the watched socket.
 */
#include "music/MpdInterrupt.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::music {

MpdInterrupt::MpdInterrupt() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

MpdInterrupt::~MpdInterrupt() {
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void MpdInterrupt::interrupt() {
    // The flag and the wake descriptor change together, so a readable descriptor always means an interrupt.
    std::lock_guard lock(m_mutex);
    // Only the first interrupt writes to the descriptor; later ones before takeInterrupt() find
    // the flag set, so a single read there empties it.
    if (!m_interrupted.exchange(true)) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_watched >= 0)
        ::shutdown(m_watched, SHUT_RDWR);
}

bool MpdInterrupt::takeInterrupt() {
    std::lock_guard lock(m_mutex);
    if (!m_interrupted.exchange(false))
        return false;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_wakeFd, &count, sizeof count);
    return true;
}

void MpdInterrupt::watch(int fd) {
    std::lock_guard lock(m_mutex);
    m_watched = fd;
}

// An interrupt wins over a ready `fd` and over the time-out. `ready` covers errors and hang-ups on
// `fd` too, since poll reports those unasked.
MpdInterrupt::Wait MpdInterrupt::wait(int fd, short events, double seconds) const {
    using Clock = std::chrono::steady_clock;
    const bool limited = seconds >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(limited ? seconds : 0));
    for (;;) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, events, 0}};
        int timeout = -1;
        if (limited) {
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            // Rounded up so the wait never ends early: 0.4 ms left becomes 1 ms, not 0.
            timeout = int(std::ceil(std::max(0.0, left) * 1000));
        }
        const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeout);
        if (n < 0) {
            // A signal restarts the poll with what is left until the deadline, not the full time.
            if (errno == EINTR)
                continue;
            return Wait::failed;
        }
        if (fds[0].revents != 0 || m_interrupted.load())
            return Wait::interrupted;
        if (n == 0)
            return Wait::timedOut;
        return Wait::ready;
    }
}

} // namespace orvanta::music
