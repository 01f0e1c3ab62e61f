#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for network tests. It runs on threads of its own,
// so a test that blocks or spins its own event loop is still served. Every response closes its connection.
// Handlers run on the server's threads and must return: the server waits for them when it stops.
#include <QByteArray>
#include <QList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace orvanta::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray path() const;                         // target without the query
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

struct HttpResponse {
    enum class Framing { ContentLength, CloseDelimited, Chunked };

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Framing framing = Framing::ContentLength;

    // Misbehaviour, for clients that must cope with it:
    qsizetype writeSize = 0;                    // body bytes per write (0: all at once)
    std::chrono::milliseconds writeInterval{0}; // pause between body writes
    qsizetype cutAfter = -1;                    // reset the connection once this many body bytes have arrived
                                                // (chunked: inside the chunk holding the next byte)
    qsizetype stallAfter = -1;                  // send this many body bytes, then nothing more until the client leaves
    bool silent = false;                        // answer nothing at all, not even headers, until the client leaves
    bool endless = false;                       // repeat `body` forever (use CloseDelimited or Chunked framing)

    static HttpResponse text(const QByteArray& body, const QByteArray& contentType = "text/plain; charset=utf-8");
    static HttpResponse redirect(const QByteArray& location, int status = 302);
    static HttpResponse notFound();
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
  public:
    // Requests no route matches go to `fallback` (404 without one).
    explicit HttpServer(HttpHandler fallback = {});
    ~HttpServer(); // stops: open and stalled connections end in a reset, threads joined
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves requests whose path (without query) is `path`.
    void route(const QByteArray& path, HttpHandler handler);

    quint16 port() const { return m_port; }
    QUrl url(const QString& target = QStringLiteral("/")) const;

    // Every request received so far, in order.
    QList<HttpRequest> requests() const;

  private:
    void acceptLoop();
    void serve(int fd);
    HttpHandler handlerFor(const HttpRequest& request) const;

    int m_listen = -1;
    int m_wake = -1; // eventfd, readable once stopping
    quint16 m_port = 0;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;
    HttpHandler m_fallback;
    std::map<QByteArray, HttpHandler> m_routes;
    QList<HttpRequest> m_requests;
    std::vector<std::thread> m_connections; // one per connection, joined when the server stops
    std::thread m_acceptor;
};

} // namespace orvanta::test
