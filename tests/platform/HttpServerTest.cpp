// The test HTTP server, seen through Qt's own HTTP client over loopback.
#include "support/HttpServer.h"
#include "support/Loopback.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

using namespace orvanta::test;
using namespace std::chrono_literals;
using Framing = HttpResponse::Framing;

namespace {

// Milliseconds. An upper bound that keeps a broken test from hanging, not a time that a passing
// test is expected to take.
constexpr int kDeadline = 20000;

// Holds a handler until the client has booked its request as sent. Qt's HTTP client mistakes a response
// that is already whole, end of connection included, at that moment for a connection that closed before
// answering: it sends the request again and ends the first reply as if its body were complete. Over a real
// network the answer cannot come that soon; on loopback it can, whenever the client's thread is held up.
class SentGate {
  public:
    void watch(QNetworkReply* reply) {
        // The slot runs on the client's thread while wait() blocks a handler on the server's,
        // hence the mutex. It captures this, so the gate has to outlive the signals of the watched
        // reply.
        QObject::connect(reply, &QNetworkReply::requestSent, [this] {
            std::lock_guard lock(m_mutex);
            m_sent = true;
            m_changed.notify_all();
        });
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        // The predicate covers a signal that came before the wait began. If none comes, the
        // handler goes on after the deadline instead of blocking the server for good.
        m_changed.wait_for(lock, std::chrono::milliseconds(kDeadline), [this] { return m_sent; });
        // Closes the gate again, so that one gate can serve several requests in turn.
        m_sent = false;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_sent = false;
};

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QUrl url;
    QNetworkReply* reply = nullptr; // kept for header checks; owned by the manager
};

Fetched finish(QNetworkReply* reply) {
    Fetched result;
    // A plain expectation, since a function that returns a value cannot use ASSERT. After a
    // timeout the fields below hold whatever the reply has so far.
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kDeadline));
    result.error = reply->error();
    // Stays 0 when no status line arrived, because an invalid QVariant converts to 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Takes the data out of the reply, so later checks have to use this copy of the body.
    result.body = reply->readAll();
    result.url = reply->url();
    result.reply = reply;
    return result;
}

Fetched fetch(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb = "GET",
              const QByteArray& body = {}) {
    // sendCustomRequest accepts any verb, which lets one helper serve both GET and POST.
    return finish(manager.sendCustomRequest(request, verb, body));
}

HttpResponse bodyWith(Framing framing, const QByteArray& body) {
    HttpResponse r = HttpResponse::text(body);
    r.framing = framing;
    return r;
}

// A response as a plain socket sees it.
struct Wire {
    QByteArray bytes; // everything received
    int end = -1;     // how the connection ended: 0 in order, else the error of the last read; -1 still open

    // Before the blank line has arrived indexOf gives -1, and left(-1) is empty.
    QByteArray head() const { return bytes.left(bytes.indexOf("\r\n\r\n")); }
    QByteArray body() const {
        // The body is raw: with chunked framing it still contains the size lines and their line
        // ends. The 4 skips the blank line's own bytes.
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        return headEnd < 0 ? QByteArray() : bytes.mid(headEnd + 4);
    }
};

// A plain socket that has sent a GET for `target` (-1 when that failed).
int requestWire(quint16 port, const QByteArray& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // 20000 ms become 20 s. After that recv fails with EAGAIN, so a server that falls silent ends
    // the read with an error instead of blocking the test.
    const timeval deadline{kDeadline / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    const sockaddr_in address = loopbackAddress(port);
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // A request sent in part counts as a failure too. MSG_NOSIGNAL turns a closed peer into an
    // error return, where SIGPIPE would end the whole test process.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) {
        ::close(fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

// Reads until the connection ends, or until `enough` holds for what has come.
void readWire(int fd, Wire& wire, const std::function<bool(const Wire&)>& enough = {}) {
    // Asked before the first recv, so a condition that already holds returns without reading.
    // Without a condition the loop runs until the connection ends.
    while (!enough || !enough(wire)) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // 0 stands for an orderly close, while a reset leaves ECONNRESET. Bytes received
            // earlier stay in the wire either way.
            wire.end = n == 0 ? 0 : errno;
            return;
        }
        wire.bytes.append(buf, n);
    }
}

Wire fetchWire(quint16 port, const QByteArray& target) {
    // If the request cannot be sent, this comes back with no bytes and end at -1, which fails the
    // callers' checks.
    Wire wire;
    const int fd = requestWire(port, target);
    if (fd >= 0) {
        readWire(fd, wire);
        ::close(fd);
    }
    return wire;
}

} // namespace

TEST(HttpServer, RoutesRequestsAndRecordsThem) {
    HttpServer server;
    // The header is looked up in lower case although the client sets X-Probe, so the lookup must
    // not depend on the sender's spelling.
    server.route("/echo", [](const HttpRequest& request) {
        return HttpResponse::text(request.method + ' ' + request.target + ' ' + request.header("x-probe") + ' ' +
                                  request.body);
    });
    QNetworkAccessManager manager;
    QNetworkRequest request(server.url(QStringLiteral("/echo?a=1&b=two")));
    request.setRawHeader("X-Probe", "42");
    const Fetched echoed = fetch(manager, request, "POST", "payload");
    EXPECT_EQ(echoed.error, QNetworkReply::NoError);
    EXPECT_EQ(echoed.status, 200);
    EXPECT_EQ(echoed.body, "POST /echo?a=1&b=two 42 payload");

    // No route matches and this server has no fallback, hence the 404. The request is recorded all
    // the same, which makes two.
    const Fetched missing = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/nowhere"))));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.error, QNetworkReply::ContentNotFoundError);

    const QList<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2);
    // path() leaves out the query that target, echoed above, still includes.
    EXPECT_EQ(seen[0].path(), "/echo");
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_EQ(seen[1].method, "GET");

    // A handler given to the constructor answers paths that have no route.
    HttpServer withFallback([](const HttpRequest&) {
        HttpResponse r = HttpResponse::text("made");
        r.status = 201;
        return r;
    });
    const Fetched fallback = fetch(manager, QNetworkRequest(withFallback.url(QStringLiteral("/any"))));
    EXPECT_EQ(fallback.status, 201);
    EXPECT_EQ(fallback.body, "made");
}

TEST(HttpServer, BodiesArriveWholeWhateverTheFramingAndPace) {
    QByteArray payload;
    // Running numbers make each stretch of the body different, so pieces lost, repeated or swapped
    // would show. The total is 6890 digits and 2000 commas, 8890 bytes.
    for (int i = 0; i < 2000; ++i)
        payload += QByteArray::number(i) + ',';
    struct Case {
        const char* name;
        Framing framing;
        qsizetype writeSize;
        std::chrono::milliseconds interval;
        const char* lengthHeader;
    };
    const Case cases[] = {
        {"content-length", Framing::ContentLength, 0, 0ms, "Content-Length"},
        {"close-delimited", Framing::CloseDelimited, 0, 0ms, nullptr},
        {"chunked", Framing::Chunked, 1000, 0ms, nullptr},
        {"slow content-length", Framing::ContentLength, 2000, 20ms, "Content-Length"},
        {"slow chunked", Framing::Chunked, 2000, 20ms, nullptr},
    };
    HttpServer server;
    QNetworkAccessManager manager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Registering the same path again replaces the previous case's handler. The handler refers
        // to c, which lives in the table and so outlasts the request.
        server.route("/body", [&](const HttpRequest&) {
            HttpResponse r = bodyWith(c.framing, payload);
            r.writeSize = c.writeSize;
            r.writeInterval = c.interval;
            return r;
        });
        QElapsedTimer timer;
        timer.start();
        const Fetched got = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/body"))));
        EXPECT_EQ(got.error, QNetworkReply::NoError);
        EXPECT_EQ(got.body, payload);
        // The table's header name serves just as a flag: Content-Length has to be present for that
        // framing and absent for the other two.
        EXPECT_EQ(got.reply->hasRawHeader("Content-Length"), c.lengthHeader != nullptr);
        // The pauses are real: a slow body cannot arrive sooner than its writes allow.
        if (c.writeSize > 0 && c.interval.count() > 0) {
            // Rounded up: 8890 bytes in writes of 2000 make 5 writes with 4 pauses between them,
            // so at least 80 ms.
            const qsizetype writes = (payload.size() + c.writeSize - 1) / c.writeSize;
            EXPECT_GE(timer.elapsed(), (writes - 1) * c.interval.count());
        }
    }
}

TEST(HttpServer, CutConnectionsEndInAResetRightAfterTheLastByteSent) {
    const QByteArray body(1000, 'a');
    const QByteArray fifty(50, 'a');
    struct Case {
        const char* name;
        Framing framing;
        qsizetype writeSize;
        qsizetype cutAfter;
        QByteArray received; // after the head
    };
    // Chunk sizes are in hex: 3e8 is 1000 and 32 is 50. The cut counts body bytes and not framing,
    // so 100 bytes in chunks of 50 end after two whole chunks and the size line of a third.
    const Case cases[] = {
        {"content-length", Framing::ContentLength, 0, 100, QByteArray(100, 'a')},
        {"content-length, before the body", Framing::ContentLength, 0, 0, ""},
        {"until the connection closes", Framing::CloseDelimited, 0, 100, QByteArray(100, 'a')},
        {"chunked, inside the only chunk", Framing::Chunked, 0, 100, "3e8\r\n" + QByteArray(100, 'a')},
        {"chunked, between two chunks", Framing::Chunked, 50, 100,
         "32\r\n" + fifty + "\r\n32\r\n" + fifty + "\r\n32\r\n"},
        {"chunked, before the first chunk", Framing::Chunked, 0, 0, "3e8\r\n"},
    };
    HttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/cut", [&](const HttpRequest&) {
            HttpResponse r = bodyWith(c.framing, body);
            r.writeSize = c.writeSize;
            r.cutAfter = c.cutAfter;
            return r;
        });
        // Read from a plain socket, because Qt's client would decode the chunks and hide how the
        // connection ended.
        const Wire wire = fetchWire(server.port(), "/cut");
        EXPECT_TRUE(wire.head().startsWith("HTTP/1.1 200 OK\r\n")) << wire.bytes.constData();
        // The head announces the full 1000 bytes even though fewer follow; that gap is what makes
        // the cut visible with this framing.
        EXPECT_EQ(wire.head().contains("Content-Length: 1000"), c.framing == Framing::ContentLength);
        EXPECT_EQ(wire.body(), c.received);
        // An orderly close would give 0 here. With a body delimited by the close, that would pass
        // for a complete response.
        EXPECT_EQ(wire.end, ECONNRESET) << std::strerror(wire.end);
    }
}

TEST(HttpServer, QtSeesACutAsTheRemoteHostClosing) {
    HttpServer server;
    QNetworkAccessManager manager;
    SentGate gate;
    for (Framing framing : {Framing::ContentLength, Framing::Chunked}) {
        SCOPED_TRACE(int(framing));
        server.route("/cut", [&](const HttpRequest&) {
            // Blocks the server's side until requestSent is delivered, which happens while
            // finish() runs the event loop on this thread.
            gate.wait();
            HttpResponse r = bodyWith(framing, QByteArray(1000, 'a'));
            r.cutAfter = 100;
            return r;
        });
        QNetworkReply* reply = manager.get(QNetworkRequest(server.url(QStringLiteral("/cut"))));
        // Connected before finish() starts the event loop, with the handler still held at the
        // gate.
        gate.watch(reply);
        const Fetched got = finish(reply);
        EXPECT_EQ(got.error, QNetworkReply::RemoteHostClosedError);
        // The bytes that came before the cut stay readable in spite of the error.
        EXPECT_EQ(got.body, QByteArray(100, 'a'));
    }
    EXPECT_EQ(server.requests().size(), 2); // nothing sent twice
}

TEST(HttpServer, StalledBodiesHoldUntilTheClientGivesUp) {
    HttpServer server;
    server.route("/stall", [](const HttpRequest&) {
        HttpResponse r = bodyWith(Framing::ContentLength, QByteArray(1000, 's'));
        // The head promises 1000 bytes but just 10 follow, and the connection stays open. The
        // silent route below sends not even a head.
        r.stallAfter = 10;
        return r;
    });
    server.route("/silent", [](const HttpRequest&) {
        HttpResponse r;
        r.silent = true;
        return r;
    });
    QNetworkAccessManager manager;
    for (const QString& path : {QStringLiteral("/stall"), QStringLiteral("/silent")}) {
        QNetworkRequest timed(server.url(path));
        // Milliseconds without progress before Qt itself gives the request up, reported as a
        // cancelled operation. It lies far below kDeadline, so finish() sees the reply end.
        timed.setTransferTimeout(300);
        const Fetched gaveUp = fetch(manager, timed);
        EXPECT_EQ(gaveUp.error, QNetworkReply::OperationCanceledError) << path.toStdString();
    }
}

TEST(HttpServer, AResponseTheServerStopsInTheMiddleOfEndsInAReset) {
    struct Case {
        const char* name;
        Framing framing;
        qsizetype stallAfter;
        qsizetype writeSize;
        bool silent;
        QByteArray before; // the body received before the server stops
    };
    const Case cases[] = {
        {"stalled, content-length", Framing::ContentLength, 10, 0, false, QByteArray(10, 's')},
        {"stalled, until the connection closes", Framing::CloseDelimited, 10, 0, false, QByteArray(10, 's')},
        {"slow, until the connection closes", Framing::CloseDelimited, -1, 10, false, QByteArray(10, 's')},
        {"silent", Framing::ContentLength, -1, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer so that the server can be destroyed in the middle of a response while
        // the client's socket stays open.
        auto server = std::make_unique<HttpServer>();
        server->route("/held", [&](const HttpRequest&) {
            HttpResponse r = bodyWith(c.framing, QByteArray(1000, 's'));
            r.stallAfter = c.stallAfter;
            r.writeSize = c.writeSize;
            // Matters where writeSize is set: the first 10 bytes go out, and the next write lies
            // far beyond the end of the test.
            r.writeInterval = 1h;
            r.silent = c.silent;
            return r;
        });
        const int fd = requestWire(server->port(), "/held");
        ASSERT_GE(fd, 0);
        Wire wire;
        // A silent response puts nothing on the wire, so the recorded request is the one sign that
        // the server has taken it up.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->requests().size() == 1; }, kDeadline));
        // For the silent case the condition holds at once and nothing is read. The others read
        // until exactly the expected bytes are in.
        readWire(fd, wire, [&](const Wire& w) { return c.silent || w.body() == c.before; });
        // Still -1, so no end of the connection has been read before the server is stopped.
        ASSERT_EQ(wire.end, -1) << wire.bytes.constData();
        server.reset();
        // Goes on with the same wire, so bytes sent during the shutdown would be appended and fail
        // the body check.
        readWire(fd, wire);
        ::close(fd);
        EXPECT_EQ(wire.body(), c.before);
        EXPECT_EQ(wire.end, ECONNRESET) << std::strerror(wire.end);
    }
}

TEST(HttpServer, EndlessBodiesFlowUntilTheClientAborts) {
    HttpServer server;
    server.route("/endless", [](const HttpRequest&) {
        // The ten digits are repeated for as long as the client reads, with no length announced.
        HttpResponse r = bodyWith(Framing::CloseDelimited, "0123456789");
        r.endless = true;
        return r;
    });
    server.route("/after", [](const HttpRequest&) { return HttpResponse::text("still here"); });
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(server.url(QStringLiteral("/endless"))));
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    // 256 KiB is far more than one copy of the body, so the repetition has to be at work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 256 * 1024; }, kDeadline));
    reply->abort();
    EXPECT_TRUE(received.startsWith("0123456789012"));
    // The division drops a last repetition that was cut short: 262149 bytes would hold 26214 whole
    // ones.
    EXPECT_EQ(received.count("0123456789"), received.size() / 10);

    // The aborted transfer must not keep the server from answering another request.
    EXPECT_EQ(fetch(manager, QNetworkRequest(server.url(QStringLiteral("/after")))).body, "still here");
}

TEST(HttpServer, RedirectsAreFollowedByTheClient) {
    HttpServer server;
    server.route("/old", [](const HttpRequest&) { return HttpResponse::redirect("/new?x=1", 301); });
    server.route("/new", [](const HttpRequest&) { return HttpResponse::text("arrived"); });
    QNetworkAccessManager manager;
    const Fetched got = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/old"))));
    EXPECT_EQ(got.error, QNetworkReply::NoError);
    EXPECT_EQ(got.body, "arrived");
    // After the redirect the reply reports the final address, query included.
    EXPECT_EQ(got.url, server.url(QStringLiteral("/new?x=1")));
    // The server sees the redirect as two separate requests, one for each path.
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(HttpServer, ServesWhileTheTestThreadBlocks) {
    HttpServer server;
    // With this framing the close marks the end of the body, and it is also what ends the read
    // loop below.
    server.route("/raw", [](const HttpRequest&) { return bodyWith(Framing::CloseDelimited, "plain"); });
    // Blocking calls on the test thread, no event loop: the server runs on its own.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(socket.waitForConnected(kDeadline));
    socket.write("GET /raw HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(socket.waitForBytesWritten(kDeadline));
    QByteArray response;
    // waitForReadyRead returns false when the connection closes or the deadline passes, so the
    // loop ends in both cases.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kDeadline))
        response += socket.readAll();
    // Picks up bytes that are still buffered when the state has already left ConnectedState.
    response += socket.readAll();
    EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.constData();
    EXPECT_TRUE(response.endsWith("\r\n\r\nplain")) << response.constData();
    EXPECT_FALSE(response.contains("Content-Length"));
}
