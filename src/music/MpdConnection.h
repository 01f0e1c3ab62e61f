#pragma once
// One connection to the music player daemon (libmpdclient), owned by one thread at a time. Every command is
// checked with check(): a refusal by the daemon (an ACK) is cleared and leaves the connection usable; any other
// failure (time-out, closed socket, protocol error) leaves it broken, and its owner opens a new one.
#include "music/MusicTypes.h"
#include "platform/MpdEndpoint.h"

#include <QString>

#include <memory>

struct mpd_connection;

namespace orvanta::music {

class MpdInterrupt;

class MpdConnection {
  public:
    enum class Failure { none, refused, timeout, closed, other };

    // Why open() gave nothing.
    struct OpenFailure {
        PlayerProblem problem = PlayerProblem::none; // none when it was interrupted
        QString error;
        int systemError = 0;     // the errno of a connect that failed (ECONNREFUSED, ENOENT, EACCES, …)
        bool noSuchHost = false; // the host name did not resolve
    };

    // Connects (without blocking: `interrupt` breaks off the connect and the wait for the greeting at once, and
    // later waits by shutting the socket down), logs in when the endpoint has a password and asks for large
    // binary chunks. Null when the daemon cannot be had, with the reason in `failure`.
    static std::unique_ptr<MpdConnection> open(const platform::MpdEndpoint& endpoint, double timeoutSeconds,
                                               MpdInterrupt* interrupt, OpenFailure* failure = nullptr);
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
    // The last refusal was for want of a password (or for a wrong one).
    bool wantsPassword() const { return m_wantsPassword; }
    // An idle connection the daemon has closed meanwhile (it closes those that sit too long): nothing sent on it
    // would arrive.
    bool isClosedByPeer() const;

    // For a thread that talks to the daemon: a write to a socket the daemon (or a stop) has closed fails with
    // EPIPE instead of raising SIGPIPE, which would end the whole application.
    static void ignoreBrokenPipesOnThisThread();

    // A socket connected to the endpoint (a socket path, an abstract socket ("@name"), or a host's addresses in
    // turn), without blocking: `interrupt` or the time-out ends the wait. -1, with the reason in `failure`, when
    // there is none. The interrupt watches the socket; stop it watching before the socket is closed.
    static int connectSocket(const platform::MpdEndpoint& endpoint, double timeoutSeconds, MpdInterrupt& interrupt,
                             OpenFailure* failure = nullptr);

  private:
    MpdConnection(mpd_connection* connection, MpdInterrupt* interrupt)
        : m_connection(connection), m_interrupt(interrupt) {}

    mpd_connection* m_connection;
    MpdInterrupt* m_interrupt;
    bool m_broken = false;
    bool m_wantsPassword = false;
    Failure m_lastFailure = Failure::none;
    QString m_lastError;
};

} // namespace orvanta::music
