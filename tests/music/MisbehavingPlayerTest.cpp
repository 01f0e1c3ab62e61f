// A daemon that answers badly, as a broken or hostile one (or a proxy) may: no answer ends the program, holds
// more than its bounds, or keeps a lane from the calls behind it, and each counts toward the breaker. The titles,
// artists and albums it gives are cleaned of control characters and direction overrides where they are read.
#include "MisbehavingMpd.h"
#include "MusicAwait.h"
#include "MusicTestRig.h"
#include "music/MpdReads.h"
#include "music/MusicPlayer.h"
#include "music/MusicText.h"
#include "music/PlayerWatcher.h"

#include <QTextLayout>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MisbehavingMpd;
using test::MusicTestRig;

QByteArray firstWord(const QByteArray& command) {
    return MisbehavingMpd::firstWord(command);
}

// What a daemon with one song playing and an empty library answers.
void answerWell(const QByteArray& word, MisbehavingMpd::Out& out) {
    if (word == "status")
        out.send("repeat: 0\nrandom: 0\nsingle: 0\nconsume: 0\nstate: play\nsong: 0\nsongid: 1\nelapsed: 1.500\nOK\n");
    else if (word == "currentsong")
        out.send("file: a.flac\nTitle: A\nOK\n");
    else if (word == "stats")
        out.send("artists: 0\nalbums: 0\nsongs: 0\nOK\n");
    else if (word == "idle")
        while (out.pause(1)) {
        }
    else
        out.send("OK\n");
}

// Points the rig at `server` (every test sets this before it makes a rig).
void useServer(const MisbehavingMpd& server) {
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(server.port()));
}

// Far more than any bound lets through, far less than what an unbounded read takes in before the test gives up.
constexpr qint64 boundedBytes = 64 * 1024 * 1024;

void holdOn(MisbehavingMpd::Out& out) {
    while (out.pause(1)) {
    }
}

TEST(MisbehavingPlayer, ABadAnswerFailsItsCallWithinItsDeadlineCountsAndLetsTheCallsBehindItGoOn) {
    using Done = std::function<void(bool gaveDefault)>;
    struct Case {
        const char* what;
        QByteArray command;
        std::function<void(MisbehavingMpd::Out&)> answer;
        MusicIPC::Lane lane;
        std::function<void(MusicTestRig&, Done)> call;
        // When the call's default is due, on the rig's clock; 0: a bound ends it before any deadline.
        double deadline;
    };
    const Song pictured{QStringLiteral("A"), {}, {}, QStringLiteral("a.flac")};
    const auto artwork = [pictured](MusicTestRig& rig, Done done) {
        rig.bridge->getAlbumArtwork(pictured, std::nullopt, rig.model.get(),
                                    [done](QImage image) { done(image.isNull()); });
    };
    const Case cases[] = {
        {"a picture of a hundred terabytes", "readpicture",
         [](MisbehavingMpd::Out& out) {
             if (out.send("size: 5000\nbinary: 100000000000000\n"))
                 holdOn(out);
         },
         MusicIPC::Lane::library, artwork, 0},
        {"a chunk longer than was asked for", "readpicture",
         [](MisbehavingMpd::Out& out) {
             if (out.send("size: 5000000\nbinary: 2000000\n") && out.send(QByteArray(2'000'000, 'x')))
                 out.send("\nOK\n");
         },
         MusicIPC::Lane::library, artwork, 0},
        {"a listing that never ends", "listplaylistinfo",
         [](MisbehavingMpd::Out& out) {
             const QByteArray songs = QByteArray("file: s.flac\nTitle: Song\n").repeated(512);
             while (out.send(songs)) {
             }
         },
         MusicIPC::Lane::library,
         [](MusicTestRig& rig, Done done) {
             rig.bridge->getSongs(Playlist{QStringLiteral("P"), {}}, SortBy::playlist, rig.model.get(),
                                  [done](QList<Song> songs) { done(songs.isEmpty()); });
         },
         0},
        {"a listing that trickles, a line a second", "listplaylists",
         [](MisbehavingMpd::Out& out) {
             while (out.send("playlist: P\n") && out.pause(1)) {
             }
         },
         MusicIPC::Lane::library,
         [](MusicTestRig& rig, Done done) {
             rig.bridge->getPlaylists(rig.model.get(),
                                      [done](QList<Playlist> playlists) { done(playlists.isEmpty()); });
         },
         AMBridge::playlistsTimeout},
        {"a current song that never ends", "currentsong",
         [](MisbehavingMpd::Out& out) {
             const QByteArray titles = QByteArray("Title: A\n").repeated(512);
             if (out.send("file: a.flac\n"))
                 while (out.send(titles)) {
                 }
         },
         MusicIPC::Lane::player,
         [](MusicTestRig& rig, Done done) {
             rig.model->musicPlayer().getCurrentTrack(rig.model.get(),
                                                      [done](NowPlayingRead read) { done(!read.track); });
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MisbehavingMpd server([&c](const QByteArray& command, MisbehavingMpd::Out& out) {
            const QByteArray word = firstWord(command);
            if (word == c.command)
                c.answer(out);
            else
                answerWell(word, out);
        });
        useServer(server);
        platform::ManualScheduler clock;
        MusicTestRig rig({&clock, {}, 2});
        MusicIPCGuard& guard = rig.ipc->guard();

        std::optional<bool> gaveDefault;
        long long timeoutsThen = -1;
        c.call(rig, [&](bool isDefault) {
            gaveDefault = isDefault;
            timeoutsThen = guard.consecutiveTimeouts();
        });
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return !server.seenWith(c.command).empty(); }, 10000));
        // A second later a call on the same lane queues behind it: it must be answered, within its own deadline.
        clock.advance(1);
        std::optional<bool> laterAnswered;
        if (c.lane == MusicIPC::Lane::library)
            rig.bridge->isLibraryEmpty(rig.model.get(), [&](bool empty) { laterAnswered = empty; });
        else
            rig.model->musicPlayer().getCurrentPlayerPosition(
                rig.model.get(), [&](double position) { laterAnswered = position == 1.5; });
        if (c.deadline > 0)
            clock.advance(c.deadline - 1);
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return gaveDefault.has_value(); }, 10000)) << "no completion";
        EXPECT_TRUE(*gaveDefault);
        EXPECT_EQ(timeoutsThen, 1) << "it counts toward the breaker";
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return laterAnswered.has_value(); }, 10000)) << "the lane is stuck";
        EXPECT_TRUE(*laterAnswered) << "the call behind it got its default instead of the answer";
        EXPECT_FALSE(guard.isOpen());

        // The connection that got the bad answer was dropped before it took in more than its bound.
        ASSERT_TRUE(MusicTestRig::waitFor(
            [&] {
                const std::vector<MisbehavingMpd::Seen> bad = server.seenWith(c.command);
                return !bad.empty() &&
                       std::all_of(bad.begin(), bad.end(), [](const auto& s) { return s.clientHungUp; });
            },
            10000))
            << "still reading";
        for (const MisbehavingMpd::Seen& s : server.seenWith(c.command))
            EXPECT_LT(s.sent, boundedBytes);
    }
}

// A call's deadline ends its job too: running, the job's connection is dropped then, not when the lane's own (here
// far later) time for it runs out; still queued, it is never sent.
TEST(MisbehavingPlayer, ACallPastItsDeadlineLetsGoOfItsLane) {
    MisbehavingMpd server([](const QByteArray& command, MisbehavingMpd::Out& out) {
        const QByteArray word = firstWord(command);
        if (word == "listplaylists")
            holdOn(out);
        else
            answerWell(word, out);
    });
    useServer(server);
    platform::ManualScheduler clock;
    MusicTestRig rig({&clock, {}, 2});
    MusicIPC& ipc = *rig.ipc;
    // Not told to the breaker, which two time-outs would open.
    const auto call = [&](double timeout, std::function<int(MpdConnection*)> work, std::optional<int>& result) {
        ipc.call<int>(MusicIPC::Lane::library, MusicIPC::Reports::nothing, timeout, -1, std::move(work),
                      rig.model.get(), [&result](int value) { result = value; });
    };
    std::optional<int> hung;
    call(
        600,
        [](MpdConnection* connection) {
            if (connection)
                readPlaylistNames(*connection);
            return 1;
        },
        hung);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return !server.seenWith("listplaylists").empty(); }, 10000));
    std::optional<int> queued;
    std::atomic<bool> queuedSent = false;
    call(
        10,
        [&](MpdConnection*) {
            queuedSent = true;
            return 1;
        },
        queued);
    clock.advance(10);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return queued.has_value(); }, 10000));
    EXPECT_EQ(*queued, -1);
    clock.advance(590);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return hung.has_value(); }, 10000));
    EXPECT_EQ(*hung, -1);

    std::optional<bool> empty;
    rig.bridge->isLibraryEmpty(rig.model.get(), [&](bool isEmpty) { empty = isEmpty; });
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return empty.has_value(); }, 10000)) << "the lane is still held";
    EXPECT_TRUE(*empty);
    EXPECT_FALSE(queuedSent);
}

TEST(MisbehavingPlayer, TheWatcherLetsGoOfACurrentSongThatNeverEndsOrTricklesAndTriesAgain) {
    struct Case {
        const char* what;
        std::function<void(MisbehavingMpd::Out&)> answer;
    };
    const Case cases[] = {
        {"never ends",
         [](MisbehavingMpd::Out& out) {
             const QByteArray titles = QByteArray("Title: A\n").repeated(512);
             if (out.send("file: a.flac\n"))
                 while (out.send(titles)) {
                 }
         }},
        // Its bounds would take hours to reach: the read's time ends it.
        {"trickles",
         [](MisbehavingMpd::Out& out) {
             if (out.send("file: a.flac\n"))
                 while (out.send("Title: A\n") && out.pause(0.2)) {
                 }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MisbehavingMpd server([&c](const QByteArray& command, MisbehavingMpd::Out& out) {
            const QByteArray word = firstWord(command);
            if (word == "currentsong")
                c.answer(out);
            else
                answerWell(word, out);
        });
        useServer(server);
        MusicTestRig rig;
        QObject receiver;
        int records = 0;
        PlayerWatcher watcher(*rig.ipc, &receiver, [&](const QVariantMap&) { ++records; });
        // Dropped, then asked again on a new connection after its pause.
        ASSERT_TRUE(MusicTestRig::waitFor(
            [&] {
                const std::vector<MisbehavingMpd::Seen> asked = server.seenWith("currentsong");
                return asked.size() >= 2 && asked.front().clientHungUp;
            },
            15000));
        EXPECT_GE(watcher.consecutiveFailures(), 1);
        EXPECT_EQ(records, 0);
        EXPECT_LT(server.seenWith("currentsong").front().sent, boundedBytes);
    }
}

TEST(MisbehavingPlayer, TitlesArtistsAndAlbumsComeWithoutControlsOrDirectionOverrides) {
    struct Case {
        const char* what;
        QString tag;
        QString cleaned;
    };
    const Case cases[] = {
        {"an override turning a name around, a terminal escape, a carriage return, a bell, a backspace",
         QStringLiteral(u"Safe \u202E3pm.exe\u001B[2J\r\u0007\u0008 END"), QStringLiteral("Safe 3pm.exe[2J END")},
        {"a tab", QStringLiteral("Tab\tStop"), QStringLiteral("Tab Stop")},
        {"C1 controls and DEL", QStringLiteral(u"A\u0085B\u009BC\u007FD"), QStringLiteral("ABCD")},
        {"every embedding and override", QStringLiteral(u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee"),
         QStringLiteral("abcde")},
        {"the marks and isolates a right-to-left title uses",
         QStringLiteral(u"\u05E9\u05D9\u05E8\u200F (\u2067\u05D7\u05D9\u2069) \u200E\u061C\u0627"),
         QStringLiteral(u"\u05E9\u05D9\u05E8\u200F (\u2067\u05D7\u05D9\u2069) \u200E\u061C\u0627")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray tag = c.tag.toUtf8();
        MisbehavingMpd server([&tag](const QByteArray& command, MisbehavingMpd::Out& out) {
            if (firstWord(command) == "currentsong")
                out.send("file: a.flac\nTitle: " + tag + "\nArtist: " + tag + "\nAlbum: " + tag + "\nOK\n");
            else
                answerWell(firstWord(command), out);
        });
        useServer(server);
        MusicTestRig rig;
        notch::NotchModel& model = *rig.model;
        model.updateNowPlaying(std::nullopt);
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingArtist() != QString(); }, 10000));
        EXPECT_EQ(model.nowPlayingName(), c.cleaned);
        EXPECT_EQ(model.nowPlayingArtist(), c.cleaned);
        EXPECT_EQ(model.nowPlayingAlbum(), c.cleaned);
    }
}

TEST(MisbehavingPlayer, AnUntaggedSongIsNamedAfterItsFileCleanedTheSameWay) {
    MisbehavingMpd server([](const QByteArray& command, MisbehavingMpd::Out& out) {
        if (firstWord(command) == "listplaylistinfo")
            out.send(QStringLiteral(u"file: dir/Bad\u202Egalf.\u001Bflac\nOK\n").toUtf8());
        else
            answerWell(firstWord(command), out);
    });
    useServer(server);
    MusicTestRig rig;
    const std::optional<QList<Song>> songs = test::awaitResult<QList<Song>>([&](auto done) {
        rig.bridge->getSongs(Playlist{QStringLiteral("P"), {}}, SortBy::playlist, rig.model.get(), done);
    });
    ASSERT_TRUE(songs && songs->size() == 1);
    EXPECT_EQ(songs->first().name, QStringLiteral("Badgalf.flac"));
    // The file itself is the daemon's name for it, and goes back as it came.
    EXPECT_EQ(songs->first().uri, QStringLiteral(u"dir/Bad\u202Egalf.\u001Bflac"));
}

TEST(MisbehavingPlayer, ATitleIsDrawnAsARunOfItsOwnThatNothingAfterItJoins) {
    // A number drawn after a right-to-left title would join it and be drawn on its left, unless the title is a
    // run of its own, even one with a stray end of an isolate in it.
    const QString hebrew = QStringLiteral(u"\u05E9\u05DC\u05D5\u05DD");
    for (const QString& title : {hebrew, QString(QChar(0x2069) + hebrew)}) {
        SCOPED_TRACE(title.toStdString());
        const QString run = isolatedRun(title);
        const QString text = run + QStringLiteral(" 42");
        QTextLayout layout(text, QFont());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        ASSERT_TRUE(line.isValid());
        double titleRight = 0;
        for (int i = 0; i <= int(run.size()); ++i)
            titleRight = std::max(titleRight, line.cursorToX(i));
        EXPECT_GE(line.cursorToX(int(text.indexOf(QLatin1Char('4')))), titleRight - 0.5);
    }
}

} // namespace
} // namespace orvanta::music
