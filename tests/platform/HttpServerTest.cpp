// The test HTTP server, seen through Qt's own HTTP client over loopback.
#include "support/HttpServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace orvanta::test;
using namespace std::chrono_literals;
using Framing = HttpResponse::Framing;

namespace {

constexpr int kDeadline = 20000;

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QUrl url;
    QNetworkReply* reply = nullptr; // kept for header checks; owned by the manager
};

Fetched fetch(QNetworkAccessManager& manager, QNetworkRequest request, const QByteArray& verb = "GET",
              const QByteArray& body = {}) {
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    Fetched result;
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kDeadline));
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.url = reply->url();
    result.reply = reply;
    return result;
}

HttpResponse bodyWith(Framing framing, const QByteArray& body) {
    HttpResponse r = HttpResponse::text(body);
    r.framing = framing;
    return r;
}

} // namespace

TEST(HttpServer, RoutesRequestsAndRecordsThem) {
    HttpServer server;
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

    const Fetched missing = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/nowhere"))));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.error, QNetworkReply::ContentNotFoundError);

    const QList<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].path(), "/echo");
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_EQ(seen[1].method, "GET");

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
        EXPECT_EQ(got.reply->hasRawHeader("Content-Length"), c.lengthHeader != nullptr);
        // The pauses are real: a slow body cannot arrive sooner than its writes allow.
        if (c.writeSize > 0 && c.interval.count() > 0) {
            const qsizetype writes = (payload.size() + c.writeSize - 1) / c.writeSize;
            EXPECT_GE(timer.elapsed(), (writes - 1) * c.interval.count());
        }
    }
}

TEST(HttpServer, CutConnectionsReachTheClientAsErrors) {
    HttpServer server;
    QNetworkAccessManager manager;
    for (Framing framing : {Framing::ContentLength, Framing::Chunked}) {
        server.route("/cut", [&](const HttpRequest&) {
            HttpResponse r = bodyWith(framing, QByteArray(1000, 'a'));
            r.cutAfter = 100;
            return r;
        });
        const Fetched got = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/cut"))));
        EXPECT_NE(got.error, QNetworkReply::NoError) << int(framing);
        EXPECT_LE(got.body.size(), 100);
    }
}

TEST(HttpServer, StalledBodiesHoldUntilTheClientGivesUpOrTheServerStops) {
    auto server = std::make_unique<HttpServer>();
    server->route("/stall", [](const HttpRequest&) {
        HttpResponse r = bodyWith(Framing::ContentLength, QByteArray(1000, 's'));
        r.stallAfter = 10;
        return r;
    });
    QNetworkAccessManager manager;

    server->route("/silent", [](const HttpRequest&) {
        HttpResponse r;
        r.silent = true;
        return r;
    });
    for (const QString& path : {QStringLiteral("/stall"), QStringLiteral("/silent")}) {
        QNetworkRequest timed(server->url(path));
        timed.setTransferTimeout(300);
        const Fetched gaveUp = fetch(manager, timed);
        EXPECT_EQ(gaveUp.error, QNetworkReply::OperationCanceledError) << path.toStdString();
    }

    // A stalled connection does not keep the server from stopping, and the client sees the connection end.
    // (A raw socket: Qt's client may quietly resend a request whose connection closed early.)
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server->port());
    ASSERT_TRUE(socket.waitForConnected(kDeadline));
    socket.write("GET /stall HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QByteArray received;
    while (!received.endsWith(QByteArray(10, 's')) && socket.waitForReadyRead(kDeadline))
        received += socket.readAll();
    const QByteArray expectedEnd = "\r\n\r\n" + QByteArray(10, 's');
    ASSERT_TRUE(received.endsWith(expectedEnd)) << received.constData();
    server.reset();
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(kDeadline));
    EXPECT_TRUE(socket.readAll().isEmpty());
}

TEST(HttpServer, EndlessBodiesFlowUntilTheClientAborts) {
    HttpServer server;
    server.route("/endless", [](const HttpRequest&) {
        HttpResponse r = bodyWith(Framing::CloseDelimited, "0123456789");
        r.endless = true;
        return r;
    });
    server.route("/after", [](const HttpRequest&) { return HttpResponse::text("still here"); });
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(server.url(QStringLiteral("/endless"))));
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 256 * 1024; }, kDeadline));
    reply->abort();
    EXPECT_TRUE(received.startsWith("0123456789012"));
    EXPECT_EQ(received.count("0123456789"), received.size() / 10);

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
    EXPECT_EQ(got.url, server.url(QStringLiteral("/new?x=1")));
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(HttpServer, ServesWhileTheTestThreadBlocks) {
    HttpServer server;
    server.route("/raw", [](const HttpRequest&) { return bodyWith(Framing::CloseDelimited, "plain"); });
    // Blocking calls on the test thread, no event loop: the server runs on its own.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    ASSERT_TRUE(socket.waitForConnected(kDeadline));
    socket.write("GET /raw HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(socket.waitForBytesWritten(kDeadline));
    QByteArray response;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kDeadline))
        response += socket.readAll();
    response += socket.readAll();
    EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.constData();
    EXPECT_TRUE(response.endsWith("\r\n\r\nplain")) << response.constData();
    EXPECT_FALSE(response.contains("Content-Length"));
}
