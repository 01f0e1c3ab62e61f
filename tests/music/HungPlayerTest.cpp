// A daemon that hangs or is not there never holds the main thread: reads time out into their defaults, the
// breaker opens on the second, and once the daemon answers again and the cool-down has passed, a read closes it.
// Only an answer closes it; and a lane told to drop its connection lets go at once, even in the middle of a
// connect.
#include "MusicAwait.h"
#include "MusicTestRig.h"
#include "music/MpdConnection.h"
#include "music/MusicAutomationProbe.h"
#include "music/MusicIPCQueue.h"
#include "music/MusicPlayer.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvanta::music {
namespace {

using test::MpdServer;
using test::MusicTestRig;

TEST(HungPlayer, ReadsTimeOutTheSecondOpensTheBreakerAndTheMainThreadKeepsRunning) {
    test::LogCapture log;
    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    double skew = 0;
    MusicTestRig rig({nullptr, [&] { return monotonicSeconds() + skew; }, 2, true});
    notch::NotchModel& model = *rig.model;
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    model.setupMusicNotificationObservers();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return rig.ipc->isPlayerRunning(); }));
    const MusicPlayer& player = model.musicPlayer();
    ASSERT_GT(test::awaitResult<double>([&](auto done) { player.getCurrentPlayerPosition(&model, done); }).value_or(-1), -1);

    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    server.freeze();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(test::awaitResult<double>([&](auto done) { player.getCurrentPlayerPosition(&model, done); }), 0.0);
    const qint64 first = clock.elapsed();
    EXPECT_GE(first, 900);
    EXPECT_LT(first, 4000);
    EXPECT_FALSE(rig.ipc->guard().isOpen());
    EXPECT_EQ(test::awaitResult<double>([&](auto done) { player.getCurrentPlayerPosition(&model, done); }), 0.0);
    EXPECT_TRUE(rig.ipc->guard().isOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("OPENED after 2 consecutive timeouts")));
    // The main loop went on all the while: ten-millisecond ticks kept coming (a loaded machine drops some).
    EXPECT_GT(ticks, int(clock.elapsed() / 10 / 10));
    // Refused now: the default at once, before the call returns (nothing goes to the lane).
    std::optional<double> refused;
    player.getCurrentPlayerPosition(&model, [&](double position) { refused = position; });
    EXPECT_EQ(refused, 0.0);

    server.thaw();
    skew = MusicIPCGuard::cooldown;
    ASSERT_TRUE(test::awaitResult<double>([&](auto done) { player.getCurrentPlayerPosition(&model, done); }));
    EXPECT_FALSE(rig.ipc->guard().isOpen());
    // And the player answers again (the first read after the thaw may still find it catching up).
    EXPECT_TRUE(MusicTestRig::waitFor([&] {
        return test::awaitResult<double>([&](auto done) { player.getCurrentPlayerPosition(&model, done); }).value_or(0) > 0;
    }));
}

TEST(HungPlayer, AClosedPortGivesDefaultsAtOnceAndIsNeitherATimeOutNorASuccess) {
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort()));
    MusicTestRig rig({nullptr, {}, 2, true});
    notch::NotchModel& model = *rig.model;
    const MusicPlayer& player = model.musicPlayer();
    // As if the watcher had seen it running: the reads go to the lanes and find nobody.
    rig.ipc->setPlayerRunning(true);
    // One time-out already counted: a read that finds nobody must neither add to it nor clear it.
    rig.ipc->guard().recordTimeout();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(test::awaitResult<double>([&](auto done) { player.getCurrentPlayerPosition(&model, done); }), 0.0);
    EXPECT_EQ(test::awaitResult<RepeatMode>([&](auto done) { player.getCurrentRepeatMode(&model, done); }),
              RepeatMode::off);
    EXPECT_EQ(test::awaitResult<bool>([&](auto done) { player.getCurrentFavoriteStatus(&model, done); }), false);
    EXPECT_TRUE(test::awaitResult<QImage>([&](auto done) { player.getAlbumArtwork(2, &model, done); })->isNull());
    EXPECT_EQ(test::awaitResult<QList<Playlist>>([&](auto done) { rig.bridge->getPlaylists(&model, done); })->size(), 0);
    EXPECT_LT(clock.elapsed(), 800);
    EXPECT_EQ(rig.ipc->guard().consecutiveTimeouts(), 1);
    EXPECT_FALSE(rig.ipc->guard().isOpen());
}

TEST(HungPlayer, AWatchdogReadThatRanOutOfTimeAndThenFailedIsNoSuccess) {
    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    MusicTestRig rig({nullptr, {}, 2, true});
    notch::NotchModel& model = *rig.model;
    const MusicPlayer& player = model.musicPlayer();
    const auto repeat = [&] {
        return test::awaitResult<RepeatMode>([&](auto done) { player.getCurrentRepeatMode(&model, done); });
    };
    ASSERT_TRUE(repeat());
    server.freeze();
    // The deadline passes first: a time-out, and the default.
    EXPECT_EQ(repeat(), RepeatMode::off);
    EXPECT_EQ(rig.ipc->guard().consecutiveTimeouts(), 1);
    // The read gives up on its lane a moment later without an answer: that must not close the breaker's count.
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return rig.ipc->queue(MusicIPC::Lane::player).isIdle(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.ipc->guard().consecutiveTimeouts(), 1);
    server.thaw();
}

// A loopback listener whose backlog is full, as a hung daemon's fills up: a connect to it never completes.
struct FullBacklog {
    FullBacklog() {
        const LoopbackListener listening = listenOnLoopback(0, 0);
        listener = listening.fd;
        port = listening.port;
        const sockaddr_in address = loopbackAddress(port);
        ready = listener >= 0 && ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~FullBacklog() {
        ::close(filler);
        if (listener >= 0)
            ::close(listener);
    }
    int listener = -1;
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 port = 0;
    bool ready = false;
};

TEST(HungPlayer, DroppingALaneBreaksOffItsConnectWhateverTheDaemonDoes) {
    // A frozen daemon: the connect succeeds (the system takes it), its greeting never comes.
    MpdServer frozen;
    ASSERT_TRUE(frozen.isReady()) << frozen.error().toStdString();
    frozen.freeze();
    const FullBacklog full;
    ASSERT_TRUE(full.ready);

    struct Case {
        const char* what;
        quint16 port;
    };
    for (const Case& c : {Case{"frozen daemon", frozen.port()}, Case{"full backlog", full.port}}) {
        SCOPED_TRACE(c.what);
        const platform::MpdEndpoint endpoint{QStringLiteral("127.0.0.1"), c.port};
        auto lane = std::make_unique<MusicIPCQueue>([endpoint] { return endpoint; });
        std::atomic<bool> ran = false;
        std::atomic<bool> connected = false;
        MusicIPCQueue::Job job;
        // An hour to connect: only the drop can end it.
        job.timeout = 3600;
        job.run = [&](MpdConnection* connection) {
            connected = connection != nullptr;
            ran = true;
        };
        lane->submit(std::move(job));
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return lane->connectAttempts() == 1; }));
        QElapsedTimer clock;
        clock.start();
        lane.reset();
        EXPECT_LT(clock.elapsed(), 60000);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(connected);
    }
}

TEST(HungPlayer, TheStartUpProbeLetsGoOfAConnectAtAStop) {
    const FullBacklog full;
    ASSERT_TRUE(full.ready);
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(full.port));
    std::stop_source stop;
    music::MusicProbeResult result;
    std::thread prober([&] { result = music::probeMusicPlayer(stop.get_token()); });
    // Whether the stop comes before the connect or during it, the probe says it stopped (and not that it timed out).
    stop.request_stop();
    prober.join();
    EXPECT_EQ(result.descriptor, std::nullopt);
    EXPECT_EQ(result.error.value_or(QString()).toStdString(), "Stopped waiting for the music player");
}

TEST(HungPlayer, AWriteToAClosedConnectionFailsOnTheMusicThreadsInsteadOfEndingTheProgram) {
    // A daemon that goes away, or a stop that shuts the socket under a waiting read, leaves writes to a closed
    // peer: on the music threads they fail with EPIPE, where the signal would have ended the whole program.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close(pair[1]);
    int result = 0;
    int error = 0;
    std::thread writer([&] {
        MpdConnection::ignoreBrokenPipesOnThisThread();
        result = int(::write(pair[0], "status\n", 7));
        error = errno;
    });
    writer.join();
    ::close(pair[0]);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EPIPE);
}

} // namespace
} // namespace orvanta::music
