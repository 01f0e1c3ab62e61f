#pragma once
// Where the music player daemon listens, as every MPD client reads it: MPD_HOST (a host name, a socket path, or
// "@name" for an abstract socket, optionally preceded by "password@"), MPD_PORT, else the user's own socket
// $XDG_RUNTIME_DIR/mpd/socket when it exists (or is out of reach), else localhost:6600. Read anew on every call.
#include <QByteArray>
#include <QString>

namespace orvanta::platform {

struct MpdEndpoint {
    QString host;        // a host name or address, a socket path (starts with "/") or an abstract socket ("@…")
    quint16 port = 6600; // for host names only
    QByteArray password = QByteArray(); // empty: none
    bool isSocket() const { return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')); }
    friend bool operator==(const MpdEndpoint&, const MpdEndpoint&) = default;
};

inline constexpr quint16 defaultMpdPort = 6600;

// The endpoint the environment names now.
MpdEndpoint mpdEndpoint();

// The same from given values: the raw MPD_HOST and MPD_PORT texts (empty when unset) and the runtime folder.
MpdEndpoint mpdEndpoint(const QString& hostVariable, const QString& portVariable, const QString& runtimeDirectory);

} // namespace orvanta::platform
