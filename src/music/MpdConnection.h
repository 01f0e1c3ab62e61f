#pragma once
// One connection to the music player daemon (libmpdclient), owned by one thread at a time. Every command is
// checked with check(): a refusal by the daemon (an ACK) is cleared and leaves the connection usable; any other
// failure (time-out, closed socket, protocol error) leaves it broken, and its owner opens a new one.
#include "platform/MpdEndpoint.h"

#include <QString>

#include <memory>

struct mpd_connection;

namespace orvanta::music {

class MpdConnection {
  public:
    enum class Failure { none, refused, timeout, closed, other };

    // Connects, logs in when the endpoint has a password and asks for large binary chunks; null when the daemon
    // cannot be reached (the reason in `error`).
    static std::unique_ptr<MpdConnection> open(const platform::MpdEndpoint& endpoint, double timeoutSeconds,
                                               QString* error = nullptr);
    ~MpdConnection();
    MpdConnection(const MpdConnection&) = delete;
    MpdConnection& operator=(const MpdConnection&) = delete;

    mpd_connection* get() const { return m_connection; }
    int fd() const;
    void setTimeout(double seconds);

    // True when the last command succeeded. Otherwise records why (lastFailure(), lastError()) and, for a refusal,
    // clears the error so the connection goes on.
    bool check();
    bool isBroken() const { return m_broken; }
    Failure lastFailure() const { return m_lastFailure; }
    QString lastError() const { return m_lastError; }

    // For a thread that talks to the daemon: a write to a socket the daemon (or a stop) has closed fails with
    // EPIPE instead of raising SIGPIPE, which would end the whole application.
    static void ignoreBrokenPipesOnThisThread();

  private:
    explicit MpdConnection(mpd_connection* connection) : m_connection(connection) {}

    mpd_connection* m_connection;
    bool m_broken = false;
    Failure m_lastFailure = Failure::none;
    QString m_lastError;
};

} // namespace orvanta::music
