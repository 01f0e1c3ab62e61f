#pragma once
// A loopback server that greets like the music player daemon and answers each command line with what a script
// writes, on a thread per connection: the way to stand in for a broken or hostile daemon (answers that never end,
// that trickle, that announce more than they hold). It records, per connection, the commands it got, the bytes it
// sent and whether the client hung up on it.
#include "support/Loopback.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::test {

class MisbehavingMpd {
  public:
    // What one connection has seen.
    struct Seen {
        QByteArrayList commands; // their first words, in order
        qint64 sent = 0;         // bytes, the greeting included
        bool clientHungUp = false;
    };

    // The answer to one command being written.
    class Out {
      public:
        // False once the client has gone (or the server stops); then nothing more need be written.
        bool send(const QByteArray& bytes) {
            qsizetype done = 0;
            while (done < bytes.size()) {
                if (m_server.m_stop)
                    return false;
                pollfd one{m_fd, POLLOUT, 0};
                if (::poll(&one, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                if (n <= 0) {
                    m_server.hungUp(m_index);
                    return false;
                }
                done += n;
                m_server.count(m_index, n);
            }
            return true;
        }
        // Waits `seconds`; false when the client hung up meanwhile (or the server stops).
        bool pause(double seconds) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (!m_server.m_stop) {
                const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
                if (left <= 0)
                    return true;
                pollfd one{m_fd, POLLRDHUP, 0};
                if (::poll(&one, 1, std::min(50, int(std::ceil(left * 1000)))) > 0 &&
                    (one.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                    m_server.hungUp(m_index);
                    return false;
                }
            }
            return false;
        }

      private:
        friend class MisbehavingMpd;
        Out(MisbehavingMpd& server, int fd, size_t index) : m_server(server), m_fd(fd), m_index(index) {}
        MisbehavingMpd& m_server;
        int m_fd;
        size_t m_index;
    };

    // Writes the answer to `command` (the whole line, without its line break).
    using Script = std::function<void(const QByteArray& command, Out& out)>;

    explicit MisbehavingMpd(Script script) : m_script(std::move(script)) {
        const LoopbackListener listener = listenOnLoopback(16);
        m_listen = listener.fd;
        m_port = listener.port;
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~MisbehavingMpd() {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& thread : m_threads)
            thread.join();
        ::close(m_listen);
    }
    MisbehavingMpd(const MisbehavingMpd&) = delete;
    MisbehavingMpd& operator=(const MisbehavingMpd&) = delete;

    quint16 port() const { return m_port; }
    // A command line's first word.
    static QByteArray firstWord(const QByteArray& command) {
        const qsizetype space = command.indexOf(' ');
        return space < 0 ? command : command.left(space);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // The connections that got `command`.
    std::vector<Seen> seenWith(const QByteArray& command) const {
        std::vector<Seen> with;
        for (const Seen& s : seen())
            if (s.commands.contains(command))
                with.push_back(s);
        return with;
    }

  private:
    void count(size_t index, qint64 bytes) {
        std::lock_guard lock(m_mutex);
        m_seen[index].sent += bytes;
    }
    void hungUp(size_t index) {
        std::lock_guard lock(m_mutex);
        m_seen[index].clientHungUp = true;
    }
    void received(size_t index, const QByteArray& command) {
        std::lock_guard lock(m_mutex);
        m_seen[index].commands.append(firstWord(command));
    }

    void acceptLoop() {
        while (!m_stop) {
            pollfd one{m_listen, POLLIN, 0};
            if (::poll(&one, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            size_t index = 0;
            {
                std::lock_guard lock(m_mutex);
                index = m_seen.size();
                m_seen.emplace_back();
            }
            m_threads.emplace_back([this, fd, index] {
                serve(fd, index);
                ::close(fd);
            });
        }
    }

    void serve(int fd, size_t index) {
        Out out(*this, fd, index);
        if (!out.send("OK MPD 0.23.5\n"))
            return;
        QByteArray input;
        while (!m_stop) {
            const qsizetype end = input.indexOf('\n');
            if (end >= 0) {
                const QByteArray command = input.left(end);
                input.remove(0, end + 1);
                received(index, command);
                m_script(command, out);
                continue;
            }
            pollfd one{fd, POLLIN, 0};
            if (::poll(&one, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                hungUp(index);
                return;
            }
            input.append(chunk, n);
        }
    }

    Script m_script;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
    std::thread m_acceptor;
    std::vector<std::thread> m_threads; // the acceptor's
};

} // namespace orvanta::test
