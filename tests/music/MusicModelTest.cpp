// The music page's own state: the filter, the automatic scroll to the playing song, the search overlay and what
// its hot key does.
#include "MusicAwait.h"
#include "music/MusicModel.h"

#include "MusicTestRig.h"
#include "overlay/GlobalHotkey.h"

#include <QThread>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MusicTestRig;
using test::names;

Song song(const QString& name, std::optional<QString> artist = {}, std::optional<QString> album = {}) {
    return {name, artist, album, name + QStringLiteral(".wav")};
}

TEST(MusicModel, FilterMatchesNameThenArtistThenAlbumInAnyCaseWithoutTrimming) {
    const QList<Song> songs{song(QStringLiteral("Blue"), QStringLiteral("The Band"), QStringLiteral("Colours")),
                            song(QStringLiteral("Red"), QStringLiteral("the band")),
                            song(QStringLiteral("Green")),
                            song(QStringLiteral("Café"), std::nullopt, QStringLiteral("Paris")),
                            song(QStringLiteral("Band Aid"))};
    struct Case {
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("BAND"), {"Blue", "Red", "Band Aid"}}, // artist in another case; a name match
        {QStringLiteral("colour"), {"Blue"}},                  // album
        {QStringLiteral("green"), {"Green"}},                  // no artist nor album: the name alone
        {QStringLiteral("cafe"), {}},                          // no folding of accents
        {QStringLiteral("CAFÉ"), {"Café"}},
        {QStringLiteral(" band"), {"Blue", "Red"}},            // leading blank takes part
        {QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(names(MusicModel::filter(songs, c.text)), c.expected);
    }
}

class MusicModelTest : public ::testing::Test {
  protected:
    platform::ManualScheduler clock;
    test::MusicTestRig rig{{&clock, {}, 2}};
    notch::NotchModel& model = *rig.model;
    MusicModel music{&model};
    QStringList scrolled;
    MusicModel::ScrollProxy proxy = [this](const QString& id) { scrolled << id; };

    void openPlaylist(const QString& name, const QList<Song>& songs) {
        model.setCurrentPlaylist(Playlist{name, {}});
        model.setSongs(songs);
    }
};

TEST_F(MusicModelTest, FilteredSongsFollowTheListAndTheFilterText) {
    EXPECT_FALSE(music.filteredSongs());
    music.setFilterSearchText(QStringLiteral("x"));
    EXPECT_FALSE(music.filteredSongs());
    music.setFilterSearchText({});
    openPlaylist(QStringLiteral("P"), {song(QStringLiteral("ab")), song(QStringLiteral("cd"))});
    EXPECT_EQ(music.filteredSongs(), model.songs());
    music.setFilterSearchText(QStringLiteral("C"));
    EXPECT_EQ(names(*music.filteredSongs()), QStringList{"cd"});
}

// A list searched off the main thread, long enough that a search takes a while there: the fixture's five songs
// again and again.
QList<Song> longList(const QList<Song>& songs) {
    QList<Song> out;
    while (out.size() < 20 * MusicModel::searchOnWorkerFrom)
        for (const Song& s : songs)
            out.append({s.name + QString::number(out.size()), s.artist, s.album, s.uri});
    return out;
}

TEST_F(MusicModelTest, ALongListIsSearchedOffTheMainThreadTheNewestTextWinningWithTheSameResults) {
    const QList<Song> songs = longList({song(QStringLiteral("Blue"), QStringLiteral("The Band"), QStringLiteral("Colours")),
                                        song(QStringLiteral("Red"), QStringLiteral("the band")),
                                        song(QStringLiteral("Green")),
                                        song(QStringLiteral("Café"), std::nullopt, QStringLiteral("Paris")),
                                        song(QStringLiteral("Band Aid"))});
    openPlaylist(QStringLiteral("P"), songs);
    ASSERT_EQ(music.filteredSongs(), songs);
    QList<std::pair<QString, QList<Song>>> results; // the filter text when a result came, and the result
    QObject::connect(&music, &MusicModel::filteredSongsChanged, &music,
                     [&] { results.append({music.filterSearchText(), music.filteredSongs().value_or(QList<Song>())}); });
    const auto settled = [&](const QString& text) {
        return MusicTestRig::waitFor([&] { return !results.isEmpty() && results.last().first == text; });
    };

    // The same results as the plain filter, text after text.
    for (const QString& text : {QStringLiteral("BAND"), QStringLiteral("colour"), QStringLiteral("cafe"),
                               QStringLiteral("CAFÉ"), QStringLiteral(" band"), QStringLiteral("1")}) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<QList<Song>> before = music.filteredSongs();
        music.setFilterSearchText(text);
        EXPECT_EQ(music.filteredSongs(), before) << "searched on the main thread";
        ASSERT_TRUE(settled(text));
        EXPECT_EQ(names(results.last().second), names(MusicModel::filter(songs, text)));
    }

    // Typed fast, each text superseding the last, the first one's search under way: every result that comes is
    // the one for the text of its time, and the last is the newest text's. Cleared, the whole list is there at once.
    results.clear();
    music.setFilterSearchText(QStringLiteral("b"));
    QThread::msleep(5);
    music.setFilterSearchText(QStringLiteral("ba"));
    music.setFilterSearchText(QString());
    EXPECT_EQ(music.filteredSongs(), songs);
    music.setFilterSearchText(QStringLiteral("gree"));
    ASSERT_TRUE(settled(QStringLiteral("gree")));
    QTest::qWait(100);
    EXPECT_EQ(results.last().first, QStringLiteral("gree"));
    for (const auto& [text, result] : results) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(names(result), names(MusicModel::filter(songs, text)));
    }

    // The list changes under a search (another order): the result is the new list's.
    QList<Song> reversed = songs;
    std::reverse(reversed.begin(), reversed.end());
    music.setFilterSearchText(QStringLiteral("red"));
    model.setSongs(reversed);
    ASSERT_TRUE(MusicTestRig::waitFor(
        [&] { return music.filteredSongs() == MusicModel::filter(reversed, QStringLiteral("red")); }));
    QTest::qWait(100);
    EXPECT_EQ(music.filteredSongs(), MusicModel::filter(reversed, QStringLiteral("red")));
}

TEST_F(MusicModelTest, InitialScrollOncePerPlaylistThenFollowTheTrack) {
    const QList<Song> songs{song(QStringLiteral("One")), song(QStringLiteral("Two")), song(QStringLiteral("Two")),
                            song(QStringLiteral("Three"))};
    model.setNowPlayingName(QStringLiteral("Two"));
    // Nothing to scroll to yet: the bookkeeping stays, so a later call tries again.
    music.initialScrollIfNeeded(proxy);
    EXPECT_FALSE(music.didInitialScrollForPlaylist());
    openPlaylist(QStringLiteral("P"), songs);
    music.initialScrollIfNeeded(proxy);
    EXPECT_TRUE(scrolled.isEmpty()); // 0.05 s later
    clock.advance(0.05);
    EXPECT_EQ(scrolled, QStringList{"Two"});
    EXPECT_EQ(music.didInitialScrollForPlaylist(), QStringLiteral("P"));
    // Reloading or reordering the same playlist does not scroll again.
    music.initialScrollIfNeeded(proxy);
    clock.advance(1);
    EXPECT_EQ(scrolled.size(), 1);

    // The track moves on within the list: followed; the same song again, "No Music" or a stranger: not.
    model.setNowPlayingName(QStringLiteral("Three"));
    music.scrollToCurrentSong(proxy);
    music.scrollToCurrentSong(proxy);
    model.setNowPlayingName(QStringLiteral("No Music"));
    music.scrollToCurrentSong(proxy);
    model.setNowPlayingName(QStringLiteral("Elsewhere"));
    music.scrollToCurrentSong(proxy);
    EXPECT_EQ(scrolled, (QStringList{"Two", "Three"}));
    EXPECT_EQ(music.lastAutoScrolledSongID(), QStringLiteral("Three"));

    // A song hidden by the filter is still the target (the list then finds no row for it).
    music.setFilterSearchText(QStringLiteral("One"));
    model.setNowPlayingName(QStringLiteral("Two"));
    music.scrollToCurrentSong(proxy);
    EXPECT_EQ(scrolled.last(), QStringLiteral("Two"));
}

TEST_F(MusicModelTest, SearchShowsHidesAndTheHotKeyToggles) {
    music.setSearchText(QStringLiteral("abc"));
    music.showSearch();
    EXPECT_TRUE(music.isSearching());
    EXPECT_TRUE(music.isSearchTextFieldFocused());
    music.hideSearch();
    EXPECT_FALSE(music.isSearching());
    EXPECT_TRUE(music.searchText().isEmpty());
    EXPECT_FALSE(music.isSearchTextFieldFocused());

    testing::internal::CaptureStdout();
    EXPECT_EQ(MusicModel::searchHotkeyAction(&music), 0);
    EXPECT_TRUE(music.isSearching());
    MusicModel::searchHotkeyAction(&music);
    EXPECT_FALSE(music.isSearching());
    // Its model gone, the key only writes its line.
    EXPECT_EQ(MusicModel::searchHotkeyAction(nullptr), 0);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()),
              QStringLiteral("Search hotkey triggered\nSearch hotkey triggered\nSearch hotkey triggered\n"));
    ASSERT_TRUE(music.searchHotkey());
    EXPECT_FALSE(music.searchHotkey()->isRegistered());
}

} // namespace
} // namespace orvanta::music
