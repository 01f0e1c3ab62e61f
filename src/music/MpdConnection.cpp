#include "music/MpdConnection.h"

#include <mpd/client.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cmath>

namespace orvanta::music {

namespace {

unsigned milliseconds(double seconds) {
    return unsigned(std::max(1.0, std::ceil(seconds * 1000)));
}

// Large enough for a cover in one or two chunks; daemons before 0.22.4 refuse it and keep their 8 KiB.
constexpr unsigned binaryChunkLimit = 1 << 20;

} // namespace

std::unique_ptr<MpdConnection> MpdConnection::open(const platform::MpdEndpoint& endpoint, double timeoutSeconds,
                                                   QString* error) {
    const QByteArray host = endpoint.host.toUtf8();
    mpd_connection* raw = mpd_connection_new(host.constData(), endpoint.isSocket() ? 0 : endpoint.port,
                                             milliseconds(timeoutSeconds));
    if (!raw) {
        if (error)
            *error = QStringLiteral("Out of memory");
        return nullptr;
    }
    std::unique_ptr<MpdConnection> connection(new MpdConnection(raw));
    if (!connection->check()) {
        if (error)
            *error = connection->lastError();
        return nullptr;
    }
    if (!endpoint.password.isEmpty()) {
        mpd_run_password(raw, endpoint.password.constData());
        if (!connection->check()) {
            if (error)
                *error = connection->lastError();
            return nullptr;
        }
    }
    if (mpd_connection_cmp_server_version(raw, 0, 22, 4) >= 0) {
        mpd_run_binarylimit(raw, binaryChunkLimit);
        if (!connection->check() && connection->isBroken())
            return nullptr;
    }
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
    mpd_connection_free(m_connection);
}

int MpdConnection::fd() const {
    return mpd_connection_get_fd(m_connection);
}

void MpdConnection::setTimeout(double seconds) {
    mpd_connection_set_timeout(m_connection, milliseconds(seconds));
}

bool MpdConnection::check() {
    const mpd_error error = mpd_connection_get_error(m_connection);
    if (error == MPD_ERROR_SUCCESS) {
        m_lastFailure = Failure::none;
        return true;
    }
    m_lastError = QString::fromUtf8(mpd_connection_get_error_message(m_connection));
    switch (error) {
    case MPD_ERROR_SERVER:
        m_lastFailure = Failure::refused;
        break;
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

} // namespace orvanta::music
