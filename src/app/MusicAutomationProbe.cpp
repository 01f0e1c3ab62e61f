#include "app/MusicAutomationProbe.h"

#include "music/MpdConnection.h"
#include "music/MpdInterrupt.h"
#include "platform/MpdEndpoint.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace orvanta::app {

namespace {

constexpr int timeoutMs = 3000;
// Waits are cut into slices so that a stop request is seen soon.
constexpr int sliceMs = 100;
// A status answer is a few dozen short lines; anything far beyond is not a music player worth waiting for.
constexpr qsizetype maxLineBytes = 4096;
constexpr int maxAnswerLines = 256;
// The error text of a player that does not run: the judgement reads it as "not running".
const char* const notRunning = "Application isn't running.";
const char* const stopped = "Stopped waiting for the music player";

struct Line {
    QByteArray text;
    std::optional<QString> error;
};

// One line within the deadline, without its line break; a line longer than the bound is an error.
Line readLine(QIODevice& device, const QDeadlineTimer& deadline, const std::stop_token& stop) {
    while (!device.canReadLine()) {
        if (device.bytesAvailable() > maxLineBytes)
            return {{}, QStringLiteral("The music player's answer has an over-long line")};
        if (stop.stop_requested())
            return {{}, QString::fromLatin1(stopped)};
        if (deadline.hasExpired())
            return {{}, QStringLiteral("Timed out waiting for the music player")};
        device.waitForReadyRead(int(std::min<qint64>(sliceMs, std::max<qint64>(1, deadline.remainingTime()))));
    }
    QByteArray line = device.readLine(maxLineBytes + 1);
    if (!line.endsWith('\n'))
        return {{}, QStringLiteral("The music player's answer has an over-long line")};
    return {line.trimmed(), std::nullopt};
}

// Sends one command and collects the answer up to its "OK"; an "ACK" line is the error.
MusicProbeResult exchange(QIODevice& device, const QByteArray& command, const std::stop_token& stop) {
    device.write(command + '\n');
    const QDeadlineTimer deadline(timeoutMs);
    QStringList lines;
    while (lines.size() < maxAnswerLines) {
        const Line line = readLine(device, deadline, stop);
        if (line.error)
            return {std::nullopt, line.error};
        if (line.text == "OK")
            return {lines.join(QLatin1Char('\n')), std::nullopt};
        if (line.text.startsWith("ACK "))
            return {std::nullopt, QStringLiteral("Music player refused the request: ") + QString::fromUtf8(line.text)};
        lines.append(QString::fromUtf8(line.text));
    }
    return {std::nullopt, QStringLiteral("The music player's answer has too many lines")};
}

// A connection that failed: refused or absent means the player does not run; a refused access is the
// permission problem the probe is there to find.
MusicProbeResult connectionFailure(const music::MpdConnection::OpenFailure& failure, const QString& where) {
    if (failure.noSuchHost || failure.systemError == ECONNREFUSED || failure.systemError == ENOENT)
        return {std::nullopt, QString::fromLatin1(notRunning)};
    if (failure.systemError == EACCES || failure.systemError == EPERM)
        return {std::nullopt, QStringLiteral("Permission denied connecting to the music player at ") + where};
    return {std::nullopt, failure.error};
}

} // namespace

MusicProbeResult probeMusicPlayer() {
    return probeMusicPlayer(std::stop_token());
}

MusicProbeResult probeMusicPlayer(std::stop_token stop) {
    // The same place every music call goes to.
    const platform::MpdEndpoint endpoint = platform::mpdEndpoint();
    const QString& host = endpoint.host;
    const QByteArray& password = endpoint.password;

    // Connected the way every music call connects, so a stop request ends the wait for the connection too (a hung
    // player's backlog can hold a connect for as long as the time-out allows).
    music::MpdInterrupt interrupt;
    const std::stop_callback onStop(stop, [&interrupt] { interrupt.interrupt(); });
    music::MpdConnection::OpenFailure failure;
    const int fd = music::MpdConnection::connectSocket(endpoint, timeoutMs / 1000.0, interrupt, &failure);
    interrupt.watch(-1);
    if (fd < 0)
        return stop.stop_requested() ? MusicProbeResult{std::nullopt, QString::fromLatin1(stopped)}
                                     : connectionFailure(failure, host);
    std::unique_ptr<QIODevice> device;
    if (endpoint.isSocket()) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->setSocketDescriptor(fd);
        device = std::move(socket);
    } else {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setSocketDescriptor(fd);
        device = std::move(socket);
    }
    const Line greeting = readLine(*device, QDeadlineTimer(timeoutMs), stop);
    if (greeting.error)
        return {std::nullopt, greeting.error};
    if (!greeting.text.startsWith("OK MPD"))
        return {std::nullopt, QStringLiteral("Unexpected greeting from the music player")};
    if (!password.isEmpty()) {
        // The password travels as a quoted protocol argument.
        QByteArray quoted = password;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        const MusicProbeResult login = exchange(*device, "password \"" + quoted + '"', stop);
        if (login.error)
            return login;
    }
    return exchange(*device, "status", stop);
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
