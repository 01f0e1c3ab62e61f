/*
 * A thread polls the descriptor and an eventfd, reads into a chunk of its own and appends that to
 * a buffer under a mutex. The receiver is told once per batch and empties the buffer with take(),
 * which allows the next call and makes room. While the buffer is full the thread waits in push(),
 * until take() or stop() wakes it.
 */
#include "terminal/emulator/PtyReader.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta::terminal::emulator {

PtyReader::PtyReader(int fd, qsizetype limit, std::function<void()> ready)
    : m_fd(fd), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_limit(limit), m_ready(std::move(ready)) {
    // The bound is checked before an append, so a buffer one byte short of it can still grow by a
    // whole chunk.
    m_waiting.reserve(m_limit + readChunk);
    m_thread = std::thread([this] { run(); });
}

PtyReader::~PtyReader() {
    stop();
    if (m_wake >= 0)
        ::close(m_wake);
}

void PtyReader::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The thread may sleep in push() or in poll(), and each needs its own wake-up; m_stopping is
    // set before both.
    m_roomMade.notify_all();
    if (m_wake >= 0) {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(m_wake, &one, sizeof one);
        (void)ignored;
    }
    if (m_thread.joinable())
        m_thread.join();
}

void PtyReader::take(QByteArray& out) {
    // A receiver that kept the last batch holds it; then the next reads go into fresh storage.
    if (!out.isDetached())
        out = QByteArray();
    out.resize(0);
    {
        std::lock_guard lock(m_mutex);
        m_waiting.swap(out);
        m_told = false;
    }
    m_roomMade.notify_one();
}

bool PtyReader::push(const char* bytes, qsizetype length) {
    std::unique_lock lock(m_mutex);
    m_roomMade.wait(lock, [this] { return m_stopping || m_waiting.size() < m_limit; });
    // Read already: kept even past the bound when stopping, ahead of what the terminal still holds.
    m_waiting.append(bytes, length);
    if (m_stopping)
        return false;
    if (std::exchange(m_told, true))
        return true;
    // Released first, so that a callback which reaches take() does not wait for this lock.
    lock.unlock();
    m_ready();
    return true;
}

qsizetype PtyReader::readWhatWaits(int fd, char* into, qsizetype room, bool& ended) {
    qsizetype got = 0;
    ended = false;
    while (got < room) {
        const ssize_t n = ::read(fd, into + got, size_t(room - got));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN only means drained for now. When the room runs out first, ended stays false and a
        // later call finds the end.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    return got;
}

void PtyReader::run() {
    pthread_setname_np(pthread_self(), "ptyReader");
    std::vector<char> chunk(static_cast<size_t>(readChunk));
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        // Without an eventfd the stop is seen at the next tenth of a second.
        const int r = poll(p, m_wake >= 0 ? 2 : 1, m_wake >= 0 ? -1 : 100);
        if (r < 0 && errno != EINTR)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (r <= 0)
            continue;
        bool ended = false;
        // A hang-up wakes poll() too; revents is not looked at, since the read tells output from
        // an end.
        const qsizetype got = readWhatWaits(m_fd, chunk.data(), readChunk, ended);
        if (got > 0 && !push(chunk.data(), got))
            return;
        if (ended)
            return;
    }
}

} // namespace orvanta::terminal::emulator
