#include "music/MusicAutomationProbe.h"

#include "music/MpdConnection.h"
#include "music/MpdInterrupt.h"
#include "platform/MpdEndpoint.h"

#include <QDeadlineTimer>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanta::music {

namespace {

constexpr int timeoutMs = 3000;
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

// The probe's conversation on one connected socket. Every wait also wakes for the interrupt a stop request sets
// off, so a stop ends it at once, whatever the player does.
class Conversation {
  public:
    // Takes the socket, which `interrupt` watches.
    Conversation(int fd, music::MpdInterrupt& interrupt) : m_fd(fd), m_interrupt(interrupt) {}
    ~Conversation() {
        m_interrupt.watch(-1);
        ::close(m_fd);
    }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // An error text when the line could not be sent within the deadline.
    std::optional<QString> send(const QByteArray& line, const QDeadlineTimer& deadline) {
        qsizetype sent = 0;
        while (sent < line.size()) {
            if (std::optional<QString> error = wait(POLLOUT, deadline))
                return error;
            const ssize_t n = ::send(m_fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return QString::fromLocal8Bit(std::strerror(errno));
            sent += std::max<ssize_t>(0, n);
        }
        return std::nullopt;
    }

    // One line within the deadline, without its line break; a line longer than the bound is an error.
    Line readLine(const QDeadlineTimer& deadline) {
        qsizetype end = m_buffer.indexOf('\n');
        while (end < 0) {
            if (m_buffer.size() > maxLineBytes)
                return {{}, QStringLiteral("The music player's answer has an over-long line")};
            if (std::optional<QString> error = wait(POLLIN, deadline))
                return {{}, error};
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n == 0)
                return {{}, QStringLiteral("The music player closed the connection")};
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return {{}, QString::fromLocal8Bit(std::strerror(errno))};
            m_buffer.append(chunk, std::max<ssize_t>(0, n));
            end = m_buffer.indexOf('\n');
        }
        if (end > maxLineBytes)
            return {{}, QStringLiteral("The music player's answer has an over-long line")};
        const QByteArray line = m_buffer.left(end).trimmed();
        m_buffer.remove(0, end + 1);
        return {line, std::nullopt};
    }

  private:
    std::optional<QString> wait(short events, const QDeadlineTimer& deadline) {
        switch (m_interrupt.wait(m_fd, events, std::max<qint64>(0, deadline.remainingTime()) / 1000.0)) {
        case music::MpdInterrupt::Wait::ready:
            return std::nullopt;
        case music::MpdInterrupt::Wait::interrupted:
            return QString::fromLatin1(stopped);
        case music::MpdInterrupt::Wait::timedOut:
            return QStringLiteral("Timed out waiting for the music player");
        case music::MpdInterrupt::Wait::failed:
            break;
        }
        return QString::fromLocal8Bit(std::strerror(errno));
    }

    int m_fd;
    music::MpdInterrupt& m_interrupt;
    QByteArray m_buffer;
};

// Sends one command and collects the answer up to its "OK"; an "ACK" line is the error.
MusicProbeResult exchange(Conversation& conversation, const QByteArray& command) {
    const QDeadlineTimer deadline(timeoutMs);
    if (std::optional<QString> error = conversation.send(command + '\n', deadline))
        return {std::nullopt, error};
    QStringList lines;
    while (lines.size() < maxAnswerLines) {
        const Line line = conversation.readLine(deadline);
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
    if (fd < 0)
        return stop.stop_requested() ? MusicProbeResult{std::nullopt, QString::fromLatin1(stopped)}
                                     : connectionFailure(failure, host);
    Conversation conversation(fd, interrupt);
    const Line greeting = conversation.readLine(QDeadlineTimer(timeoutMs));
    if (greeting.error)
        return {std::nullopt, greeting.error};
    if (!greeting.text.startsWith("OK MPD"))
        return {std::nullopt, QStringLiteral("Unexpected greeting from the music player")};
    if (!password.isEmpty()) {
        // The password travels as a quoted protocol argument.
        QByteArray quoted = password;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        const MusicProbeResult login = exchange(conversation, "password \"" + quoted + '"');
        if (login.error)
            return login;
    }
    return exchange(conversation, "status");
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

} // namespace orvanta::music
