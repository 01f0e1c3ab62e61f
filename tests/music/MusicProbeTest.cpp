// The start-up probe of the music player: its judgement, and what it makes of real answers, silence, a stop
// and a socket it may not reach.
#include "music/MusicAutomationProbe.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace orvanta::music {
namespace {

// The probe reads where the player is from MPD_HOST and MPD_PORT; the other music tests read them too.
class MusicProbe : public ::testing::Test {
  protected:
    // The fixture is destroyed even when an ASSERT leaves the test early, so changed variables do
    // not leak into the next test.
    ~MusicProbe() override {
        restore("MPD_HOST", m_host);
        restore("MPD_PORT", m_port);
    }

  private:
    static void restore(const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // The optional keeps "unset" apart from "set but empty". qgetenv returns an empty array for
    // both, so without this check restore could not know when to unset.
    static std::optional<QByteArray> saved(const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    // Both initialisers run while the fixture is built, before the test body changes the
    // environment.
    std::optional<QByteArray> m_host = saved("MPD_HOST");
    std::optional<QByteArray> m_port = saved("MPD_PORT");
};

// Each row pairs a result with its verdict. No descriptor and no error gives noResult, not a
// denial, and the bare number -1743 is unexpectedError while "Error -1743" is accessDenied.
TEST_F(MusicProbe, JudgementInOrder) {
    struct Case {
        std::optional<QString> descriptor;
        std::optional<QString> error;
        MusicProbeVerdict verdict;
    };
    const Case cases[] = {
        {QStringLiteral("state: play"), std::nullopt, MusicProbeVerdict::granted},
        {std::nullopt, std::nullopt, MusicProbeVerdict::noResult},
        {std::nullopt, QStringLiteral("ACK [4@0] {status} you don't have Permission"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("Not authorized to send Apple events"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("Error -1743"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("-1743 without the word"), MusicProbeVerdict::unexpectedError},
        {std::nullopt, QStringLiteral("Application isn't running."), MusicProbeVerdict::playerNotRunning},
        {std::nullopt, QStringLiteral("application \"Music\" isn't running"), MusicProbeVerdict::playerNotRunning},
        // The permission words are checked first.
        {std::nullopt, QStringLiteral("application isn't running: not permitted"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("Connection reset"), MusicProbeVerdict::unexpectedError},
    };
    // Rows without an error print "-" when they fail.
    for (const Case& c : cases)
        EXPECT_EQ(judgeMusicProbe({c.descriptor, c.error}), c.verdict) << c.error.value_or("-").toStdString();
}

// A one-connection MPD stand-in: greets, then answers every command with `answer`, or lets `respond` answer.
class FakeMpd {
  public:
    using Responder = std::function<void(QTcpSocket*)>;
    explicit FakeMpd(QByteArray answer) : FakeMpd([answer](QTcpSocket* socket) { socket->write(answer); }) {}
    // Everything here runs from the event loop of the thread that builds the object, so that
    // thread must keep processing events while a probe talks to it. The greeting goes out on
    // connection, before any command is read.
    explicit FakeMpd(Responder respond) {
        commands.clear();
        // No port is given, so the system picks a free one; tests read it back with serverPort()
        // and pass it on through MPD_PORT.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, respond] {
            QTcpSocket* socket = server.nextPendingConnection();
            socket->write("OK MPD 0.23.5\n");
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, respond] {
                // One readyRead may bring several commands or only part of one. The loop takes
                // whole lines and leaves an unfinished one buffered for the next signal.
                while (socket->canReadLine()) {
                    commands.append(socket->readLine().trimmed());
                    respond(socket);
                }
            });
        });
    }
    // Static, so the socket handler needs no pointer to this object. It is filled by the serving
    // thread, the same one that reads it in the tests, so it needs no lock.
    static inline QList<QByteArray> commands; // of the latest stand-in
    QTcpServer server;
};

// Runs `probe` on a worker thread (as start-up does) while this thread serves the stand-ins.
MusicProbeResult probeWhileServing(std::function<MusicProbeResult()> probe = [] { return probeMusicPlayer(); }) {
    // The worker writes result before it sets done, and this thread reads it only after join, so
    // result itself needs no lock.
    MusicProbeResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = probe();
        done = true;
    });
    // qWaitFor runs the event loop while it waits, which is what lets the fake server accept and
    // answer. A plain join here would leave the probe without replies.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 20000);
    // Joined even after a timeout, because the worker refers to locals of this function and a
    // std::thread destroyed while joinable ends the program.
    worker.join();
    EXPECT_TRUE(finished);
    return result;
}

// Takes from the calling thread the right to pass over file permissions, as an ordinary user lacks it
// (capabilities belong to threads; the worker that calls this ends with the probe).
void dropFilePermissionOverride() {
    // A pid of 0 means the calling thread. Version 3 spreads the capability bits over two 32-bit
    // words, hence the array of two below.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    // Capability n is bit n % 32 of word n / 32: CAP_DAC_OVERRIDE is 1 and CAP_DAC_READ_SEARCH is
    // 2, so both bits are cleared in data[0]. Other capabilities stay as capget reported them.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    syscall(SYS_capset, &header, data);
}

TEST_F(MusicProbe, AnAnswerWithoutEndIsCutShort) {
    qunsetenv("MPD_HOST");
    // A player that keeps sending lines, and one that sends a line without end.
    const std::pair<FakeMpd::Responder, const char*> cases[] = {
        {[](QTcpSocket* socket) {
             // The timer is a child of the socket, so the flood stops when the socket is
             // destroyed.
             auto* timer = new QTimer(socket);
             QObject::connect(timer, &QTimer::timeout, socket,
                              [socket] { socket->write(QByteArray("volume: 50\n").repeated(100)); });
             timer->start(5);
         },
         "too many lines"},
        {[](QTcpSocket* socket) {
             auto* timer = new QTimer(socket);
             // No newline is ever sent, so a limit on the number of lines could not end this case;
             // only one on line length can.
             QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(1000, 'x')); });
             timer->start(5);
         },
         "over-long line"},
    };
    for (const auto& [respond, expected] : cases) {
        FakeMpd mpd(respond);
        qputenv("MPD_PORT", QByteArray::number(mpd.server.serverPort()));
        const MusicProbeResult result = probeWhileServing();
        // Lines received before the cut are not handed back as a partial descriptor.
        EXPECT_EQ(result.descriptor, std::nullopt);
        EXPECT_TRUE(result.error.value_or(QString()).contains(QLatin1String(expected))) << expected;
        EXPECT_EQ(judgeMusicProbe(result), MusicProbeVerdict::unexpectedError);
    }
}

TEST_F(MusicProbe, AStopEndsTheWaitForAnAnswer) {
    qunsetenv("MPD_HOST");
    // The server still greets and reads the command, but never replies, so the probe is left
    // waiting for the answer.
    FakeMpd silent([](QTcpSocket*) {});
    qputenv("MPD_PORT", QByteArray::number(silent.server.serverPort()));
    std::stop_source stop;
    // The stop is requested before the probe starts, so the outcome does not depend on timing
    // between the threads.
    stop.request_stop();
    const MusicProbeResult result = probeWhileServing([&] { return probeMusicPlayer(stop.get_token()); });
    EXPECT_EQ(result.descriptor, std::nullopt);
    EXPECT_TRUE(result.error.value_or(QString()).startsWith(QLatin1String("Stopped"))) << result.error->toStdString();
}

TEST_F(MusicProbe, ASocketOutOfReachIsAPermissionProblem) {
    // A runtime folder of its own, where the player's socket is looked for.
    QTemporaryDir folder;
    const QString runtime = folder.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime + QStringLiteral("/mpd"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // Declared after folder, so it runs before the folder is removed; the mode must be back at
    // 0700 by then for the contents to be deleted.
    const auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(runtime + QStringLiteral("/mpd")).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    });
    qunsetenv("MPD_HOST");
    QLocalServer player;
    ASSERT_TRUE(player.listen(runtime + QStringLiteral("/mpd/socket")));

    // The drop happens inside the worker, so the test thread keeps its rights. Each call of
    // probeWhileServing starts a new thread, so it is repeated for each probe. Without it, a run
    // as root would pass over the modes set below and reach the socket.
    auto probeWithoutOverride = [] {
        dropFilePermissionOverride();
        return probeMusicPlayer();
    };
    // The socket refuses us; then the folder that holds it cannot be searched.
    ASSERT_EQ(::chmod(QFile::encodeName(player.fullServerName()).constData(), 0), 0);
    // Connecting to a Unix socket needs write permission on its file, which mode 0 takes away.
    MusicProbeResult result = probeWhileServing(probeWithoutOverride);
    EXPECT_EQ(judgeMusicProbe(result), MusicProbeVerdict::accessDenied) << result.error->toStdString();

    // This must follow the first probe: with the folder closed, path lookup already fails there
    // and the socket's own mode no longer matters.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime + QStringLiteral("/mpd")).constData(), 0), 0);
    result = probeWhileServing(probeWithoutOverride);
    EXPECT_EQ(judgeMusicProbe(result), MusicProbeVerdict::accessDenied) << result.error->toStdString();
}

TEST_F(MusicProbe, TalksToThePlayer) {
    {
        // The same three lines answer every command, the password included. The expected
        // descriptor holds them once and without the closing OK, so the reply to the password must
        // be consumed separately.
        FakeMpd mpd("state: pause\nvolume: 50\nOK\n");
        // The part before the @ is sent as the password and the rest is the host. The space in it
        // shows that the argument is quoted on the wire.
        qputenv("MPD_HOST", "secret word@127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(mpd.server.serverPort()));
        const MusicProbeResult result = probeWhileServing();
        EXPECT_EQ(result.descriptor, QStringLiteral("state: pause\nvolume: 50"));
        EXPECT_EQ(result.error, std::nullopt);
        // The order matters: the password has to arrive before status.
        EXPECT_EQ(FakeMpd::commands, (QList<QByteArray>{"password \"secret word\"", "status"}));
    }
    {
        FakeMpd mpd("ACK [4@0] {status} you don't have permission for \"status\"\n");
        qputenv("MPD_HOST", "127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(mpd.server.serverPort()));
        const MusicProbeResult result = probeWhileServing();
        EXPECT_EQ(judgeMusicProbe(result), MusicProbeVerdict::accessDenied);
    }
    {
        // Nobody listens: the player does not run.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("MPD_PORT", QByteArray::number(port));
        EXPECT_EQ(judgeMusicProbe(probeWhileServing()), MusicProbeVerdict::playerNotRunning);
    }
}

} // namespace
} // namespace orvanta::music
