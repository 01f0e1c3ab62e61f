// The library bridge and the player commands against a real daemon: playlists, the four song orders, playing a
// song of a playlist, artwork and covers, transport, repeat and the favourite mark.
#include "MusicAwait.h"
#include "MusicTestRig.h"
#include "ThrottledProxy.h"
#include "music/AMBridge.h"
#include "music/MusicPlayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvanta::music {
namespace {

using test::names;

using test::awaitResult;
using test::MpdServer;

// GoogleTest builds a new object of this class for each test, so a queue, a stored playlist or a
// recorded time-out left by one test is not seen by the next. The helpers turn calls that answer
// through a callback into plain return values, and read the daemon's own state through `mpc`, past
// the code under test.
class MpdBridgeTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test's body from running. The server and the rig are members,
    // so both are already built when this asks.
    void SetUp() override { ASSERT_TRUE(server.isReady()) << server.error().toStdString(); }

    // With no result to hand over, this gives an empty list, which looks the same as a daemon
    // without playlists. Tests that need a real answer therefore check for names or for a list
    // that is not empty.
    QList<Playlist> playlists() {
        return awaitResult<QList<Playlist>>(
                   [&](auto done) { rig.bridge->getPlaylists(rig.model.get(), done); })
            .value_or(QList<Playlist>());
    }
    // The playlist is given by its name alone, with no artwork: the name is all that a read of its
    // songs has to go by.
    QList<Song> songs(const QString& playlist, SortBy sortBy) {
        return awaitResult<QList<Song>>([&](auto done) {
                   rig.bridge->getSongs(Playlist{playlist, {}}, sortBy, rig.model.get(), done);
               })
            .value_or(QList<Song>());
    }
    // A stored playlist written straight into the daemon's folder (it reads them when asked).
    void writePlaylist(const QString& name, const QStringList& entries) {
        // The playlists folder lies beside the music directory, not in it: with music in
        // `x/music`, the playlist "Sorting" would be `x/playlists/Sorting.m3u`. The name becomes a
        // file name as it is, so it must not hold a slash.
        QFile file(QFileInfo(server.musicDirectory())
                       .dir()
                       .filePath(QStringLiteral("playlists/") + name + QStringLiteral(".m3u")));
        // ASSERT returns from this helper only, not from the test that called it. The file is
        // flushed and closed when `file` goes out of scope, so its entries are there for the
        // daemon once the helper returns.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entries.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    std::string current() {
        return server.mpc({QStringLiteral("current"), QStringLiteral("-f"), QStringLiteral("%title%")})
            .trimmed()
            .toStdString();
    }
    std::string queue() { return server.mpc({QStringLiteral("playlist")}).toStdString(); }
    // `mpc status` after a command had time to land.
    QString statusWhen(const QString& fragment) {
        // Kept outside the lambda so that the last text read is returned even when the fragment
        // never showed up. Running out of time is no failure here: the caller must check what it
        // gets.
        QString status;
        test::MusicTestRig::waitFor([&] {
            status = server.mpc({QStringLiteral("status")});
            return status.contains(fragment);
        }, 5000);
        return status;
    }

    // The server is declared before the rig, and the order matters: members are destroyed in
    // reverse, so the rig and whatever it has connected go first, while the daemon is still there.
    MpdServer server;
    test::MusicTestRig rig;
};

// The name left out has to match as a whole: "Orvanta Queue" is dropped, while "Orvanta Queue 2",
// which only begins with it, is a playlist of the user's and stays.
TEST_F(MpdBridgeTest, PlaylistsLeaveOutTheQueuePlaylistOnly) {
    // An answer is a success: it clears the time-out before it.
    rig.ipc->guard().recordTimeout();
    QStringList listed;
    for (const Playlist& p : playlists())
        listed << p.name;
    EXPECT_FALSE(listed.contains(QStringLiteral("Orvanta Queue")));
    // Beside the near miss, these are names that need escaping in a command line: a quote would
    // end the argument early, and a backslash at the end would swallow the closing quote.
    for (const char* name : {"Orvanta Queue 2", "My \"Mix\"", "tail\\", "Sorting", "Covers"})
        EXPECT_TRUE(listed.contains(QString::fromUtf8(name))) << name;
    EXPECT_EQ(rig.ipc->guard().consecutiveTimeouts(), 0);
}

TEST_F(MpdBridgeTest, SongsInFourOrdersWithNamesAsArguments) {
    struct Case {
        SortBy sortBy;
        QStringList expected;
    };
    // Sorting holds Beta (ALPHA), Gamma (no artist), Alpha (alpha), untagged.wav, in that order.
    const Case cases[] = {
        {SortBy::playlist, {"Beta Song", "Gamma", "Alpha Song", "untagged.wav"}},
        {SortBy::name, {"Alpha Song", "Beta Song", "Gamma", "untagged.wav"}},
        {SortBy::artist, {"Gamma", "untagged.wav", "Beta Song", "Alpha Song"}},
        {SortBy::album, {"untagged.wav", "Gamma", "Beta Song", "Alpha Song"}},
    };
    // By artist, songs without one lead and keep their playlist order, so Gamma stands before
    // untagged.wav. Beta (ALPHA) and Alpha (alpha) follow, again as in the playlist. By name, an
    // untagged song sorts under its file name.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sortBy));
        EXPECT_EQ(names(songs(QStringLiteral("Sorting"), c.sortBy)), c.expected);
    }
    // The checks below index up to 4, hence the fatal check of the size first. A tag the daemon
    // does not give must read as nullopt, not as an empty string.
    const QList<Song> mix = songs(QStringLiteral("My \"Mix\""), SortBy::playlist);
    ASSERT_EQ(mix.size(), 6);
    EXPECT_EQ(mix[0].artist, QStringLiteral("alpha"));
    EXPECT_EQ(mix[2].artist, std::nullopt);
    EXPECT_EQ(mix[3].album, std::nullopt);
    EXPECT_EQ(mix[4].name, MpdServer::specialTitleText());
    EXPECT_EQ(mix[0].uri, MpdServer::alpha);
    // The parentheses around the list are needed: without them the preprocessor would split the
    // macro's arguments at the comma inside the braces.
    EXPECT_EQ(names(songs(QStringLiteral("tail\\"), SortBy::playlist)), (QStringList{"Gamma", "Alpha Song"}));
    EXPECT_TRUE(songs(QStringLiteral("No Such List"), SortBy::name).isEmpty());
}

TEST_F(MpdBridgeTest, PlayingASongOfAPlaylistKeepsTheUsersPlaylists) {
    const Playlist sorting{QStringLiteral("Sorting"), {}};
    const QList<Song> list = songs(sorting.name, SortBy::playlist);
    // Guards `list[2]` below, which in playlist order is Alpha Song, the third of Beta, Gamma,
    // Alpha and untagged.wav. Picking one from the middle shows that play starts at the song asked
    // for, not at the top.
    ASSERT_EQ(list.size(), 4);
    // The result is an optional, so comparing it with true fails both for a play that was refused
    // and for one that was never answered. The comparisons with false elsewhere likewise do not
    // pass on a missing answer.
    EXPECT_EQ(awaitResult<bool>([&](auto done) { rig.bridge->play(list[2], sorting, rig.model.get(), done); }), true);
    EXPECT_EQ(server.mpc({QStringLiteral("current"), QStringLiteral("-f"), QStringLiteral("%title%")}).trimmed(),
              QStringLiteral("Alpha Song"));
    // All four songs are queued, not just the one clicked, so playback can go on through the
    // playlist. Empty parts are skipped because the output ends with a line break.
    EXPECT_EQ(server.mpc({QStringLiteral("playlist")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 4);

    // The failed play reports on standard output. The capture spans that one call and ends at
    // GetCapturedStdout, before the next `mpc` commands.
    testing::internal::CaptureStdout();
    const Song stranger{QStringLiteral("Nope"), {}, {}, {}};
    EXPECT_EQ(awaitResult<bool>([&](auto done) { rig.bridge->play(stranger, sorting, rig.model.get(), done); }), false);
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(out.startsWith(QStringLiteral("Error playing song 'Nope' from playlist 'Sorting': "))) << out.toStdString();
    // The queue was left alone, and no playlist was deleted.
    EXPECT_EQ(server.mpc({QStringLiteral("current"), QStringLiteral("-f"), QStringLiteral("%title%")}).trimmed(),
              QStringLiteral("Alpha Song"));
    const QString stored = server.mpc({QStringLiteral("lsplaylists")});
    // The line break is part of what is searched for: "Orvanta Queue" alone would also be found
    // inside "Orvanta Queue 2", and a deleted playlist would go unnoticed.
    EXPECT_TRUE(stored.contains(QStringLiteral("Orvanta Queue\n")));
    EXPECT_TRUE(stored.contains(QStringLiteral("Orvanta Queue 2\n")));
    // Names with quotes and backslashes play too.
    const Playlist tail{QStringLiteral("tail\\"), {}};
    // The song carries a title and no file, so it has to be found by its name among the playlist's
    // entries.
    EXPECT_EQ(awaitResult<bool>([&](auto done) { rig.bridge->play(Song{QStringLiteral("Gamma")}, tail, rig.model.get(), done); }),
              true);
}

TEST_F(MpdBridgeTest, EntriesThePlayerCannotFindAreListedUnavailableAndTheClickedSongPlays) {
    // Loading a playlist leaves out the entries the daemon cannot find: the queue has no place for them.
    writePlaylist(QStringLiteral("Missing First"), {QStringLiteral("gone.wav"), MpdServer::alpha, MpdServer::beta});
    writePlaylist(QStringLiteral("Missing Between"),
                  {MpdServer::gamma, QStringLiteral("gone.wav"), QStringLiteral("also/gone.wav"), MpdServer::alpha});
    // The listing keeps the missing entry, named after its file and marked unavailable, so it has
    // three rows where the loaded queue has two songs.
    const QList<Song> first = songs(QStringLiteral("Missing First"), SortBy::playlist);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0].name, QStringLiteral("gone.wav"));
    EXPECT_FALSE(first[0].available);
    EXPECT_TRUE(first[1].available);
    EXPECT_TRUE(first[2].available);
    struct Case {
        QString playlist, song;
    };
    // In each playlist a song's row and its place in the queue can differ. In "Missing First",
    // Alpha Song is row 1 but queue place 0; in "Missing Between" it is row 3 but queue place 1.
    // Playing by row would start the wrong song or none. Gamma, at 0 in both, is the case without
    // a shift.
    const Case cases[] = {
        {QStringLiteral("Missing First"), QStringLiteral("Alpha Song")},
        {QStringLiteral("Missing First"), QStringLiteral("Beta Song")},
        {QStringLiteral("Missing Between"), QStringLiteral("Alpha Song")},
        {QStringLiteral("Missing Between"), QStringLiteral("Gamma")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.playlist + QLatin1Char('/') + c.song).toStdString());
        EXPECT_EQ(awaitResult<bool>([&](auto done) {
                      rig.bridge->play(Song{c.song}, Playlist{c.playlist, {}}, rig.model.get(), done);
                  }),
                  true);
        EXPECT_EQ(current(), c.song.toStdString());
    }
    // The last playlist played has four entries, two of them missing, which leaves two. It also
    // shows that each play replaces the queue: four plays that added to it would have left eight.
    EXPECT_EQ(server.mpc({QStringLiteral("playlist")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
}

TEST_F(MpdBridgeTest, PlaylistNamesGoBackByteForByteEvenWhenTheyAreNotUtf8) {
    // A stored playlist's name is a file name: any bytes but a slash and a line break, and the daemon lists them
    // as they are, valid UTF-8 or not. Each is listed, read and played under the name it was listed as.
    const QByteArray stored[] = {
        "bytes-\xff-not-utf8",
        "bytes-\xc3(-a-broken-pair",
        "bytes-\xed\xa0\x80-an-encoded-surrogate",
        "bytes-\xc0\xaf-overlong",
        "bytes-cut-short-\xe2\x80",
        "bytes-Road\xe2\x80\xaegnirts\x07\x1b\xc2\x85",
        "bytes-\xf0\x9f\x8e\xb5-\xf4\x90\x80\x80",
        "\xef\xbb\xbf" "bytes-after-a-byte-order-mark",
    };
    // The path is kept as bytes from here on, and each name is appended to it undecoded. Decoding
    // an invalid sequence such as `\xff` into a QString would put a replacement character in its
    // place, and the file would get another name.
    const QByteArray folder =
        QFile::encodeName(QFileInfo(server.musicDirectory()).dir().filePath(QStringLiteral("playlists")));
    // Written and removed by their bytes: a QString path would not keep them (nor could the folder's removal).
    struct Removed {
        std::vector<QByteArray> paths;
        // A destructor does the removal so that it also happens when one of the ASSERTs below
        // returns from the test early.
        ~Removed() {
            for (const QByteArray& path : paths)
                ::unlink(path.constData());
        }
    } written;
    for (const QByteArray& name : stored) {
        const QByteArray path = folder + '/' + name + ".m3u";
        // Noted before the file is opened, so that a file just created is removed even if a later
        // check ends the test. Unlinking a path that was never created merely fails.
        written.paths.push_back(path);
        const QByteArray entry = MpdServer::alpha.toUtf8() + '\n';
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.toStdString();
        EXPECT_EQ(::write(fd, entry.constData(), size_t(entry.size())), ssize_t(entry.size()));
        ::close(fd);
    }
    // The plain ASCII "bytes-" is in every stored name and comes through whatever becomes of the
    // odd bytes around it, so it picks out these playlists from those the server already had.
    QList<Playlist> listed;
    for (const Playlist& p : playlists())
        if (p.name.contains(QLatin1String("bytes-")))
            listed.append(p);
    // Equal counts mean that no name was left out for being invalid.
    ASSERT_EQ(listed.size(), qsizetype(std::size(stored)));
    // The listed name itself is handed back for reading and playing. Had a byte been lost on the
    // way, the daemon would find no such playlist, and the song list would come back empty.
    for (const Playlist& p : listed) {
        SCOPED_TRACE(p.name.toStdString());
        EXPECT_EQ(names(songs(p.name, SortBy::playlist)), QStringList{QStringLiteral("Alpha Song")});
        EXPECT_EQ(awaitResult<bool>([&](auto done) {
                      rig.bridge->play(Song{QStringLiteral("Alpha Song")}, p, rig.model.get(), done);
                  }),
                  true);
    }
}

TEST_F(MpdBridgeTest, APlayThatCannotBeDoneSaysSoAndKeepsTheQueue) {
    writePlaylist(QStringLiteral("Missing First"), {QStringLiteral("gone.wav"), MpdServer::alpha, MpdServer::beta});
    writePlaylist(QStringLiteral("Missing Last"), {MpdServer::alpha, QStringLiteral("gone.wav")});
    // Gamma is added first and `play` starts at the top, so Gamma is the current song that every
    // refused play below must leave in place.
    server.mpc({QStringLiteral("add"), MpdServer::gamma});
    server.mpc({QStringLiteral("add"), MpdServer::special});
    server.mpc({QStringLiteral("play")});
    // One snapshot serves all the cases, since none of them may change the queue. A play that
    // cleared or loaded before finding out that it cannot be done would show up here.
    const std::string before = queue();
    ASSERT_EQ(QString::fromStdString(before).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    struct Case {
        QString playlist, song;
    };
    // An entry the player cannot find (first or last), and a song the playlist does not hold.
    const Case cases[] = {
        {QStringLiteral("Missing First"), QStringLiteral("gone.wav")},
        {QStringLiteral("Missing Last"), QStringLiteral("gone.wav")},
        {QStringLiteral("Missing Last"), QStringLiteral("Beta Song")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.playlist + QLatin1Char('/') + c.song).toStdString());
        // Captured anew in each round, and only around the play: the message has to name the song
        // of this case.
        testing::internal::CaptureStdout();
        EXPECT_EQ(awaitResult<bool>([&](auto done) {
                      rig.bridge->play(Song{c.song}, Playlist{c.playlist, {}}, rig.model.get(), done);
                  }),
                  false);
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(out.startsWith(QStringLiteral("Error playing song '") + c.song)) << out.toStdString();
        EXPECT_EQ(queue(), before);
        EXPECT_EQ(current(), "Gamma");
    }
}

TEST_F(MpdBridgeTest, ArtworkEmbeddedFromTheFolderAndTooLarge) {
    // The title "x" is a dummy: the file is what the artwork is looked up by. No result becomes a
    // null image, the same as no artwork.
    const auto artwork = [&](const QString& file) {
        return awaitResult<QImage>([&](auto done) {
                   rig.bridge->getAlbumArtwork(Song{QStringLiteral("x"), {}, {}, file}, AMBridge::Thumbnail{{40, 40}, 2},
                                               rig.model.get(), done);
               })
            .value_or(QImage());
    };
    const QImage embedded = artwork(MpdServer::pictured);
    ASSERT_FALSE(embedded.isNull());
    // 40 by 40 points at scale 2 make 80 by 80 pixels, so the pixel at (40, 40) checked next lies
    // in the middle, away from any blending at the edges.
    EXPECT_EQ(embedded.size(), QSize(80, 80));
    EXPECT_EQ(embedded.pixelColor(40, 40), QColor(Qt::red));
    const QImage folder = artwork(MpdServer::inFolder);
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(folder.pixelColor(40, 40), QColor(Qt::green));
    EXPECT_TRUE(artwork(MpdServer::bigCover).isNull());
    EXPECT_TRUE(artwork(MpdServer::gamma).isNull());
    // Known by its title only.
    const QImage byTitle = awaitResult<QImage>([&](auto done) {
                               rig.bridge->getAlbumArtwork(Song{QStringLiteral("Pictured")}, std::nullopt,
                                                           rig.model.get(), done);
                           }).value_or(QImage());
    // No thumbnail size was asked for, so the picture comes in its full 600 by 600 pixels.
    EXPECT_EQ(byTitle.size(), QSize(600, 600));

    // The current track's artwork: 160 points at the backing scale.
    server.mpc({QStringLiteral("add"), MpdServer::pictured});
    server.mpc({QStringLiteral("play")});
    const QImage current = awaitResult<QImage>([&](auto done) {
                               rig.model->musicPlayer().getAlbumArtwork(2, rig.model.get(), done);
                           }).value_or(QImage());
    // 160 points times the scale of 2 are 320 pixels. The image must carry that scale as well, so
    // that its size in points comes out as 320 / 2 = 160.
    EXPECT_EQ(current.size(), QSize(320, 320));
    EXPECT_EQ(current.deviceIndependentSize(), QSizeF(160, 160));
}

TEST_F(MpdBridgeTest, PlaylistCoversAreComposedCachedAndAnsweredWhileRefused) {
    const auto cover = [&](const QString& name) {
        return awaitResult<Playlist>([&](auto done) {
                   rig.bridge->loadPlaylistArtwork(Playlist{name, {}}, {64, 64}, 2, rig.model.get(), done);
               })
            .value_or(Playlist{});
    };
    // Covers: two of its songs have artwork, so two quadrants are filled.
    const Playlist covers = cover(QStringLiteral("Covers"));
    ASSERT_FALSE(covers.artwork.isNull());
    // 64 points at scale 2 give 128 pixels a side.
    EXPECT_EQ(covers.artwork.size(), QSize(128, 128));
    EXPECT_TRUE(rig.bridge->hasCachedCover(QStringLiteral("Covers")));
    // No artwork anywhere: no cover, nothing cached.
    EXPECT_TRUE(cover(QStringLiteral("tail\\")).artwork.isNull());
    EXPECT_FALSE(rig.bridge->hasCachedCover(QStringLiteral("tail\\")));

    // Two time-outs in a row open the breaker, and from then on calls are refused. The check of
    // shouldAllowCall makes sure that what follows really runs in that state.
    rig.ipc->guard().recordTimeout();
    rig.ipc->guard().recordTimeout();
    ASSERT_FALSE(rig.ipc->guard().shouldAllowCall());
    std::optional<Playlist> cached;
    rig.bridge->loadPlaylistArtwork(Playlist{QStringLiteral("Covers"), {}}, {64, 64}, 2, rig.model.get(),
                                    [&](Playlist p) { cached = p; });
    // Checked at once, without waiting: a cached cover has to be delivered before
    // loadPlaylistArtwork returns. The equal cache keys then show that it is the very image
    // composed before, not a second one that looks alike.
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->artwork.cacheKey(), covers.artwork.cacheKey());
}

TEST_F(MpdBridgeTest, TransportRepeatAndFavourite) {
    const MusicPlayer& player = rig.model->musicPlayer();
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("add"), MpdServer::beta});
    player.playPause(); // stopped: plays
    // Waiting for one fragment and checking for another ties the two together: the status that
    // says "[playing]" must also name the first song of the queue.
    EXPECT_TRUE(statusWhen(QStringLiteral("[playing]")).contains(QStringLiteral("Alpha Song")));
    player.playPause();
    EXPECT_TRUE(statusWhen(QStringLiteral("[paused]")).contains(QStringLiteral("[paused]")));
    player.nextTrack();
    EXPECT_TRUE(statusWhen(QStringLiteral("Beta Song")).contains(QStringLiteral("Beta Song")));
    player.previousTrack();
    EXPECT_TRUE(statusWhen(QStringLiteral("Alpha Song")).contains(QStringLiteral("Alpha Song")));

    // Repeat as written and as read back; repeat off with single on reads off.
    const auto readRepeat = [&] {
        return awaitResult<RepeatMode>([&](auto done) { player.getCurrentRepeatMode(rig.model.get(), done); });
    };
    struct Case {
        RepeatMode mode;
        QString repeat, single;
    };
    // Takes the word after the name from the status, so "repeat: on" gives "on". Without a match
    // it gives an empty string, which equals neither "on" nor "off", and the wait goes on.
    const auto flag = [&](const QString& name) {
        const QRegularExpressionMatch match =
            QRegularExpression(name + QStringLiteral(": (\\w+)")).match(server.mpc({QStringLiteral("status")}));
        return match.captured(1);
    };
    // The order makes each step change a flag: from one to all, single goes off; from all to off,
    // repeat goes off. A mode that set only one of the two flags would be caught.
    for (const Case& c : {Case{RepeatMode::one, "on", "on"}, Case{RepeatMode::all, "on", "off"},
                          Case{RepeatMode::off, "off", "off"}}) {
        SCOPED_TRACE(toString(c.mode).toStdString());
        // The mode is captured by value, so the function holds its own copy and does not depend on
        // the loop's `c` if it is called later.
        player.sendRepeatMode([mode = c.mode] { return mode; });
        EXPECT_TRUE(test::MusicTestRig::waitFor(
            [&] { return flag(QStringLiteral("repeat")) == c.repeat && flag(QStringLiteral("single")) == c.single; }, 5000));
        EXPECT_EQ(readRepeat(), c.mode);
    }
    // Repeat is still off from the last case above. Single alone must not be taken for repeating
    // one song.
    server.mpc({QStringLiteral("single"), QStringLiteral("on")});
    EXPECT_EQ(readRepeat(), RepeatMode::off);

    const auto readFavourite = [&] {
        return awaitResult<bool>([&](auto done) { player.getCurrentFavoriteStatus(rig.model.get(), done); });
    };
    EXPECT_EQ(readFavourite(), false);
    bool sent = false;
    // The callback marks the write as done. Reading before it could still see the old value, so
    // each write is waited for, and `sent` is cleared before the second one.
    player.sendFavorite([] { return true; }, rig.model.get(), [&] { sent = true; });
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return sent; }));
    EXPECT_EQ(readFavourite(), true);
    EXPECT_EQ(awaitResult<bool>([&](auto done) { player.readFavorite(rig.model.get(), done); }), true);
    sent = false;
    player.sendFavorite([] { return false; }, rig.model.get(), [&] { sent = true; });
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return sent; }));
    EXPECT_EQ(readFavourite(), false);
}

TEST_F(MpdBridgeTest, ACommandGoesOutWhileArtworkIsStillOnItsWay) {
    // Everything through a slow link; the library's connection is then held with a picture on its way.
    test::ThrottledProxy proxy(server.port(), 4e6);
    // The rig already exists, but it connects only when a call needs it and takes the port then,
    // so its connections from here on go through the proxy.
    qputenv("MPD_PORT", QByteArray::number(proxy.port()));
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("add"), MpdServer::beta});
    server.mpc({QStringLiteral("play")});
    // This call is there to open the library's connection, so that the hold on the next line has
    // one to catch. The player's connection comes later and is not held.
    ASSERT_FALSE(playlists().isEmpty());
    proxy.holdExisting();
    std::optional<QImage> artwork;
    rig.bridge->getAlbumArtwork(Song{QStringLiteral("Pictured"), {}, {}, MpdServer::pictured}, std::nullopt,
                                rig.model.get(), [&](QImage image) { artwork = image; });
    rig.model->musicPlayer().nextTrack();
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return current() == "Beta Song"; }));
    // The picture's data cannot arrive before the release below, so the track could change only
    // because commands do not wait behind the library's work.
    EXPECT_FALSE(artwork) << "the command went out after the picture";
    proxy.release();
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return artwork.has_value(); }));
    EXPECT_EQ(artwork->size(), QSize(600, 600));
}

TEST_F(MpdBridgeTest, AConnectionClosedWhileIdleIsReplacedBeforeTheNextCall) {
    test::ThrottledProxy proxy(server.port(), 1e9);
    qputenv("MPD_PORT", QByteArray::number(proxy.port()));
    ASSERT_FALSE(playlists().isEmpty());
    ASSERT_EQ(proxy.connections(), 1);
    // What the daemon does with a connection that sat idle too long.
    proxy.closeExisting();
    rig.ipc->guard().recordTimeout();
    EXPECT_FALSE(playlists().isEmpty());
    // One connection before and two now: the closed one was replaced once, with no further
    // attempts.
    EXPECT_EQ(proxy.connections(), 2);
    // The time-out recorded above was cleared by a success, so the dead connection did not cost
    // the caller a failed call.
    EXPECT_EQ(rig.ipc->guard().consecutiveTimeouts(), 0) << "the call was answered";
}

TEST(MpdBridgeWithoutStickers, FavouriteIsFalse) {
    // Not a test of the fixture, because this server needs its own options: it runs without
    // stickers, where the favourite mark cannot be kept.
    MpdServer server(MpdServer::Options{.stickers = false});
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    test::MusicTestRig rig;
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    const MusicPlayer& player = rig.model->musicPlayer();
    bool sent = false;
    player.sendFavorite([] { return true; }, rig.model.get(), [&] { sent = true; });
    // The completion must come even though the daemon refuses the write; otherwise a caller
    // waiting for it would hang.
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return sent; }));
    // A refusal by the daemon is an answer all the same: a success for the breaker, not a failure of the lane.
    rig.ipc->guard().recordTimeout();
    EXPECT_EQ(awaitResult<bool>([&](auto done) { player.getCurrentFavoriteStatus(rig.model.get(), done); }), false);
    EXPECT_EQ(rig.ipc->guard().consecutiveTimeouts(), 0);
}

} // namespace
} // namespace orvanta::music
