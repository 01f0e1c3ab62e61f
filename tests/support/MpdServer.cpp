/*
 * Runs a real mpd for one test, from building its music library to stopping it. The constructor
 * makes the folders, writes the songs, covers and playlists, then starts the daemon and waits
 * until its library is scanned; the first step that fails leaves a message in m_error and
 * isReady() false. Tests then drive the daemon through mpc or a raw socket and read back from its
 * log which commands arrived. The environment variables it sets belong to the whole process, so
 * servers that overlap must be destroyed in reverse order for the old values to return.
 */
#include "support/MpdServer.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace orvanta::test {

namespace {

// With one byte per sample and one channel this is also the number of bytes per second: a 180 s
// song takes 1,440,000 bytes of samples.
constexpr int sampleRate = 8000;

// Lowest byte first, as RIFF wants its numbers: 8000 is 0x1F40, so four bytes of it come out as 40
// 1F 00 00.
void appendLe(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The id must have four characters. The size field leaves out the padding byte that keeps the next
// chunk on an even offset: "Xi" with its closing zero has size 3, yet the chunk takes 4 + 4 + 3 +
// 1 = 12 bytes.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray out(id, 4);
    appendLe(out, quint32(body.size()), 4);
    out.append(body);
    if (body.size() % 2)
        out.append('\0');
    return out;
}

QByteArray pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 100 is PNG without compression: fast, and big for noise.
    image.save(&buffer, "PNG", 100);
    return bytes;
}

// False when the program cannot be started, runs for more than a minute, crashes or exits with a
// code other than 0. Only then is `error` written, with what the program printed to its error
// output.
bool run(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

QString MpdServer::longTitleText() {
    QString title;
    // The digits repeat from 0 to 9, so the last one shown tells where a title was cut: a text
    // ending in 4 has a length that ends in 5.
    for (int i = 0; title.size() < 250; ++i)
        title += QString::number(i % 10);
    return title.left(250);
}

QString MpdServer::specialTitleText() {
    return QStringLiteral("Quote \" and back\\slash \u00DCn\u00EFc\u00F8d\u00E9 \u266B");
}

QByteArray MpdServer::wav(double seconds, const std::optional<QString>& title, const std::optional<QString>& artist,
                          const std::optional<QString>& album) {
    QByteArray format;
    appendLe(format, 1, 2);          // PCM
    appendLe(format, 1, 2);          // mono
    appendLe(format, sampleRate, 4); // samples per second
    appendLe(format, sampleRate, 4); // bytes per second
    appendLe(format, 1, 2);          // block align
    appendLe(format, 8, 2);          // bits per sample
    QByteArray body = QByteArray("WAVE") + chunk("fmt ", format);
    QByteArray info("INFO");
    // A tag without a value gets no chunk at all, which is not the same as an empty or blank tag:
    // the special song's artist of three spaces is written as it stands.
    const auto tag = [&](const char* id, const std::optional<QString>& value) {
        if (value)
            info += chunk(id, value->toUtf8() + '\0');
    };
    tag("INAM", title);
    tag("IART", artist);
    tag("IPRD", album);
    // "INFO" alone is 4 bytes, so a file without tags gets no LIST chunk.
    if (info.size() > 4)
        body += chunk("LIST", info);
    // 8-bit PCM samples are unsigned, so silence is the middle value 0x80 and not 0. The byte
    // count is the length in seconds times the rate: 0.2 s gives 1600.
    body += chunk("data", QByteArray(qsizetype(seconds * sampleRate), char(0x80)));
    return chunk("RIFF", body);
}

QImage MpdServer::picture(const QSize& size, const QColor& colour, bool noise) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (noise) {
        // The fixed seed gives the same picture in each run. The noise replaces the fill colour
        // completely and keeps the top byte at 0xFF, which is opaque.
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
        }
    }
    return image;
}

quint16 MpdServer::closedPort() {
    QTcpServer server;
    // Port 0 lets the system choose a free port; it has to be read before close().
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The old MPD_HOST and MPD_PORT are saved in the initializers, before start() overwrites them.
MpdServer::MpdServer(Options options)
    : m_previousHost(qgetenv("MPD_HOST")), m_previousPort(qgetenv("MPD_PORT")) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    for (const char* sub : {"music", "music/album", "music/big", "playlists"})
        QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub)));
    if (!generateLibrary(options))
        return;
    // Must be set before start(), which writes the password into the configuration and runs mpc
    // with it.
    m_password = options.password;
    m_ready = start(options.stickers);
}

MpdServer::~MpdServer() {
    if (m_process) {
        // A stopped process does not handle SIGTERM until it is continued, so a frozen daemon
        // would sit out the five seconds and be killed.
        if (m_frozen)
            thaw();
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Let go of only after the daemon has ended; released earlier, another test could reserve a
    // port that is still in use.
    if (m_portLock >= 0)
        ::close(m_portLock);
    // A null saved value stands for a variable that was not set, so it is removed again below
    // instead of being left empty.
    qputenv("MPD_HOST", m_previousHost);
    qputenv("MPD_PORT", m_previousPort);
    if (m_previousHost.isNull())
        qunsetenv("MPD_HOST");
    if (m_previousPort.isNull())
        qunsetenv("MPD_PORT");
}

QString MpdServer::musicDirectory() const {
    return m_dir.filePath(QStringLiteral("music"));
}

// `relative` starts at the temporary folder, not at the music folder, and its parent folder must
// exist already.
bool MpdServer::writeFile(const QString& relative, const QByteArray& data) {
    QFile file(m_dir.filePath(relative));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        m_error = QStringLiteral("cannot write ") + relative;
        return false;
    }
    return true;
}

// One song per line, relative to the music folder. The name becomes a file name, so quotes and a
// backslash work, but a slash would point into another folder.
bool MpdServer::writePlaylist(const QString& name, const QStringList& songs) {
    return writeFile(QStringLiteral("playlists/") + name + QStringLiteral(".m3u"),
                     songs.join(QLatin1Char('\n')).toUtf8() + '\n');
}

bool MpdServer::generateLibrary(const Options& options) {
    const auto song = [&](const QString& file, double seconds, std::optional<QString> title,
                          std::optional<QString> artist, std::optional<QString> album) {
        return writeFile(QStringLiteral("music/") + file, wav(seconds, title, artist, album));
    };
    // The chain stops at the first file that fails, with its message in m_error. The artists
    // "alpha" and "ALPHA" differ only in case, and gamma has a title and an album but no artist,
    // which gives sorting and grouping something to trip over. The big cover is noise of 1900 ×
    // 1900 pixels at 3 bytes each, about 10.8 million bytes.
    bool ok = song(alpha, 180, QStringLiteral("Alpha Song"), QStringLiteral("alpha"), QStringLiteral("Zeta")) &&
              song(beta, 180, QStringLiteral("Beta Song"), QStringLiteral("ALPHA"), QStringLiteral("Yotta")) &&
              song(gamma, 30, QStringLiteral("Gamma"), std::nullopt, QStringLiteral("Xi")) &&
              song(untagged, 30, std::nullopt, std::nullopt, std::nullopt) &&
              song(longTitle, 30, longTitleText(), QStringLiteral("Long"), QStringLiteral("Long")) &&
              song(special, 30, specialTitleText(), QStringLiteral("   "), QStringLiteral("  Spaced Album  ")) &&
              song(inFolder, 30, QStringLiteral("In Folder"), QStringLiteral("Folk"), QStringLiteral("Folder")) &&
              song(bigCover, 30, QStringLiteral("Big Cover"), QStringLiteral("Huge"), QStringLiteral("Huge")) &&
              writeFile(QStringLiteral("music/album/cover.png"), pngBytes(picture({300, 150}, Qt::green))) &&
              writeFile(QStringLiteral("music/big/cover.png"), pngBytes(picture({1900, 1900}, Qt::gray, true)));
    if (!ok)
        return false;
    // The FLAC file with its embedded picture.
    const QString flacSource = m_dir.filePath(QStringLiteral("pictured.wav"));
    const QString cover = m_dir.filePath(QStringLiteral("embedded.png"));
    const QString flac = m_dir.filePath(QStringLiteral("music/") + pictured);
    // The steps depend on each other: flac encodes the WAV, then metaflac edits the result in
    // place. The WAV has no tags, so those of the FLAC file are the ones given here.
    ok = writeFile(QStringLiteral("pictured.wav"), wav(30)) &&
         writeFile(QStringLiteral("embedded.png"), pngBytes(picture({600, 600}, Qt::red))) &&
         run(QStringLiteral("flac"), {QStringLiteral("--silent"), QStringLiteral("-f"), QStringLiteral("-o"), flac, flacSource},
             &m_error) &&
         run(QStringLiteral("metaflac"),
             {QStringLiteral("--set-tag=TITLE=Pictured"), QStringLiteral("--set-tag=ARTIST=Painter"),
              QStringLiteral("--set-tag=ALBUM=Gallery"), QStringLiteral("--import-picture-from=") + cover, flac},
             &m_error);
    if (!ok)
        return false;
    // Benchmark songs in folders of 40, each folder with its cover, and one song with a photo-like embedded
    // picture.
    QStringList bench;
    // Song 85 is "bench/002/0085.wav" with the title "Bench Song 85", "Artist 11" (85 % 37) and
    // "Album 32" (85 % 53). As 37 and 53 share no factor, a pair of artist and album comes back
    // only after 1961 songs.
    for (int i = 0; i < options.benchSongs; ++i) {
        const QString folder = QStringLiteral("bench/%1").arg(i / 40, 3, 10, QLatin1Char('0'));
        // The first song of each folder creates it, so the folder exists before a song is written
        // there. The hue moves on by 37 degrees per folder: 0, 37, 74 and so on, wrapping at 360.
        if (i % 40 == 0) {
            QDir().mkpath(m_dir.filePath(QStringLiteral("music/") + folder));
            const QColor colour = QColor::fromHsv((i / 40 * 37) % 360, 160, 200);
            if (!writeFile(QStringLiteral("music/") + folder + QStringLiteral("/cover.png"),
                           pngBytes(picture({300, 300}, colour))))
                return false;
        }
        const QString file = folder + QStringLiteral("/%1.wav").arg(i, 4, 10, QLatin1Char('0'));
        if (!song(file, 0.2, QStringLiteral("Bench Song %1").arg(i), QStringLiteral("Artist %1").arg(i % 37),
                  QStringLiteral("Album %1").arg(i % 53)))
            return false;
        bench.append(file);
    }
    if (!bench.isEmpty()) {
        QImage photo(600, 600, QImage::Format_RGB32);
        QRandomGenerator random(11);
        // Red grows from left to right and green from top to bottom, each with 0 to 23 of noise
        // added. At x = 300 red is 127 plus the noise, so 127 to 150; near the right edge the sum
        // can pass 255 and wraps to a small value.
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x)
                photo.setPixel(x, y, qRgb((x * 255 / 600 + int(random.bounded(24))) % 256,
                                          (y * 255 / 600 + int(random.bounded(24))) % 256, (x + y) % 256));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "JPEG", 90);
        const QString photoFlac = m_dir.filePath(QStringLiteral("music/") + photoSong);
        // flacSource is the WAV written above for the pictured song, so this block has to come
        // after it.
        if (!writePlaylist(QStringLiteral("Bench"), bench) || !writeFile(QStringLiteral("photo.jpg"), jpeg) ||
            !run(QStringLiteral("flac"),
                 {QStringLiteral("--silent"), QStringLiteral("-f"), QStringLiteral("-o"), photoFlac, flacSource},
                 &m_error) ||
            !run(QStringLiteral("metaflac"),
                 {QStringLiteral("--set-tag=TITLE=Photo"),
                  QStringLiteral("--import-picture-from=") + m_dir.filePath(QStringLiteral("photo.jpg")), photoFlac},
                 &m_error))
            return false;
    }
    // "Covers" mixes the kinds of artwork: a picture embedded in the file, two folder covers, and
    // gamma, which has neither.
    return writePlaylist(QStringLiteral("Orvanta Queue"), {alpha}) &&
           writePlaylist(QStringLiteral("Orvanta Queue 2"), {beta}) &&
           writePlaylist(QStringLiteral("My \"Mix\""), {alpha, beta, gamma, untagged, special, pictured}) &&
           writePlaylist(QStringLiteral("tail\\"), {gamma, alpha}) &&
           writePlaylist(QStringLiteral("Sorting"), {beta, gamma, alpha, untagged}) &&
           writePlaylist(QStringLiteral("Covers"), {pictured, inFolder, bigCover, gamma});
}

quint16 MpdServer::reservePort() {
    // Tests start daemons side by side: two of them handed the same free port would find one daemon answering
    // both (the other cannot bind), and each test would drive the other's.
    const QString folder = QDir::temp().filePath(QStringLiteral("orvanta-test-mpd-ports"));
    QDir().mkpath(folder);
    std::vector<std::unique_ptr<QTcpServer>> held;
    // A candidate whose lock another test holds is skipped. After 50 of them the result is 0,
    // which start() reports as no free port.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Each candidate stays bound while the next is picked, so the system never hands it back at once.
        auto candidate = std::make_unique<QTcpServer>();
        if (!candidate->listen(QHostAddress::LocalHost, 0))
            return 0;
        const quint16 port = candidate->serverPort();
        held.push_back(std::move(candidate));
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/%1").arg(port));
        // The lock belongs to the open file, so a child that inherited the descriptor would keep
        // it; O_CLOEXEC prevents that. The file itself may stay behind, since it is the lock that
        // counts, and the kernel drops it when the process ends, even by a crash.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        // LOCK_NB makes a port that is taken fail at once instead of waiting for the other test to
        // finish.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_portLock = fd;
            // Returning destroys `held` and so closes the listening sockets, which frees the port
            // for mpd to bind; from here on the lock alone keeps other tests away.
            return port;
        }
        ::close(fd);
    }
    return 0;
}

// The order matters: the port goes into the configuration, mpd reads that file as it starts, and
// the update can be asked for only once it answers.
bool MpdServer::start(bool stickers) {
    m_port = reservePort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    const QString dir = m_dir.path();
    QString config;
    config += QStringLiteral("music_directory \"%1/music\"\n").arg(dir);
    config += QStringLiteral("playlist_directory \"%1/playlists\"\n").arg(dir);
    config += QStringLiteral("db_file \"%1/database\"\n").arg(dir);
    config += QStringLiteral("log_file \"%1/log\"\n").arg(dir);
    // commandCount() depends on this level: it makes mpd log each command it processes.
    config += QStringLiteral("log_level \"verbose\"\n");
    config += QStringLiteral("bind_to_address \"127.0.0.1\"\n");
    config += QStringLiteral("port \"%1\"\n").arg(m_port);
    // Without automatic updates the scan is the one asked for below, so its end can be waited for.
    config += QStringLiteral("auto_update \"no\"\nzeroconf_enabled \"no\"\n");
    if (stickers)
        config += QStringLiteral("sticker_file \"%1/stickers.sql\"\n").arg(dir);
    if (!m_password.isEmpty())
        config += QStringLiteral("password \"%1@read,add,control,admin\"\n").arg(QString::fromUtf8(m_password));
    // The null output plays without a sound device, so playback works on machines that have none.
    config += QStringLiteral("audio_output {\n  type \"null\"\n  name \"silence\"\n  mixer_type \"none\"\n}\n");
    if (!writeFile(QStringLiteral("mpd.conf"), config.toUtf8()))
        return false;

    m_process = std::make_unique<QProcess>();
    // Everything it says goes to its log file.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("mpd"), {QStringLiteral("--no-daemon"), m_dir.filePath(QStringLiteral("mpd.conf"))});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("mpd did not start");
        return false;
    }
    // MPD_HOST holds the address without the password, so a client that relies on the environment
    // alone still has to give it.
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(m_port));
    if (!waitForGreeting(20000)) {
        m_error = QStringLiteral("mpd did not answer");
        return false;
    }
    // A daemon that could not bind its port (something else took it since) has ended: whatever answered is not it.
    if (m_process->state() != QProcess::Running || m_process->waitForFinished(0)) {
        m_error = QStringLiteral("mpd ended: ") + log();
        return false;
    }
    // mpd has answered by now, so the update reaches it; --wait normally returns once the scan is
    // done.
    mpc({QStringLiteral("--wait"), QStringLiteral("update")});
    // mpc gives up waiting after a while; on a loaded machine the scan can take longer than that.
    const QDeadlineTimer scanned(120000);
    while (mpc({QStringLiteral("status")}).contains(QStringLiteral("Updating DB"))) {
        if (scanned.hasExpired()) {
            m_error = QStringLiteral("mpd did not finish scanning its library");
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

// A connection alone proves little, so this waits for the "OK MPD" line that mpd sends to each new
// client unasked. Each try uses a new socket and may take 500 + 1000 ms, so the last one can end a
// little after the deadline.
bool MpdServer::waitForGreeting(int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(500) && socket.waitForReadyRead(1000) && socket.readAll().startsWith("OK MPD"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// mpc takes a password as the part of the host before an "@".
QString MpdServer::host() const {
    return m_password.isEmpty() ? QStringLiteral("127.0.0.1")
                                : QString::fromUtf8(m_password) + QStringLiteral("@127.0.0.1");
}

// Gives up after 30 seconds. The exit code and the error output are not passed on, so a failed
// command shows only in what the text lacks.
QString MpdServer::mpc(const QStringList& arguments) const {
    QProcess process;
    process.start(QStringLiteral("mpc"),
                  QStringList{QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(m_port)} + arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool MpdServer::send(const QByteArray& command) const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(2000) || !socket.waitForReadyRead(2000))
        return false;
    // Throws away the greeting, which would otherwise be counted as the first line of the answer.
    socket.readAll();
    if (!m_password.isEmpty())
        socket.write("password \"" + m_password + "\"\n");
    socket.write(command + '\n');
    QByteArray answer;
    // The password's own answer first, when there is one.
    const int lines = m_password.isEmpty() ? 1 : 2;
    while (answer.count('\n') < lines && socket.waitForReadyRead(2000))
        answer += socket.readAll();
    // Exactly one line per command sent is accepted: "OK", or "OK" twice with a password. A
    // command that returns data, such as status, gives more lines and so false even when it
    // succeeds; use mpc() for those.
    return answer.count('\n') == lines && answer.endsWith("OK\n") && !answer.contains("ACK");
}

// SIGSTOP cannot be caught, so the daemon halts wherever it is. The kernel still accepts
// connections to its listening socket: clients connect and then wait for a greeting that does not
// come. A second call does nothing.
void MpdServer::freeze() {
    if (m_process && !m_frozen) {
        ::kill(pid_t(m_process->processId()), SIGSTOP);
        m_frozen = true;
    }
}

void MpdServer::thaw() {
    if (m_process && m_frozen) {
        ::kill(pid_t(m_process->processId()), SIGCONT);
        m_frozen = false;
    }
}

QString MpdServer::log() const {
    QFile file(m_dir.filePath(QStringLiteral("log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void MpdServer::markLog() {
    // The mark counts characters of the decoded text, the unit mid() uses in commandCount(). The
    // file size in bytes would be too far along after any non-ASCII title.
    m_logMark = log().size();
}

// Reads the whole log again on each call. What mpc() and start() send is logged too, so call
// markLog() just before the action to be counted.
int MpdServer::commandCount(const QString& command) const {
    const QString text = log().mid(m_logMark);
    // "client: [N] process command \"status\"" (or with arguments).
    const QString quoted = QStringLiteral("process command \"") + command;
    int count = 0;
    for (qsizetype at = text.indexOf(quoted); at >= 0; at = text.indexOf(quoted, at + 1)) {
        // The character after the match must end the word: for "play", the entries "play" and
        // "play 3" count, but "playlistinfo" does not. At the very end of the text there is no
        // such character and the match is left out.
        const QChar next = at + quoted.size() < text.size() ? text.at(at + quoted.size()) : QChar();
        if (next == QLatin1Char('"') || next == QLatin1Char(' '))
            ++count;
    }
    return count;
}

} // namespace orvanta::test
