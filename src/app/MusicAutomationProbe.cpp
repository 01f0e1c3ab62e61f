#include "app/MusicAutomationProbe.h"

#include "platform/MpdEndpoint.h"

#include <QLocalSocket>
#include <QTcpSocket>

#include <memory>

namespace orvanta::app {

namespace {

constexpr int timeoutMs = 3000;
// The error text of a player that does not run: the judgement reads it as "not running".
const char* const notRunning = "Application isn't running.";

QByteArray readLine(QIODevice& device) {
    while (!device.canReadLine())
        if (!device.waitForReadyRead(timeoutMs))
            return {};
    return device.readLine().trimmed();
}

// Sends one command and collects the answer up to its "OK"; an "ACK" line is the error.
MusicProbeResult exchange(QIODevice& device, const QByteArray& command) {
    device.write(command + '\n');
    QStringList lines;
    for (;;) {
        const QByteArray line = readLine(device);
        if (line.isEmpty())
            return {std::nullopt, QStringLiteral("Timed out waiting for the music player")};
        if (line == "OK")
            return {lines.join(QLatin1Char('\n')), std::nullopt};
        if (line.startsWith("ACK "))
            return {std::nullopt, QStringLiteral("Music player refused the request: ") + QString::fromUtf8(line)};
        lines.append(QString::fromUtf8(line));
    }
}

} // namespace

MusicProbeResult probeMusicPlayer() {
    // The same place every music call goes to.
    const platform::MpdEndpoint endpoint = platform::mpdEndpoint();
    const QString host = endpoint.host;
    const QByteArray password = endpoint.password;
    const quint16 port = endpoint.port;

    std::unique_ptr<QIODevice> device;
    if (host.startsWith(QLatin1Char('/'))) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(host);
        if (!socket->waitForConnected(timeoutMs))
            return {std::nullopt, QString::fromLatin1(notRunning)};
        device = std::move(socket);
    } else {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(host, port);
        if (!socket->waitForConnected(timeoutMs)) {
            const auto error = socket->error();
            if (error == QAbstractSocket::ConnectionRefusedError || error == QAbstractSocket::HostNotFoundError)
                return {std::nullopt, QString::fromLatin1(notRunning)};
            return {std::nullopt, socket->errorString()};
        }
        device = std::move(socket);
    }
    const QByteArray greeting = readLine(*device);
    if (!greeting.startsWith("OK MPD"))
        return {std::nullopt, QStringLiteral("Unexpected greeting from the music player")};
    if (!password.isEmpty()) {
        // The password travels as a quoted protocol argument.
        QByteArray quoted = password;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        const MusicProbeResult login = exchange(*device, "password \"" + quoted + '"');
        if (login.error)
            return login;
    }
    return exchange(*device, "status");
}

MusicProbeVerdict judgeMusicProbe(const MusicProbeResult& result) {
    if (!result.error)
        return result.descriptor ? MusicProbeVerdict::granted : MusicProbeVerdict::noResult;
    const QString text = result.error->toLower();
    for (const char* word :
         {"not allowed assistive access", "automation", "permission", "not authorized", "not permitted"})
        if (text.contains(QLatin1String(word)))
            return MusicProbeVerdict::accessDenied;
    if (text.contains(QLatin1String("error")) && text.contains(QLatin1String("-1743")))
        return MusicProbeVerdict::accessDenied;
    if (text.contains(QLatin1String("application isn't running")) ||
        text.contains(QLatin1String("application \"music\" isn't running")))
        return MusicProbeVerdict::playerNotRunning;
    return MusicProbeVerdict::unexpectedError;
}

} // namespace orvanta::app
