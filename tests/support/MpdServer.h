#pragma once
// A private music player daemon for tests: its own temporary folder, configuration (127.0.0.1 on a free port,
// null audio output, an optional sticker database, every command logged), a generated library of tagged WAV
// files (an untagged one, a 250-character title, quotes, backslashes and Unicode), a FLAC file with an embedded
// 600 × 600 picture, a folder with cover.png, one with an 11 MB cover, and stored playlists ("Orvanta Queue",
// "Orvanta Queue 2", My "Mix", tail\ and "Sorting"). It points MPD_HOST and MPD_PORT at itself while it lives,
// so no test reaches a daemon of the machine.
#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace orvanta::test {

class MpdServer {
  public:
    struct Options {
        bool stickers = true;
        // Extra songs "bench/NNN/NNNN.wav" (folders of 40 with a cover each), a playlist "Bench" holding them and
        // photoSong (benchmarks).
        int benchSongs = 0;
        // When set, a client may do nothing until it gives this password (mpc and send() give it).
        QByteArray password = QByteArray();
    };

    // Song files of the generated library (relative to the music folder).
    static inline const QString alpha = QStringLiteral("alpha.wav");       // "Alpha Song", alpha, Zeta; 180 s
    static inline const QString beta = QStringLiteral("beta.wav");         // "Beta Song", ALPHA, Yotta; 180 s
    static inline const QString gamma = QStringLiteral("gamma.wav");       // "Gamma", no artist, Xi
    static inline const QString untagged = QStringLiteral("untagged.wav"); // no tags
    static inline const QString longTitle = QStringLiteral("long.wav");    // a 250-character title
    static inline const QString special = QStringLiteral("special.wav");   // quotes, backslash, Unicode; blank artist
    static inline const QString pictured = QStringLiteral("pictured.flac"); // "Pictured", embedded 600 × 600
    static inline const QString inFolder = QStringLiteral("album/in-folder.wav"); // "In Folder", cover.png 300 × 150
    static inline const QString bigCover = QStringLiteral("big/big.wav");  // "Big Cover", cover.png of 11 MB
    static inline const QString photoSong = QStringLiteral("photo.flac"); // benchmarks: a 600 × 600 JPEG inside
    static QString longTitleText();
    static QString specialTitleText();

    MpdServer() : MpdServer(Options{}) {}
    explicit MpdServer(Options options);
    ~MpdServer();
    MpdServer(const MpdServer&) = delete;
    MpdServer& operator=(const MpdServer&) = delete;

    // Whether the daemon came up with its library scanned.
    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    QString musicDirectory() const;

    // Runs mpc against the daemon; its standard output.
    QString mpc(const QStringList& arguments) const;
    // Sends one protocol command line straight to the daemon (a millisecond, where mpc takes tens); whether it
    // answered OK.
    bool send(const QByteArray& command) const;
    // Freezes and thaws the daemon (SIGSTOP / SIGCONT).
    void freeze();
    void thaw();

    // The daemon's log, and how many times it has processed `command` (its first word) so far.
    QString log() const;
    int commandCount(const QString& command) const;
    // Marks the log's current end; commandCount then counts only what follows.
    void markLog();

    // A port nothing listens on.
    static quint16 closedPort();

    // WAV of `seconds` of silence with a RIFF INFO chunk (INAM, IART, IPRD) for the given tags.
    static QByteArray wav(double seconds, const std::optional<QString>& title = {},
                          const std::optional<QString>& artist = {}, const std::optional<QString>& album = {});
    // A picture of `size` in solid colour; `noise` makes it incompressible.
    static QImage picture(const QSize& size, const QColor& colour, bool noise = false);

  private:
    bool generateLibrary(const Options& options);
    bool writeFile(const QString& relative, const QByteArray& data);
    bool writePlaylist(const QString& name, const QStringList& songs);
    bool start(bool stickers);
    // A free port no other test's daemon holds: held (a lock on a file named after it) until this server goes.
    quint16 reservePort();
    QString host() const;
    bool waitForGreeting(int timeoutMs) const;

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    int m_portLock = -1;
    bool m_ready = false;
    bool m_frozen = false;
    QString m_error;
    QByteArray m_password;
    qint64 m_logMark = 0;
    QByteArray m_previousHost;
    QByteArray m_previousPort;
};

} // namespace orvanta::test
