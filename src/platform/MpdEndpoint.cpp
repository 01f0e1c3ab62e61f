#include "platform/MpdEndpoint.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace orvanta::platform {

namespace {

// Whether a socket file is there, or is there but out of reach (the connection then tells of the refused access).
bool socketMayExist(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 || errno == EACCES;
}

} // namespace

MpdEndpoint mpdEndpoint(const QString& hostVariable, const QString& portVariable, const QString& runtimeDirectory) {
    MpdEndpoint endpoint;
    QString host = hostVariable;
    // "password@host": the first "@" that does not start the text ends the password, so "@name" stays an abstract
    // socket and "secret@@name" is a password before one.
    if (const qsizetype at = host.indexOf(QLatin1Char('@')); at > 0) {
        endpoint.password = host.left(at).toUtf8();
        host = host.mid(at + 1);
    }
    bool ok = false;
    const uint port = portVariable.toUInt(&ok);
    endpoint.port = ok && port > 0 && port <= 65535 ? quint16(port) : defaultMpdPort;
    if (host.isEmpty()) {
        const QString socket = runtimeDirectory + QStringLiteral("/mpd/socket");
        host = !runtimeDirectory.isEmpty() && socketMayExist(socket) ? socket : QStringLiteral("localhost");
    }
    endpoint.host = host;
    return endpoint;
}

MpdEndpoint mpdEndpoint() {
    return mpdEndpoint(qEnvironmentVariable("MPD_HOST"), qEnvironmentVariable("MPD_PORT"),
                       qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

} // namespace orvanta::platform
