// The now-playing state of the notch model: the refresh from records and reads, the watcher against a real
// daemon, the debounce, the position poll and the song loads.
#include "MusicAwait.h"
#include "MusicTestRig.h"
#include "music/MusicIPC.h"
#include "music/MusicPlayer.h"
#include "music/PlayerWatcher.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "platform/OverlaySurface.h"
#include "platform/Text.h"
#include "settings/AppSettings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MpdServer;
using test::MusicTestRig;

// Builds the map that a change of the player arrives as. An absent optional leaves its key out
// instead of storing an empty string, so a test can tell a missing field from a blank one.
// `totalTime` goes in with whatever type it holds, which lets a test feed a double or a string
// where milliseconds in an integer are expected.
QVariantMap record(const QString& state, std::optional<QString> name, std::optional<QString> artist = {},
                   std::optional<QString> album = {}, QVariant totalTime = {}) {
    QVariantMap out;
    out.insert(QStringLiteral("Player State"), state);
    if (name)
        out.insert(QStringLiteral("Name"), *name);
    if (artist)
        out.insert(QStringLiteral("Artist"), *artist);
    if (album)
        out.insert(QStringLiteral("Album"), *album);
    // A default QVariant is invalid and adds no key, while a zero is valid and is stored: "no
    // length" and "length 0" are different records.
    if (totalTime.isValid())
        out.insert(QStringLiteral("Total Time"), totalTime);
    return out;
}

TEST(NowPlayingState, WithoutAPlayerThePlaceholdersShow) {
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    // The spy is connected before anything starts, so it also sees the very first change of the
    // name.
    QSignalSpy names(&model, &notch::NotchModel::nowPlayingNameChanged);
    model.setupMusicNotificationObservers();
    model.updateNowPlaying();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("No Music"); }));
    EXPECT_EQ(model.nowPlayingArtist(), QStringLiteral("No Artist"));
    EXPECT_EQ(model.nowPlayingAlbum(), QStringLiteral("No Album"));
    EXPECT_EQ(model.nowPlayingDuration(), QStringLiteral("0:00"));
    EXPECT_EQ(model.nowPlayingPosition(), 0);
    EXPECT_FALSE(model.nowPlaying());
    // One change in all, from the empty first value to the placeholder: starting the observers and
    // asking for a refresh must not announce "No Music" twice.
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names.first().first().toString(), QStringLiteral("No Music"));
    EXPECT_FALSE(rig.ipc->isPlayerRunning());
    model.removeMusicNotificationObservers();
    EXPECT_FALSE(model.isObservingMusic());
}

TEST(NowPlayingState, RecordsAreReadFieldByField) {
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    struct Case {
        QVariant totalTime;
        QString duration;
        double total;
    };
    // Lengths are in milliseconds: 215000 is 215 s, so 3:35. A day or more counts as no length:
    // 86400000 gives 0, while one millisecond less gives 1439:59, the minutes never rolling over
    // into hours. The type matters as much as the number: a double or a string gives 0, but a
    // plain int is taken, 3725900 being 62 minutes and 5.9 seconds with the fraction dropped from
    // the text only.
    const Case cases[] = {
        {qlonglong(215000), "3:35", 215.0},       {qlonglong(0), "0:00", 0},
        {QVariant(), "0:00", 0},                  {QVariant(215000.5), "0:00", 0},
        {qlonglong(86400000), "0:00", 0},         {qlonglong(86399999), "1439:59", 86399.999},
        {QStringLiteral("215000"), "0:00", 0},    {int(3725900), "62:05", 3725.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.totalTime.toString().toStdString());
        // With a record in hand the fields are set before the call returns, so the checks need no
        // wait. The name stays "T" throughout: the length must follow the record even when the
        // track's name does not change.
        model.updateNowPlaying(record(QStringLiteral("Playing"), QStringLiteral("T"), {}, {}, c.totalTime));
        EXPECT_EQ(model.nowPlayingDuration(), c.duration);
        EXPECT_NEAR(model.nowPlayingTotalDuration(), c.total, 1e-9);
    }
    // Trimmed, cut to 200 characters; a blank artist stays empty; absent fields take placeholders.
    const QString longName = QStringLiteral("  ") + MpdServer::longTitleText() + QStringLiteral("\n");
    // Trimming has to come before the cut. Cut first, the two leading spaces would use up two of
    // the 200 characters and leave only 198 of the title.
    model.updateNowPlaying(record(QStringLiteral("Playing"), longName, QStringLiteral("   "), {}));
    EXPECT_EQ(model.nowPlayingName(), MpdServer::longTitleText().left(200));
    EXPECT_EQ(platform::graphemeCount(model.nowPlayingName()), 200);
    EXPECT_EQ(model.nowPlayingArtist(), QString());
    EXPECT_EQ(model.nowPlayingAlbum(), QStringLiteral("No Album"));
    EXPECT_TRUE(model.nowPlaying());
    // "Playing" exactly; anything else is not playing. The same name is no new track: the repeat mode set by
    // hand is not read again (once the new track's own reads have answered).
    QTest::qWait(500);
    model.setRepeatMode(RepeatMode::all);
    model.updateNowPlaying(record(QStringLiteral("Paused"), longName));
    EXPECT_FALSE(model.nowPlaying());
    model.updateNowPlaying(record(QStringLiteral("playing"), longName));
    EXPECT_FALSE(model.nowPlaying());
    // Nothing signals a read that should not happen, so the test gives one a moment to come back
    // and overwrite the mode before checking it.
    QTest::qWait(100);
    EXPECT_EQ(model.repeatMode(), RepeatMode::all);
    // No name: "No Music"; the switch off: placeholders without asking anybody.
    model.updateNowPlaying(record(QStringLiteral("Stopped"), std::nullopt));
    EXPECT_EQ(model.nowPlayingName(), QStringLiteral("No Music"));
    // Puts a real name back first. Without it the name would still be "No Music" from the step
    // above, and the check after the switch would prove nothing.
    model.updateNowPlaying(record(QStringLiteral("Playing"), QStringLiteral("X")));
    model.appSettings()->setEnableAppleMusicIntegration(false);
    model.updateNowPlaying(record(QStringLiteral("Playing"), QStringLiteral("Y")));
    EXPECT_EQ(model.nowPlayingName(), QStringLiteral("No Music"));
    EXPECT_FALSE(model.nowPlaying());
}

// Two clocks drive this test: `clock` fires the model's timers and `guardNow` is the time the
// guard reads. Moving them apart makes a retry fall due while the guard still refuses, then
// another once it allows reads again.
TEST(NowPlayingState, ThePollRetriesEvery15SecondsWhileRefusedAndResumesOnceAllowed) {
    platform::ManualScheduler clock;
    // Declared before the rig because the guard's clock captures it by reference and must not
    // outlive it.
    double guardNow = 0;
    MusicTestRig rig({&clock, [&] { return guardNow; }, 2});
    notch::NotchModel& model = *rig.model;
    // As the watcher finds it when nothing answers: the reads then give their defaults at once.
    rig.ipc->setPlayerRunning(false);
    // Time-outs recorded by hand put the guard into its refusing state at time 0, without a daemon
    // that hangs for real.
    rig.ipc->guard().recordTimeout();
    rig.ipc->guard().recordTimeout();
    model.updateNowPlaying(record(QStringLiteral("Playing"), QStringLiteral("Song")));
    model.expand(notch::NotchPage::music, true, 600.0, false);
    model.handleNowPlayingPositionConditions();
    // Refused, so no read goes out, but the poll is not dropped either: a timer stands in for it.
    EXPECT_FALSE(model.isPositionReadInFlight());
    EXPECT_TRUE(model.isPositionPollPending());
    // More triggers add nothing.
    for (int i = 0; i < 5; ++i)
        model.handleNowPlayingPositionConditions();
    clock.advance(14.9);
    EXPECT_TRUE(model.isPositionPollPending());
    // The wait ends at 15 s. The guard's own clock still says 0, so this attempt is refused as
    // well and a new wait is armed.
    clock.advance(0.1);
    EXPECT_FALSE(model.isPositionReadInFlight());
    EXPECT_TRUE(model.isPositionPollPending());
    // The guard's clock moves first, because the timer fires inside `advance` and asks the guard
    // there. In the other order the retry at 30 s would be refused once more.
    guardNow = 15;
    clock.advance(15);
    // Allowed again: the read goes out (here the player is not running, so it answers 0 at once and re-arms).
    EXPECT_TRUE(model.isPositionPollPending());
    // A collapsed notch has no position to show: the next look at the conditions must cancel the
    // wait, not just leave it to run out.
    model.collapse(false, true);
    model.handleNowPlayingPositionConditions();
    EXPECT_FALSE(model.isPositionPollPending());
}

TEST(NowPlayingState, ShownWithoutAPlayerTheNotchOpensAsANotificationForNoMusicAndOnlyWithMusicOn) {
    for (const bool music : {true, false}) {
        SCOPED_TRACE(music ? "music on" : "music off");
        platform::ManualScheduler clock;
        MusicTestRig rig({&clock, {}, 2});
        notch::NotchModel& model = *rig.model;
        model.appSettings()->setEnableAppleMusicIntegration(music);
        // The window and its view point at the rig's model, so the window is declared after the
        // rig and goes before it.
        overlay::NotchWindow window(&model, std::make_unique<platform::RecordingOverlaySurface>());
        window.setupWindow([&] { return new notch::NotchView(&model); });
        if (!music) {
            // Shown with the switch off, the view neither observes nor reads: the fields keep their first values.
            QTest::qWait(500);
            // Both kinds of time pass here: half a second of the event loop for an answer from the
            // lane, then a second of the manual clock for the model's timers. Either could have
            // changed the fields if the view had started anything.
            clock.advance(1);
            EXPECT_EQ(model.nowPlayingName(), QString());
            EXPECT_FALSE(model.isObservingMusic());
            EXPECT_FALSE(model.isExpanded());
            continue;
        }
        // The first read finds nobody: the name goes from empty to "No Music", a change like any other.
        ASSERT_TRUE(MusicTestRig::waitFor([&] {
            // Spinning the event loop does not move the manual clock. Advancing by 0 runs what is
            // already due without using up any of the notification's time, so the countdown below
            // stays exact.
            clock.advance(0);
            return model.nowPlayingName() == QStringLiteral("No Music");
        }));
        EXPECT_TRUE(model.isObservingMusic());
        EXPECT_TRUE(model.isExpanded());
        EXPECT_EQ(model.page(), notch::NotchPage::nowPlayingNotification);
        EXPECT_TRUE(model.isAutoCollapsePending()) << "a notification closes itself";
        // The notification stays for three seconds of the manual clock: still open at 2.9, closed
        // at 3.0. The real time spent waiting above does not count.
        clock.advance(2.9);
        EXPECT_TRUE(model.isExpanded());
        clock.advance(0.1);
        EXPECT_FALSE(model.isExpanded());
        model.removeMusicNotificationObservers();
    }
}

TEST(NowPlayingState, ShownWhileThePlayerPlaysTheFirstNameIsTheSongNotNoMusic) {
    // The server starts before the rig, which turns to a closed port when it finds MPD_PORT empty.
    // It is already playing when the model appears, so the song comes from the first read and not
    // from a later change.
    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    QSignalSpy names(&model, &notch::NotchModel::nowPlayingNameChanged);
    // What a launch does: the notch view appears, starts the watcher and reads the track before it connected.
    overlay::NotchWindow window(&model, std::make_unique<platform::RecordingOverlaySurface>());
    window.setupWindow([&] { return new notch::NotchView(&model); });
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("Alpha Song"); }));
    ASSERT_GE(names.size(), 1);
    // The wait above sees only the name at the end. The spy keeps every name on the way, so a "No
    // Music" that showed for an instant before the song fails here.
    EXPECT_EQ(names.first().first().toString().toStdString(), "Alpha Song");
    for (const QList<QVariant>& change : names)
        EXPECT_NE(change.first().toString().toStdString(), "No Music");
    EXPECT_EQ(model.page(), notch::NotchPage::nowPlayingNotification);
    model.removeMusicNotificationObservers();
}

TEST(PlayerWatcher, WaitsDoubleFromOneSecondToThirty) {
    // The wait is 2 to the power of the failures, capped at 30 seconds: 4 failures give 16, 5
    // would give 32 and so get 30, and 12 stay at 30 however large the power grows.
    const std::pair<int, double> cases[] = {{0, 1}, {1, 2}, {2, 4}, {4, 16}, {5, 30}, {12, 30}};
    for (const auto& [failures, delay] : cases)
        EXPECT_DOUBLE_EQ(PlayerWatcher::retryDelay(failures), delay) << failures;
}

TEST(PlayerWatcher, ADaemonThatWantsAPasswordIsAskedEverMoreRarelyAndSaysSo) {
    MpdServer server(MpdServer::Options{.password = "secret"});
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    struct Case {
        const char* host;
        bool answers;
    };
    // No password: the connection is taken, every command refused. A wrong one: refused at once.
    for (const Case& c : {Case{"127.0.0.1", false}, Case{"wrong@127.0.0.1", false}, Case{"secret@127.0.0.1", true}}) {
        SCOPED_TRACE(c.host);
        // A password travels in MPD_HOST in front of an "@". It has to be set before the rig,
        // whose lane and watcher are built for this case, and it stands because the rig replaces
        // the host only along with an empty port.
        qputenv("MPD_HOST", c.host);
        MusicTestRig rig;
        // The receiver and the list are declared before the watcher: its callback writes to the
        // list, so both have to outlive it.
        QObject receiver;
        QList<QVariantMap> records;
        PlayerWatcher watcher(*rig.ipc, &receiver, [&](const QVariantMap& record) { records.append(record); });
        if (c.answers) {
            ASSERT_TRUE(MusicTestRig::waitFor([&] { return !records.isEmpty(); }));
            EXPECT_EQ(records.first().value(QStringLiteral("Name")), QStringLiteral("Alpha Song"));
            EXPECT_TRUE(rig.ipc->isPlayerRunning());
            EXPECT_EQ(rig.ipc->playerProblem(), PlayerProblem::none);
            EXPECT_EQ(watcher.consecutiveFailures(), 0);
            continue;
        }
        // The second attempt, a second after the first, was refused too: the next wait is two seconds.
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return watcher.consecutiveFailures() >= 2; }, 10000));
        // Delivers whatever is still queued, so that a record already on its way would be in the
        // list before it is checked for being empty.
        QCoreApplication::processEvents();
        EXPECT_TRUE(records.isEmpty()) << "no record, not even a \"Stopped\" one, for a daemon that never answered";
        EXPECT_EQ(rig.ipc->playerPresence(), MusicIPC::Presence::absent);
        // The same problem is reported for both refusals, a missing password and a wrong one.
        EXPECT_EQ(rig.ipc->playerProblem(), PlayerProblem::needsPassword);
    }
}

// Each test gets a fixture of its own, hence a fresh daemon, rig and model. The members depend on
// their order: the server before the rig that connects to it, and the rig before the reference to
// the model it owns.
class NowPlayingWithServer : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test's body, so no test goes
        // on without a daemon.
        ASSERT_TRUE(server.isReady()) << server.error().toStdString();
        model.setupMusicNotificationObservers();
        // Waits for the watcher's connection, so that what a test plays afterwards reaches the
        // model as a change and not as part of the first look.
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return rig.ipc->isPlayerRunning(); }));
    }
    // Appends the files in the given order and starts playing. It does not clear the queue, so a
    // second call adds to what is there.
    void play(const QStringList& files) {
        for (const QString& file : files)
            server.mpc({QStringLiteral("add"), file});
        server.mpc({QStringLiteral("play")});
    }

    MpdServer server;
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
};

TEST_F(NowPlayingWithServer, TheWatcherFillsTheFieldsAndAStopGoesBackToNoMusic) {
    play({MpdServer::alpha});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("Alpha Song"); }));
    EXPECT_EQ(model.nowPlayingArtist(), QStringLiteral("alpha"));
    EXPECT_EQ(model.nowPlayingAlbum(), QStringLiteral("Zeta"));
    EXPECT_EQ(model.nowPlayingDuration(), QStringLiteral("3:00"));
    EXPECT_DOUBLE_EQ(model.nowPlayingTotalDuration(), 180);
    EXPECT_TRUE(model.nowPlaying());

    server.mpc({QStringLiteral("clear")});
    server.mpc({QStringLiteral("add"), MpdServer::special});
    server.mpc({QStringLiteral("add"), MpdServer::longTitle});
    server.mpc({QStringLiteral("play")});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == MpdServer::specialTitleText(); }));
    // Empty, not "No Artist": the result a blank artist gives in a record, where only an absent
    // one takes the placeholder.
    EXPECT_EQ(model.nowPlayingArtist(), QString());
    EXPECT_EQ(model.nowPlayingAlbum(), QStringLiteral("Spaced Album"));
    server.mpc({QStringLiteral("next")});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == MpdServer::longTitleText().left(200); }));

    // Without a record the track is read whole; the same fields come back.
    model.updateNowPlaying();
    // A fixed wait, since the name already has the expected value: waiting for it would succeed at
    // once, before the read could spoil anything.
    QTest::qWait(200);
    EXPECT_EQ(model.nowPlayingName(), MpdServer::longTitleText().left(200));
    server.mpc({QStringLiteral("stop")});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.nowPlaying(); }));
    // Only after the stop has reached the model is the queue emptied. With no song left in it, the
    // name has to fall back to the placeholder.
    server.mpc({QStringLiteral("clear")});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("No Music"); }));
}

TEST_F(NowPlayingWithServer, ANewTrackReadsItsArtworkRepeatAndFavourite) {
    play({MpdServer::alpha, MpdServer::beta, MpdServer::gamma, MpdServer::pictured});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("Alpha Song"); }));
    // Switched on before the tracks change, so that the reads of the new track can find it.
    server.mpc({QStringLiteral("repeat"), QStringLiteral("on")});
    // Three steps from the first track lead over beta and gamma to the pictured one. They are sent
    // without waiting for the model in between, so the artwork that arrives has to belong to the
    // last track, not to one that was skipped.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(server.send("next"));
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingName() == QStringLiteral("Pictured"); }));
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.nowPlayingArtwork().isNull(); }))
        << "now playing " << model.nowPlayingName().toStdString() << "; the daemon's log ends:\n"
        << server.log().right(3000).toStdString();
    // The size is in points, independent of the scale: at a ratio of 2 it stands for 320 pixels a
    // side.
    EXPECT_EQ(model.nowPlayingArtwork().deviceIndependentSize(), QSizeF(160, 160));
    // The artwork comes on a lane of its own: the repeat mode may arrive before it or after.
    EXPECT_TRUE(MusicTestRig::waitFor([&] { return model.repeatMode() == RepeatMode::all; }));
}

TEST(NowPlayingState, ABurstOfRecordsIsOneRefreshAndAPauseOfATenthEndsIt) {
    platform::ManualScheduler clock;
    MusicTestRig rig({&clock, {}, 2});
    notch::NotchModel& model = *rig.model;
    QSignalSpy names(&model, &notch::NotchModel::nowPlayingNameChanged);
    // The records come at 0, 0.05 and 0.10 s, and each one starts the tenth of a second again.
    // Counted from the first, the refresh would come at 0.10; counted from C it is due at 0.20, so
    // at 0.199 there is still no change, and A and B never show.
    for (const char* name : {"A", "B", "C"}) {
        model.handleMusicNotification(record(QStringLiteral("Playing"), QString::fromLatin1(name)));
        clock.advance(0.05);
    }
    clock.advance(0.049);
    EXPECT_EQ(names.size(), 0);
    clock.advance(0.001);
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(model.nowPlayingName(), QStringLiteral("C"));
    // Here each record is followed by a full tenth, so each gets a refresh of its own: with C that
    // makes three.
    for (const char* name : {"D", "E"}) {
        model.handleMusicNotification(record(QStringLiteral("Playing"), QString::fromLatin1(name)));
        clock.advance(0.1);
    }
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(model.nowPlayingName(), QStringLiteral("E"));
}

TEST(NowPlayingState, PageFlipsWhilePlayingKeepOneStatusReadASecond) {
    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    platform::ManualScheduler clock;
    MusicTestRig rig({&clock, {}, 2});
    notch::NotchModel& model = *rig.model;
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    // As the watcher would have found it (no watcher: only the poll reads the status).
    rig.ipc->setPlayerRunning(true);
    model.updateNowPlaying(record(QStringLiteral("Playing"), QStringLiteral("Alpha Song")));
    // The lane is serial: once this read answers, the new track's own reads have too.
    ASSERT_TRUE(test::awaitResult<double>([&](auto done) { model.musicPlayer().getCurrentPlayerPosition(&model, done); }));
    // Counting starts here, after the reads of the new track and the one awaited above, so that
    // the count below holds only what the poll sends.
    server.markLog();
    // The daemon answers in real time while the poll's timer runs on the manual clock. The next
    // wait is armed once the answer is in, so the clock may move only after this.
    const auto settle = [&] { return MusicTestRig::waitFor([&] { return !model.isPositionReadInFlight(); }); };
    model.expand(notch::NotchPage::music, true, 60.0, false);
    model.handleNowPlayingPositionConditions();
    for (int second = 0; second < 3; ++second) {
        // Twenty flips within one second of the manual clock, each asking for a read. The last
        // index is odd, so every round ends on the music page.
        for (int i = 0; i < 20; ++i) {
            model.setPage(i % 2 ? notch::NotchPage::music : notch::NotchPage::nowPlayingNotification);
            model.handleNowPlayingPositionConditions();
        }
        ASSERT_TRUE(settle());
        EXPECT_TRUE(model.isPositionPollPending());
        clock.advance(0.99);
        EXPECT_FALSE(model.isPositionReadInFlight());
        clock.advance(0.01);
    }
    ASSERT_TRUE(settle());
    // One read when the page opens and one at the end of each of the three seconds. The sixty
    // flips add none.
    EXPECT_EQ(server.commandCount(QStringLiteral("status")), 4);
    // And the poll's answers reach the model, once the daemon has played for a moment.
    EXPECT_TRUE(MusicTestRig::waitFor([&] {
        // The clock moves on only between reads, so every step lets one more poll go out until the
        // daemon reports a position above 0.
        if (!model.isPositionReadInFlight())
            clock.advance(1.0);
        return model.nowPlayingPosition() > 0;
    }));
}

TEST_F(NowPlayingWithServer, AnotherPlaylistChosenWhileSongsLoadWinsAndAnEqualListNotifiesNobody) {
    model.setCurrentPlaylist(Playlist{QStringLiteral("Sorting"), {}});
    model.restartSongLoadTask();
    // The name ends in a single backslash, which would swallow the closing quote of an MPD
    // argument if it were sent unescaped. It is chosen at once, while the first list may still be
    // loading.
    model.setCurrentPlaylist(Playlist{QStringLiteral("tail\\"), {}});
    model.restartSongLoadTask();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.songs().has_value(); }));
    // Leaves the overtaken load time to arrive late. "Sorting" has four songs and this list two,
    // so the size shows which of them won.
    QTest::qWait(300);
    ASSERT_EQ(model.songs()->size(), 2);
    EXPECT_EQ(model.songs()->first().name, QStringLiteral("Gamma"));
    QSignalSpy changes(&model, &notch::NotchModel::songsChanged);
    // Loads the same playlist again: the result equals the list in place, so it must not be
    // announced.
    model.restartSongLoadTask();
    QTest::qWait(500);
    EXPECT_EQ(changes.size(), 0);

    // The notch view restarts the load when the order or the playlist changes.
    notch::NotchView view(&model);
    // From here the test no longer restarts the load itself: the view has to notice both changes.
    // By name, "Alpha Song" moves ahead of "Gamma", which was first until now.
    model.setSongsSortBy(SortBy::name);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.songs()->first().name == QStringLiteral("Alpha Song"); }));
    model.setCurrentPlaylist(Playlist{QStringLiteral("Sorting"), {}});
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.songs()->size() == 4; }));
}

} // namespace
} // namespace orvanta::music
