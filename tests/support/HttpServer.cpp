#include "support/HttpServer.h"
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orvanta::test {
namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One accepted socket (non-blocking). Every wait also watches the server's stop event, so no connection
// outlives the server however the client behaves.
class Connection {
  public:
    Connection(int fd, int wake) : m_fd(fd), m_wake(wake) {}
    ~Connection() { ::close(m_fd); }

    // Waits for `events` on the socket; false when stopping, on error or after `timeoutMs` (-1: none).
    bool wait(short events, int timeoutMs = -1) {
        pollfd fds[2] = {{m_fd, events, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeoutMs);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || (fds[1].revents & POLLIN))
                return false;
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    // Sleeps for `duration` unless the server stops first.
    bool pause(std::chrono::milliseconds duration) {
        if (duration.count() <= 0)
            return true;
        pollfd fd = {m_wake, POLLIN, 0};
        return ::poll(&fd, 1, int(duration.count())) == 0;
    }

    bool readSome(QByteArray& into) {
        if (!wait(POLLIN))
            return false;
        char buf[16 * 1024];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0)
            return false;
        into.append(buf, n);
        return true;
    }

    bool sendAll(const QByteArray& data) {
        qsizetype at = 0;
        while (at < data.size()) {
            if (!wait(POLLOUT))
                return false;
            const ssize_t n = ::send(m_fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    }

    // Makes the close a reset: the client sees an error, never an orderly end it could take for the end of a
    // body. Bytes not yet acknowledged are dropped.
    void resetOnClose() {
        const linger reset{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }

    // Waits until the peer has acknowledged every byte sent, then makes the close a reset: the client reads
    // all of them, then the error.
    void resetWhenDelivered() {
        int unacknowledged = 0;
        while (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) {
            pollfd fds[2] = {{m_fd, 0, 0}, {m_wake, POLLIN, 0}}; // no events asked: only a hang-up or error wakes
            const int n = ::poll(fds, 2, 1);
            if (n < 0 && errno != EINTR)
                break;
            if (n > 0)
                break; // the peer is gone, or the server stops
        }
        resetOnClose();
    }

    // Holds the connection open, sending nothing, until the client closes it or the server stops.
    void holdUntilClientLeaves() {
        QByteArray discard;
        while (readSome(discard))
            discard.clear();
    }

  private:
    int m_fd;
    int m_wake;
};

bool readRequest(Connection& connection, HttpRequest& request) {
    QByteArray data;
    qsizetype headerEnd = -1;
    while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > kMaxHeaderBytes || !connection.readSome(data))
            return false;
    }
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3)
        return false;
    request.method = requestLine[0];
    request.target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    request.body = data.mid(headerEnd + 4);
    bool ok = false;
    const qsizetype length = request.header("Content-Length").toLongLong(&ok);
    if (ok && length > kMaxBodyBytes)
        return false;
    while (ok && request.body.size() < length) {
        if (!connection.readSome(request.body))
            return false;
    }
    if (ok)
        request.body.truncate(length);
    return true;
}

// False when the response did not end as it should (the client left, or the server stopped first).
bool writeResponse(Connection& connection, const HttpRequest& request, const HttpResponse& response) {
    using Framing = HttpResponse::Framing;
    if (response.silent) {
        connection.holdUntilClientLeaves();
        return false;
    }
    const bool withBody = request.method != "HEAD";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        head += name + ": " + value + "\r\n";
    }
    if (response.framing == Framing::ContentLength && !hasLength && !response.endless)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (response.framing == Framing::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    if (!connection.sendAll(head))
        return false;
    if (!withBody)
        return true;

    const QByteArray unit = response.endless && response.body.isEmpty() ? QByteArray(4096, 'x') : response.body;
    const qsizetype total = response.endless ? -1 : unit.size();
    qsizetype limit = total;
    const bool cut = response.cutAfter >= 0 && (limit < 0 || response.cutAfter < limit);
    const bool stall = !cut && response.stallAfter >= 0 && (limit < 0 || response.stallAfter <= limit);
    if (cut)
        limit = response.cutAfter;
    else if (stall)
        limit = response.stallAfter;
    const qsizetype pieceSize = response.writeSize > 0 ? response.writeSize
                                : response.endless     ? std::max<qsizetype>(unit.size(), 64 * 1024)
                                                       : std::max<qsizetype>(unit.size(), 1);

    const bool chunked = response.framing == Framing::Chunked;
    // The size of the piece that starts at `at` when nothing cuts the body short.
    const auto wholePiece = [&](qsizetype at) { return total < 0 ? pieceSize : std::min(pieceSize, total - at); };
    const auto sizeLine = [](qsizetype size) -> QByteArray { return QByteArray::number(size, 16) + "\r\n"; };

    qsizetype sent = 0;
    bool first = true;
    bool insideChunk = false;
    while (limit < 0 || sent < limit) {
        if (!first && !connection.pause(response.writeInterval))
            return false;
        first = false;
        qsizetype size = pieceSize;
        if (limit >= 0)
            size = std::min(size, limit - sent);
        QByteArray piece;
        while (piece.size() < size) {
            const qsizetype at = (sent + piece.size()) % unit.size();
            piece += unit.mid(at, size - piece.size());
        }
        if (chunked) {
            // A cut piece keeps the size it would have had whole, so the client is left inside the chunk.
            const qsizetype announced = cut ? wholePiece(sent) : size;
            insideChunk = size < announced;
            piece = sizeLine(announced) + piece + (insideChunk ? "" : "\r\n");
        }
        if (!connection.sendAll(piece))
            return false;
        sent += size;
    }
    if (cut) {
        // A cut between two chunks (or before the first) opens the next one and ends there.
        if (chunked && !insideChunk && !connection.sendAll(sizeLine(wholePiece(sent))))
            return false;
        connection.resetWhenDelivered();
        return true;
    }
    if (stall) {
        connection.holdUntilClientLeaves();
        return false;
    }
    return !chunked || connection.sendAll("0\r\n\r\n");
}

} // namespace

QByteArray HttpRequest::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpResponse HttpResponse::text(const QByteArray& body, const QByteArray& contentType) {
    HttpResponse r;
    r.headers.append({"Content-Type", contentType});
    r.body = body;
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray& location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

HttpResponse HttpResponse::notFound() {
    HttpResponse r = text("not found\n");
    r.status = 404;
    return r;
}

HttpServer::HttpServer(HttpHandler fallback) : m_fallback(std::move(fallback)) {
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    const LoopbackListener listener = listenOnLoopback(64);
    m_listen = listener.fd;
    if (m_wake < 0 || m_listen < 0)
        throw std::runtime_error("HttpServer: cannot listen on 127.0.0.1");
    m_port = listener.port;
    m_acceptor = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
    m_acceptor.join();
    for (std::thread& t : m_connections)
        t.join();
    ::close(m_listen);
    ::close(m_wake);
}

void HttpServer::route(const QByteArray& path, HttpHandler handler) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

QUrl HttpServer::url(const QString& target) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(target));
}

QList<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

HttpHandler HttpServer::handlerFor(const HttpRequest& request) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_routes.find(request.path());
    return it != m_routes.end() ? it->second : m_fallback;
}

void HttpServer::acceptLoop() {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
    while (!m_stopping) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN)
            return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // Only the acceptor and the destructor (after joining the acceptor) touch the thread list.
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpServer::serve(int fd) {
    Connection connection(fd, m_wake);
    HttpRequest request;
    if (!readRequest(connection, request))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }
    HttpResponse response;
    const HttpHandler handler = handlerFor(request);
    try {
        response = handler ? handler(request) : HttpResponse::notFound();
    } catch (const std::exception& e) {
        response = HttpResponse::text(QByteArray("handler failed: ") + e.what() + '\n');
        response.status = 500;
    }
    // A response that ended early (a stall or a slow body when the server stops) must not look complete.
    if (!writeResponse(connection, request, response))
        connection.resetOnClose();
}

} // namespace orvanta::test
