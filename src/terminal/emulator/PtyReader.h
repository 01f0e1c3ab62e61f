// Reads a pseudo-terminal's output on a thread of its own, so that the kernel's copies (at most a
// few KiB per read) are not made on the main thread while a program floods the terminal. What it
// reads waits in one bounded buffer: when the main thread falls behind, reading stops and the
// program is held by the terminal, as it would be if nobody read.
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvanta::terminal::emulator {

class PtyReader {
  public:
    // `ready` is called on the reader's thread when output waits and the last call has been answered
    // by take(); it must only hand the work over (post an event).
    PtyReader(int fd, qsizetype limit, std::function<void()> ready);
    // Stops and joins the thread; the descriptor stays open (it is not ours).
    ~PtyReader();
    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    // Swaps what waits into `out` (emptied first; its storage is reused for the next reads when
    // nothing else holds it). Answers the last `ready`.
    void take(QByteArray& out);
    // Stops the thread and joins it; what waits can still be taken.
    void stop();

    // Reads what the non-blocking `fd` holds now, up to `room` bytes, in as few reads as it gives.
    // `ended`: the other side is gone (EIO once every holder of it has closed it, the usual end).
    static qsizetype readWhatWaits(int fd, char* into, qsizetype room, bool& ended);

  private:
    // Most bytes taken in one pass (a pty gives a few KiB per read).
    static constexpr qsizetype readChunk = 64 * 1024;

    void run();
    bool push(const char* bytes, qsizetype length);

    int m_fd;
    int m_wake = -1; // eventfd that ends the wait in poll()
    qsizetype m_limit;
    std::function<void()> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_roomMade;
    QByteArray m_waiting;
    bool m_told = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace orvanta::terminal::emulator
