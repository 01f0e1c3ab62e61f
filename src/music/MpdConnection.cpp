#include "music/MpdConnection.h"

#include "music/MpdInterrupt.h"

#include <mpd/async.h>
#include <mpd/client.h>

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvanta::music {

namespace {

using Clock = std::chrono::steady_clock;

// libmpdclient 2.20 keeps only the whole seconds of a time-out (it reads the rest as microseconds): whole
// seconds, rounded up, so a lane never gives up before the deadline it is given.
unsigned milliseconds(double seconds) {
    return unsigned(std::max(1.0, std::ceil(seconds))) * 1000;
}

double secondsLeft(Clock::time_point deadline) {
    return std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
}

// "OK MPD x.y.z" and its line break; anything longer is no daemon of ours.
constexpr qsizetype greetingLimit = 256;

void closeWatched(int fd, MpdInterrupt& interrupt) {
    interrupt.watch(-1);
    ::close(fd);
}

// Fills `failure` and gives -1.
int fail(MpdConnection::OpenFailure* failure, PlayerProblem problem, const QString& error, int systemError = 0) {
    if (failure)
        *failure = {problem, error, systemError, false};
    return -1;
}

int failSystem(MpdConnection::OpenFailure* failure, int error) {
    return fail(failure, PlayerProblem::unreachable, QString::fromLocal8Bit(std::strerror(error)), error);
}

int failWait(MpdConnection::OpenFailure* failure, MpdInterrupt::Wait wait, const QString& what) {
    switch (wait) {
    case MpdInterrupt::Wait::interrupted:
        return fail(failure, PlayerProblem::none, QStringLiteral("Interrupted"));
    case MpdInterrupt::Wait::timedOut:
        return fail(failure, PlayerProblem::unreachable, QStringLiteral("Timed out ") + what);
    default:
        return failSystem(failure, errno);
    }
}

// One address, without blocking: the connect runs on while the interrupt or the deadline is awaited.
int connectTo(int family, const sockaddr* address, socklen_t length, MpdInterrupt& interrupt,
              Clock::time_point deadline, MpdConnection::OpenFailure* failure) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failSystem(failure, errno);
    interrupt.watch(fd);
    if (::connect(fd, address, length) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        const int error = errno;
        closeWatched(fd, interrupt);
        return failSystem(failure, error);
    }
    const MpdInterrupt::Wait wait = interrupt.wait(fd, POLLOUT, secondsLeft(deadline));
    int error = 0;
    socklen_t size = sizeof error;
    if (wait == MpdInterrupt::Wait::ready && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
        return fd;
    closeWatched(fd, interrupt);
    if (wait != MpdInterrupt::Wait::ready)
        return failWait(failure, wait, QStringLiteral("connecting"));
    return failSystem(failure, error);
}

int connectEndpoint(const platform::MpdEndpoint& endpoint, MpdInterrupt& interrupt, Clock::time_point deadline,
                    MpdConnection::OpenFailure* failure) {
    if (endpoint.isSocket()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const bool abstract = endpoint.host.startsWith(QLatin1Char('@'));
        const QByteArray path = abstract ? endpoint.host.mid(1).toUtf8() : QFile::encodeName(endpoint.host);
        if (size_t(path.size()) + 1 > sizeof address.sun_path)
            return fail(failure, PlayerProblem::unreachable, QStringLiteral("Socket path too long"));
        // An abstract name starts after a zero byte and has no terminator of its own.
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.constData(), size_t(path.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
        return connectTo(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, interrupt, deadline, failure);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = endpoint.host.toUtf8();
    const QByteArray port = QByteArray::number(endpoint.port);
    if (const int error = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); error != 0) {
        fail(failure, PlayerProblem::unreachable, QString::fromLocal8Bit(::gai_strerror(error)));
        if (failure)
            failure->noSuchHost = true;
        return -1;
    }
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = connectTo(a->ai_family, a->ai_addr, a->ai_addrlen, interrupt, deadline, failure);
        if (fd < 0 && interrupt.isInterrupted())
            break;
    }
    ::freeaddrinfo(found);
    return fd;
}

// The daemon's first line, without its line break; empty (with `failure` filled) when it did not come.
QByteArray readGreeting(int fd, MpdInterrupt& interrupt, Clock::time_point deadline,
                        MpdConnection::OpenFailure* failure) {
    QByteArray line;
    while (!line.contains('\n')) {
        if (line.size() > greetingLimit) {
            fail(failure, PlayerProblem::unreachable, QStringLiteral("Not a music player daemon"));
            return {};
        }
        const MpdInterrupt::Wait wait = interrupt.wait(fd, POLLIN, secondsLeft(deadline));
        if (wait != MpdInterrupt::Wait::ready) {
            failWait(failure, wait, QStringLiteral("waiting for the greeting"));
            return {};
        }
        char buffer[greetingLimit];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            fail(failure, PlayerProblem::unreachable, QStringLiteral("Connection closed by the music player"));
            return {};
        }
        line.append(buffer, n);
    }
    // The daemon says nothing more until asked, so the line is all there is.
    return line.left(line.indexOf('\n'));
}

} // namespace

MpdConnection::Clock::time_point MpdConnection::deadlineIn(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int MpdConnection::connectSocket(const platform::MpdEndpoint& endpoint, double timeoutSeconds, MpdInterrupt& interrupt,
                                 OpenFailure* failure) {
    return connectEndpoint(endpoint, interrupt, deadlineIn(timeoutSeconds), failure);
}

std::unique_ptr<MpdConnection> MpdConnection::open(const platform::MpdEndpoint& endpoint, double timeoutSeconds,
                                                   MpdInterrupt* interrupt, OpenFailure* failure) {
    const Clock::time_point deadline = deadlineIn(timeoutSeconds);
    const int fd = connectEndpoint(endpoint, *interrupt, deadline, failure);
    if (fd < 0)
        return nullptr;
    const QByteArray greeting = readGreeting(fd, *interrupt, deadline, failure);
    mpd_async* async = greeting.isEmpty() ? nullptr : mpd_async_new(fd);
    if (!async) {
        closeWatched(fd, *interrupt);
        return nullptr;
    }
    // From here the connection owns the socket; it stops the interrupt watching it when it goes.
    mpd_connection* raw = mpd_connection_new_async(async, greeting.constData());
    if (!raw) {
        interrupt->watch(-1);
        fail(failure, PlayerProblem::unreachable, QStringLiteral("Out of memory"));
        return nullptr;
    }
    std::unique_ptr<MpdConnection> connection(new MpdConnection(raw, interrupt));
    connection->setTimeout(timeoutSeconds);
    connection->setDeadline(deadline);
    const auto refused = [&](PlayerProblem problem) {
        fail(failure, connection->wantsPassword() ? PlayerProblem::needsPassword : problem, connection->lastError());
        return nullptr;
    };
    const auto answered = [&](bool sent) {
        if (!sent) {
            connection->check();
            return false;
        }
        return MpdReply(*connection, recordReply).finish();
    };
    if (!connection->check())
        return refused(PlayerProblem::unreachable);
    if (!endpoint.password.isEmpty() && !answered(mpd_send_password(raw, endpoint.password.constData())))
        return refused(interrupt->isInterrupted() ? PlayerProblem::none : PlayerProblem::unreachable);
    // Large enough for a cover in one or two chunks; daemons before 0.22.4 refuse it and keep their 8 KiB.
    if (mpd_connection_cmp_server_version(raw, 0, 22, 4) >= 0 &&
        !answered(mpd_send_binarylimit(raw, unsigned(binaryChunkLimit))) && connection->isBroken())
        return refused(interrupt->isInterrupted() ? PlayerProblem::none : PlayerProblem::unreachable);
    connection->setDeadline(std::nullopt);
    return connection;
}

void MpdConnection::ignoreBrokenPipesOnThisThread() {
    // The signal of a failed write goes to the writing thread; blocked there, it stays pending and harmless.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

MpdConnection::~MpdConnection() {
    m_interrupt->watch(-1);
    mpd_connection_free(m_connection);
}

int MpdConnection::fd() const {
    return mpd_connection_get_fd(m_connection);
}

void MpdConnection::setTimeout(double seconds) {
    m_timeout = seconds;
    mpd_connection_set_timeout(m_connection, milliseconds(seconds));
}

void MpdConnection::setDeadline(std::optional<Clock::time_point> deadline) {
    m_deadline = deadline;
    // Writes wait this long too.
    mpd_connection_set_timeout(m_connection, milliseconds(deadline ? secondsLeft(*deadline) : m_timeout));
}

bool MpdConnection::prepareRead() {
    if (!m_deadline)
        return true;
    const double left = secondsLeft(*m_deadline);
    if (left <= 0) {
        m_broken = true;
        m_lastFailure = Failure::timeout;
        m_lastError = QStringLiteral("Timeout");
        return false;
    }
    mpd_connection_set_timeout(m_connection, milliseconds(left));
    return true;
}

void MpdConnection::overrun(const QString& why) {
    m_broken = true;
    m_overran = true;
    m_lastFailure = Failure::overrun;
    m_lastError = why;
    // libmpdclient would go on reading the rest of the answer: a closed socket ends any read at once.
    ::shutdown(fd(), SHUT_RDWR);
}

bool MpdConnection::isClosedByPeer() const {
    // An idle connection has nothing to read: anything there is its end (or garbage, as bad).
    pollfd one{fd(), POLLIN | POLLRDHUP, 0};
    return ::poll(&one, 1, 0) > 0;
}

bool MpdConnection::check() {
    const mpd_error error = mpd_connection_get_error(m_connection);
    if (error == MPD_ERROR_SUCCESS && !m_broken) {
        m_lastFailure = Failure::none;
        return true;
    }
    // Broken by a bound or the deadline, which libmpdclient knows nothing of: that is the reason that stays.
    if (m_broken && (m_overran || m_lastFailure == Failure::timeout)) {
        mpd_connection_clear_error(m_connection);
        return false;
    }
    m_lastError = QString::fromUtf8(mpd_connection_get_error_message(m_connection));
    switch (error) {
    case MPD_ERROR_SERVER: {
        m_lastFailure = Failure::refused;
        const mpd_server_error code = mpd_connection_get_server_error(m_connection);
        m_wantsPassword = code == MPD_SERVER_ERROR_PERMISSION || code == MPD_SERVER_ERROR_PASSWORD;
        break;
    }
    case MPD_ERROR_TIMEOUT:
        m_lastFailure = Failure::timeout;
        break;
    case MPD_ERROR_CLOSED:
        m_lastFailure = Failure::closed;
        break;
    case MPD_ERROR_SYSTEM: {
        const int code = mpd_connection_get_system_error(m_connection);
        m_lastFailure = code == EPIPE || code == ECONNRESET ? Failure::closed : Failure::other;
        break;
    }
    default:
        m_lastFailure = Failure::other;
        break;
    }
    if (!mpd_connection_clear_error(m_connection))
        m_broken = true;
    return false;
}

MpdReply::MpdReply(MpdConnection& connection, MpdConnection::ReplyBounds bounds)
    : m_connection(connection), m_bounds(bounds) {}

MpdReply::~MpdReply() {
    giveBack();
}

void MpdReply::giveBack() {
    if (m_pair)
        mpd_return_pair(m_connection.get(), m_pair);
    m_pair = nullptr;
}

const mpd_pair* MpdReply::next() {
    giveBack();
    if (m_ended || m_connection.isBroken() || !m_connection.prepareRead()) {
        m_ended = true;
        return nullptr;
    }
    m_pair = mpd_recv_pair(m_connection.get());
    if (!m_pair) {
        m_ended = true;
        return nullptr;
    }
    // As the line came: "name: value" and its line break.
    m_bytes += qint64(std::strlen(m_pair->name) + std::strlen(m_pair->value) + 3);
    if (++m_lines > m_bounds.lines || m_bytes > m_bounds.bytes) {
        giveBack();
        m_ended = true;
        m_connection.overrun(QStringLiteral("The music player's answer is too long"));
        return nullptr;
    }
    return m_pair;
}

bool MpdReply::binary(void* data, size_t length) {
    giveBack();
    if (m_ended || m_connection.isBroken() || !m_connection.prepareRead())
        return false;
    if (!mpd_recv_binary(m_connection.get(), data, length)) {
        m_connection.check();
        return false;
    }
    return true;
}

bool MpdReply::finish() {
    while (next()) {
    }
    if (m_connection.isBroken()) {
        m_connection.check();
        return false;
    }
    // The answer has ended: this only tells how.
    mpd_response_finish(m_connection.get());
    return m_connection.check();
}

} // namespace orvanta::music
