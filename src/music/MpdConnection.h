#pragma once
// One connection to the music player daemon (libmpdclient), owned by one thread at a time. Every command is
// checked with check(): a refusal by the daemon (an ACK) is cleared and leaves the connection usable; any other
// failure (time-out, closed socket, protocol error) leaves it broken, and its owner opens a new one.
//
// The daemon may be broken or hostile, so nothing it sends is taken on trust: every answer is read through an
// MpdReply, bounded in size and lines, and every read ends by the connection's deadline. An answer past a bound
// breaks the connection as an overrun.
#include "music/MusicTypes.h"
#include "platform/MpdEndpoint.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

struct mpd_connection;
struct mpd_pair;

namespace orvanta::music {

class MpdInterrupt;

class MpdConnection {
  public:
    enum class Failure { none, refused, timeout, closed, overrun, other };
    using Clock = std::chrono::steady_clock;

    // How much one answer may hold: its bytes (of its lines) and its lines.
    struct ReplyBounds {
        qint64 bytes;
        qint64 lines;
    };
    // One record: the status, the current song, the statistics, a sticker, an acknowledgement, an event.
    static constexpr ReplyBounds recordReply{256 * 1024, 2'000};
    // A listing: stored playlists, a playlist's songs, a search. Twice what the daemon's own output buffer holds
    // by default (8 MiB); a single song of it is held to a record's lines.
    static constexpr ReplyBounds listingReply{16 * 1024 * 1024, 400'000};
    // The largest binary chunk asked for (daemons before 0.22.4 keep their 8 KiB).
    static constexpr qint64 binaryChunkLimit = 1 << 20;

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
    // `seconds` from now.
    static Clock::time_point deadlineIn(double seconds);
    // Every read from now on ends by `deadline` (none: each read waits the time-out on its own).
    void setDeadline(std::optional<Clock::time_point> deadline);
    // Before a read: false (and a broken connection, timed out) once the deadline has passed; otherwise the read's
    // time-out is what is left of it.
    bool prepareRead();

    // An answer past a bound: the connection is broken from here on and its socket shut, so that nothing more of
    // the answer is read.
    void overrun(const QString& why);
    // Some answer on this connection went past a bound (it stays so).
    bool overran() const { return m_overran; }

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
    std::optional<Clock::time_point> m_deadline;
    double m_timeout = 0;
    bool m_broken = false;
    bool m_overran = false;
    bool m_wantsPassword = false;
    Failure m_lastFailure = Failure::none;
    QString m_lastError;
};

// One answer of the daemon, read pair by pair within its bounds and by the connection's deadline. A pair handed
// out stays valid until the next call.
class MpdReply {
  public:
    MpdReply(MpdConnection& connection, MpdConnection::ReplyBounds bounds);
    ~MpdReply();
    MpdReply(const MpdReply&) = delete;
    MpdReply& operator=(const MpdReply&) = delete;

    // The next pair; null at the answer's end, on a failure, or past a bound (an overrun).
    const mpd_pair* next();
    // The binary data the last pair ("binary: <length>") announced, into `data`; false on a failure.
    bool binary(void* data, size_t length);
    // Reads what is left of the answer (within the bounds); true when the daemon ended it with OK.
    bool finish();

  private:
    void giveBack();

    MpdConnection& m_connection;
    MpdConnection::ReplyBounds m_bounds;
    qint64 m_bytes = 0;
    qint64 m_lines = 0;
    mpd_pair* m_pair = nullptr;
    bool m_ended = false;
};

} // namespace orvanta::music
