#pragma once
// A loopback TCP proxy in front of a daemon, on a thread of its own, standing in for a slow link: every connection
// to its port is forwarded to the daemon's. What the daemon sends is passed on at `bytesPerSecond` for all
// connections together, shared between them in turn in slices of 16 KiB, as a link shares itself between
// connections; what clients send passes at once. Connections can be held (nothing passes either way) and let go,
// or closed.
#include "support/Loopback.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::test {

class ThrottledProxy {
  public:
    static constexpr size_t slice = 16 * 1024;

    ThrottledProxy(quint16 targetPort, double bytesPerSecond)
        : m_targetPort(targetPort), m_rate(bytesPerSecond), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        const LoopbackListener listener = listenOnLoopback(64);
        m_listen = listener.fd;
        m_port = listener.port;
        m_thread = std::thread([this] { run(); });
    }
    ~ThrottledProxy() {
        m_stop = true;
        poke();
        m_thread.join();
        for (Pair& pair : m_pairs)
            pair.close();
        ::close(m_listen);
        ::close(m_wake);
    }
    ThrottledProxy(const ThrottledProxy&) = delete;
    ThrottledProxy& operator=(const ThrottledProxy&) = delete;

    quint16 port() const { return m_port; }
    // Connections accepted so far.
    int connections() const { return m_accepted.load(); }
    // Bytes passed on to clients so far.
    qint64 bytesToClients() const { return m_passed.load(); }
    // Holds every connection accepted so far; later ones pass.
    void holdExisting() {
        m_holdBelow = m_accepted.load();
        poke();
    }
    void release() {
        m_holdBelow = 0;
        poke();
    }
    // Closes every connection accepted so far, both ends, as a daemon does with connections idle too long; returns
    // once they are closed.
    void closeExisting() {
        const int through = m_accepted.load();
        m_closeBelow = through;
        poke();
        while (m_closedThrough.load() < through)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

  private:
    struct Pair {
        int client = -1;
        int daemon = -1;
        int number = 0;          // 1 for the first accepted
        std::deque<char> down;   // from the daemon, waiting for the link
        std::deque<char> up;     // from the client
        bool daemonGone = false; // closed by the daemon; what it sent still goes on
        bool done = false;
        void close() {
            if (client >= 0)
                ::close(client);
            if (daemon >= 0)
                ::close(daemon);
            client = daemon = -1;
            done = true;
        }
    };

    void poke() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
    bool held(const Pair& pair) const { return pair.number <= m_holdBelow.load(); }

    void accept() {
        for (;;) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int daemon = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopbackAddress(m_targetPort);
            if (::connect(daemon, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(daemon);
                ::close(client);
                continue;
            }
            ::fcntl(daemon, F_SETFL, O_NONBLOCK);
            Pair pair;
            pair.client = client;
            pair.daemon = daemon;
            pair.number = ++m_accepted;
            m_pairs.push_back(std::move(pair));
        }
    }

    // Reads what `from` has into `buffer` (up to a bound); false when it closed.
    static bool fill(int from, std::deque<char>& buffer) {
        char chunk[slice];
        while (buffer.size() < 4 * slice) {
            const ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.insert(buffer.end(), chunk, chunk + n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
        return true;
    }
    // Sends up to `limit` bytes of `buffer` to `to`; what was sent.
    static size_t drain(int to, std::deque<char>& buffer, size_t limit) {
        const size_t count = std::min(limit, buffer.size());
        if (count == 0)
            return 0;
        std::vector<char> bytes(buffer.begin(), buffer.begin() + qsizetype(count));
        const ssize_t n = ::send(to, bytes.data(), count, MSG_NOSIGNAL);
        if (n <= 0)
            return 0;
        buffer.erase(buffer.begin(), buffer.begin() + n);
        return size_t(n);
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        double tokens = slice;
        Clock::time_point last = Clock::now();
        size_t turn = 0;
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
            bool waiting = false; // data held back only for want of tokens
            for (const Pair& pair : m_pairs) {
                if (pair.done || held(pair))
                    continue;
                short client = pair.up.size() < 4 * slice ? POLLIN : 0;
                if (!pair.down.empty()) {
                    if (tokens >= 1)
                        client |= POLLOUT;
                    else
                        waiting = true;
                }
                fds.push_back({pair.client, client, 0});
                if (!pair.daemonGone)
                    fds.push_back({pair.daemon,
                                   short((pair.down.size() < 4 * slice ? POLLIN : 0) | (pair.up.empty() ? 0 : POLLOUT)),
                                   0});
            }
            const int timeout = waiting ? std::max(1, int(std::ceil((1 - tokens) / m_rate * 1000))) : 100;
            ::poll(fds.data(), fds.size(), timeout);
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            const Clock::time_point now = Clock::now();
            tokens = std::min(double(2 * slice), tokens + m_rate * std::chrono::duration<double>(now - last).count());
            last = now;
            accept();
            const int closing = m_closeBelow.load();
            for (Pair& pair : m_pairs)
                if (!pair.done && pair.number <= closing)
                    pair.close();
            m_closedThrough = closing;
            // Each live connection in turn, starting one further each round, so none takes the link for itself.
            const size_t size = m_pairs.size();
            for (size_t k = 0; k < size; ++k) {
                Pair& pair = m_pairs[(turn + k) % size];
                if (pair.done || held(pair))
                    continue;
                if (!pair.daemonGone && !fill(pair.daemon, pair.down))
                    pair.daemonGone = true;
                if (pair.daemonGone && pair.down.empty()) {
                    pair.close();
                    continue;
                }
                if (!fill(pair.client, pair.up)) {
                    pair.close();
                    continue;
                }
                if (!pair.daemonGone)
                    drain(pair.daemon, pair.up, pair.up.size());
                const size_t sent = drain(pair.client, pair.down, std::min<size_t>(slice, size_t(tokens)));
                tokens -= double(sent);
                m_passed += qint64(sent);
            }
            ++turn;
        }
    }

    quint16 m_targetPort;
    double m_rate;
    int m_wake;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_holdBelow{0};
    std::atomic<int> m_closeBelow{0};
    std::atomic<int> m_closedThrough{0};
    std::atomic<qint64> m_passed{0};
    std::vector<Pair> m_pairs; // the proxy thread's
    std::thread m_thread;
};

} // namespace orvanta::test
