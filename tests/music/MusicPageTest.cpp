// The music page against a real daemon: appearance loads playlists and covers, the library shows on the music page
// only, a playlist opens with its songs, the search filters, a cell plays its song, the seek slider sends one
// position per drag and a tap on the notification opens the full page. Against a scripted one: a click or a double
// click on a found song plays that song once.
#include "MusicTestRig.h"
#include "SixSongPage.h"
#include "music/LazyGrid.h"
#include "music/MusicLibraryView.h"
#include "music/MusicModel.h"
#include "music/MusicPlayerSection.h"
#include "music/MusicSearchOverlayView.h"
#include "music/MusicViewStyle.h"
#include "music/NotchMusicView.h"
#include "music/SongButtonView.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyleHints>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MpdServer;
using test::MusicTestRig;

class MusicPageTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.isReady()) << server.error().toStdString(); }

    std::unique_ptr<NotchMusicView> showPage(notch::NotchPage page) {
        model.expand(page, true, 60.0, false);
        auto view = std::make_unique<NotchMusicView>(&model);
        view->resize(view->sizeHint());
        view->show();
        return view;
    }
    std::optional<qsizetype> indexOf(const QString& playlist) const {
        if (!model.playlists())
            return std::nullopt;
        for (qsizetype i = 0; i < model.playlists()->size(); ++i)
            if (model.playlists()->at(i).name == playlist)
                return i;
        return std::nullopt;
    }
    bool hasCover(const QString& playlist) const {
        const std::optional<qsizetype> i = indexOf(playlist);
        return i && !model.playlists()->at(*i).artwork.isNull();
    }
    void clickCentre(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // The music page in a window that has the keyboard (so a press moves it as it does for a user), "Sorting" open.
    std::unique_ptr<NotchMusicView> showSortingWithKeyboard() {
        auto page = showPage(notch::NotchPage::music);
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        EXPECT_TRUE(MusicTestRig::waitFor([&] { return page->library() && indexOf(QStringLiteral("Sorting")); }));
        model.setCurrentPlaylist(model.playlists()->at(indexOf(QStringLiteral("Sorting")).value_or(0)));
        return page;
    }
    // Waits until the daemon plays the song of this title.
    bool comesToPlay(const QString& title) const {
        return MusicTestRig::waitFor(
            [&] {
                return server.mpc({QStringLiteral("current"), QStringLiteral("-f"), QStringLiteral("%title%")})
                           .trimmed() == title;
            },
            10000);
    }

    MpdServer server;
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
};

TEST_F(MusicPageTest, AppearanceLoadsPlaylistsThenTheirCoversAndTheLibraryShowsOnTheMusicPageOnly) {
    const auto notification = showPage(notch::NotchPage::nowPlayingNotification);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.playlists().has_value(); }));
    EXPECT_FALSE(notification->library());
    const auto page = showPage(notch::NotchPage::music);
    ASSERT_TRUE(page->library());
    // Every song of Covers is asked (it has four), two of them have artwork; My "Mix" may or may not draw its one
    // picture among the four it asks for; the others have none.
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return hasCover(QStringLiteral("Covers")) && page->coverLoadsInFlight() == 0; }));
    for (const Playlist& playlist : *model.playlists()) {
        if (playlist.name != QStringLiteral("Covers") && playlist.name != QStringLiteral("My \"Mix\"")) {
            EXPECT_TRUE(playlist.artwork.isNull()) << playlist.name.toStdString();
        }
    }
    EXPECT_EQ(page->library()->content(), MusicLibraryView::Content::playlists);
    EXPECT_EQ(page->library()->grid()->count(), int(model.playlists()->size()));

    // Switched off: nothing is loaded and the slider keeps its value.
    model.setPlaylists(std::nullopt);
    model.appSettings()->setEnableAppleMusicIntegration(false);
    model.setNowPlayingPosition(42);
    const auto off = showPage(notch::NotchPage::music);
    QTest::qWait(300);
    EXPECT_FALSE(model.playlists());
    EXPECT_FALSE(off->library());
    EXPECT_EQ(off->musicModel()->userSliderValue(), 0);
}

TEST_F(MusicPageTest, ASecondAppearanceWithAShorterListPutsNoCoverOnAnotherPlaylist) {
    const auto first = showPage(notch::NotchPage::music);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.playlists().has_value(); }));
    // The daemon's list shrinks before the first appearance's covers are all in.
    const QDir playlists(QFileInfo(server.musicDirectory()).dir().filePath(QStringLiteral("playlists")));
    for (const char* name : {"Orvanta Queue 2.m3u", "Sorting.m3u", "tail\\.m3u"})
        QFile::remove(playlists.filePath(QString::fromUtf8(name)));
    const auto second = showPage(notch::NotchPage::music);
    ASSERT_TRUE(MusicTestRig::waitFor([&] {
        return model.playlists() && !indexOf(QStringLiteral("Sorting")) && first->coverLoadsInFlight() == 0 &&
               second->coverLoadsInFlight() == 0 && hasCover(QStringLiteral("Covers"));
    }));
    for (const Playlist& playlist : *model.playlists()) {
        if (playlist.name != QStringLiteral("Covers") && playlist.name != QStringLiteral("My \"Mix\"")) {
            EXPECT_TRUE(playlist.artwork.isNull()) << playlist.name.toStdString();
        }
    }
}

TEST_F(MusicPageTest, ACoverFadesIntoTheCardAlreadyShown) {
    const auto page = showPage(notch::NotchPage::music);
    ASSERT_TRUE(
        MusicTestRig::waitFor([&] { return hasCover(QStringLiteral("Covers")) && page->coverLoadsInFlight() == 0; }));
    const int index = int(*indexOf(QStringLiteral("Covers")));
    const QPointer<PlaylistCardView> card = qobject_cast<PlaylistCardView*>(page->library()->grid()->cell(index));
    ASSERT_TRUE(card);
    // Its own cover has faded in.
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return card->coverOpacity() == 1.0; }));
    // A cover comes for a playlist shown, as the appearance task writes it: into the card already there.
    QImage cover(128, 128, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::yellow);
    std::optional<QList<Playlist>> list = model.playlists();
    (*list)[index].artwork = cover;
    model.setPlaylists(list);
    ASSERT_TRUE(card);
    EXPECT_EQ(page->library()->grid()->cell(index), card.data()) << "the card was built anew instead";
    EXPECT_EQ(card->playlist().artwork.cacheKey(), cover.cacheKey());
    EXPECT_EQ(card->coverOpacity(), 0.0);
    QList<double> seen;
    ASSERT_TRUE(MusicTestRig::waitFor([&] {
        seen.append(card->coverOpacity());
        return seen.last() == 1.0;
    }));
    EXPECT_TRUE(std::is_sorted(seen.cbegin(), seen.cend()));
}

TEST_F(MusicPageTest, OpeningAPlaylistSearchingAndPlayingACell) {
    server.mpc({QStringLiteral("add"), MpdServer::gamma});
    server.mpc({QStringLiteral("play")});
    const auto page = showPage(notch::NotchPage::music);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return page->library() && page->library()->grid()->count() > 0; }));
    MusicLibraryView* library = page->library();
    // Open "Sorting" from its card; the loading view shows until the songs come.
    const std::optional<qsizetype> index = indexOf(QStringLiteral("Sorting"));
    ASSERT_TRUE(index);
    library->grid()->scrollToItem(int(*index), false);
    QWidget* card = library->grid()->cell(int(*index));
    ASSERT_TRUE(card);
    clickCentre(card);
    ASSERT_EQ(model.currentPlaylist()->name, QStringLiteral("Sorting"));
    EXPECT_TRUE(library->isShowingLoading());
    EXPECT_TRUE(library->header()->isVisible());
    model.restartSongLoadTask(); // what the notch view does on the change
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return library->content() == MusicLibraryView::Content::songs; }));
    EXPECT_EQ(library->shownSongs().size(), 4);

    // Search: the overlay shows and typing filters at every keystroke.
    library->header()->searchButton()->click();
    ASSERT_TRUE(page->searchOverlay());
    QTest::keyClicks(page->searchOverlay()->field(), QStringLiteral("alp"));
    EXPECT_EQ(page->musicModel()->filterSearchText(), QStringLiteral("alp"));
    // Alpha (by name and artist) and Beta (artist ALPHA).
    EXPECT_EQ(library->shownSongs().size(), 2);
    EXPECT_EQ(page->searchOverlay()->shownCount(), 2);
    QTest::keyClicks(page->searchOverlay()->field(), QStringLiteral("zzz"));
    EXPECT_TRUE(library->shownSongs().isEmpty());
    EXPECT_FALSE(page->searchOverlay()->shownCount());
    QTest::keyClick(page->searchOverlay()->field(), Qt::Key_Escape);
    EXPECT_FALSE(page->musicModel()->isSearching());
    EXPECT_FALSE(page->searchOverlay());
    EXPECT_EQ(library->shownSongs().size(), 4);

    // A cell plays its song; the spinner clears when the answer comes.
    const QPointer<SongButtonView> cell = qobject_cast<SongButtonView*>(library->grid()->cell(0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->song().name, QStringLiteral("Beta Song"));
    EXPECT_EQ(cell->cursor().shape(), Qt::PointingHandCursor);
    clickCentre(cell);
    EXPECT_TRUE(model.isStartingToPlay());
    EXPECT_TRUE(cell->isInProgress());
    EXPECT_TRUE(cell->spinner());
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.isStartingToPlay(); }));
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->isInProgress());
    EXPECT_EQ(server.mpc({QStringLiteral("current"), QStringLiteral("-f"), QStringLiteral("%title%")}).trimmed(),
              QStringLiteral("Beta Song"));

    // Back: the grid of playlists again, songs dropped.
    library->header()->backButton()->click();
    EXPECT_FALSE(model.currentPlaylist());
    EXPECT_FALSE(model.songs());
    EXPECT_EQ(library->content(), MusicLibraryView::Content::playlists);
}

// Clicks as the window system delivers them: the press first takes the keyboard from the search field. A click on
// a found song still plays that song, and the search closes once the click is over; a press anywhere else closes
// it at once.
TEST_F(MusicPageTest, AClickOnAFoundSongPlaysItThenClosesTheSearch) {
    const auto page = showSortingWithKeyboard();
    ASSERT_TRUE(page->library());
    model.restartSongLoadTask();
    MusicLibraryView* library = page->library();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return library->shownSongs().size() == 4; }));
    QWindow* window = page->windowHandle();
    const auto searchFor = [&](const QString& text) {
        library->header()->searchButton()->click();
        EXPECT_TRUE(page->searchOverlay() && page->searchOverlay()->field()->hasFocus());
        QTest::keyClicks(page->searchOverlay()->field(), text);
    };
    const auto centreOf = [&](QWidget* widget) { return widget->mapTo(page.get(), widget->rect().center()); };

    struct Case {
        const char* what;
        int result;
        QString plays;
    };
    // "alp": Beta Song (artist ALPHA), then Alpha Song.
    const Case cases[] = {{"the first result", 0, QStringLiteral("Beta Song")},
                          {"the second of two", 1, QStringLiteral("Alpha Song")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        searchFor(QStringLiteral("alp"));
        ASSERT_EQ(library->shownSongs().size(), 2);
        QWidget* cell = library->grid()->cell(c.result);
        ASSERT_TRUE(cell);
        const QPoint at = centreOf(cell);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        EXPECT_EQ(library->shownSongs().size(), 2) << "the list changed under the press";
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        ASSERT_TRUE(comesToPlay(c.plays)) << "nothing played";
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return !page->searchOverlay(); }));
        EXPECT_FALSE(page->musicModel()->isSearching());
        EXPECT_EQ(library->shownSongs().size(), 4);
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.isStartingToPlay(); }));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }

    // A press elsewhere on the page (the player) takes the keyboard away: the search closes with the press.
    searchFor(QStringLiteral("alp"));
    QTest::mousePress(window, Qt::LeftButton, {}, centreOf(page->header()));
    EXPECT_FALSE(page->musicModel()->isSearching());
    EXPECT_EQ(library->shownSongs().size(), 4);
    QTest::mouseRelease(window, Qt::LeftButton, {}, centreOf(page->header()));
}

// A song pressed while a long list's search still runs on the worker: the result waits for the press to end, so
// the click plays the song that was pressed.
TEST_F(MusicPageTest, ASongPressedWhileTheSearchRunsStillPlays) {
    const auto page = showSortingWithKeyboard();
    ASSERT_TRUE(page->library());
    // Three songs of the playlist, then enough others (with neither "a" nor "l") that the list is searched on the
    // worker.
    QList<Song> songs{
        {QStringLiteral("Beta Song"), QStringLiteral("ALPHA"), QStringLiteral("Yotta"), MpdServer::beta},
        {QStringLiteral("Gamma"), std::nullopt, QStringLiteral("Xi"), MpdServer::gamma},
        {QStringLiteral("Alpha Song"), QStringLiteral("alpha"), QStringLiteral("Zeta"), MpdServer::alpha}};
    while (songs.size() < MusicModel::searchOnWorkerFrom)
        songs.append({QStringLiteral("Other %1").arg(songs.size()), std::nullopt, std::nullopt, MpdServer::untagged});
    model.setSongs(songs);
    MusicLibraryView* library = page->library();
    library->header()->searchButton()->click();
    ASSERT_TRUE(page->searchOverlay());
    QTest::keyClicks(page->searchOverlay()->field(), QStringLiteral("a"));
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return library->shownSongs().size() == 3; }));

    // "al" leaves Beta Song and Alpha Song; its search has not answered when Alpha Song, third of the three, is
    // pressed.
    QTest::keyClicks(page->searchOverlay()->field(), QStringLiteral("l"));
    auto* cell = qobject_cast<SongButtonView*>(library->grid()->cell(2));
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->song().name, QStringLiteral("Alpha Song"));
    const QPoint at = cell->mapTo(page.get(), cell->rect().center());
    QTest::mousePress(page->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return page->musicModel()->filteredSongs()->size() == 2; }));
    QTest::mouseRelease(page->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(comesToPlay(QStringLiteral("Alpha Song"))) << "nothing played";
    EXPECT_TRUE(MusicTestRig::waitFor([&] { return !page->searchOverlay() && library->shownSongs() == songs; }));
}

TEST_F(MusicPageTest, ADragSendsOnePositionAndATapOnTheNotificationOpensThePage) {
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    server.mpc({QStringLiteral("seek"), QStringLiteral("30")});
    model.setupMusicNotificationObservers();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlayingTotalDuration() == 180; }));
    const auto page = showPage(notch::NotchPage::nowPlayingNotification);
    SeekSlider* slider = page->seekRow()->slider();
    ASSERT_TRUE(page->seekRow()->isVisible());
    const auto xFor = [&](double seconds) {
        const double groove = slider->width() - 12;
        return int(std::lround(6 + groove * seconds / 180.0));
    };
    server.markLog();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xFor(30), y));
    EXPECT_TRUE(page->musicModel()->isUserDragging());
    for (int s = 35; s <= 70; s += 5) {
        QMouseEvent move(QEvent::MouseMove, QPointF(xFor(s), y), slider->mapToGlobal(QPointF(xFor(s), y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
    }
    EXPECT_EQ(page->seekRow()->elapsedText(), formatTime(page->musicModel()->userSliderValue()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xFor(70), y));
    EXPECT_FALSE(page->musicModel()->isUserDragging());
    EXPECT_NEAR(model.nowPlayingPosition(), 70, 0.6);
    QTest::qWait(500);
    EXPECT_EQ(server.commandCount(QStringLiteral("seekcur")), 1);
    const QString status = server.mpc({QStringLiteral("status")});
    EXPECT_TRUE(status.contains(QStringLiteral("1:10/3:00")) || status.contains(QStringLiteral("1:11/3:00")))
        << status.toStdString();

    // A tap on the notification opens the full music page; on the full page it changes nothing.
    QTest::mouseClick(page.get(), Qt::LeftButton, {}, QPoint(page->width() - 5, page->height() - 5));
    EXPECT_EQ(model.page(), notch::NotchPage::music);
    EXPECT_TRUE(model.isExpanded());
}

TEST_F(MusicPageTest, RepeatCyclesAndTheFavouriteIsReadBack) {
    server.mpc({QStringLiteral("add"), MpdServer::alpha});
    server.mpc({QStringLiteral("play")});
    model.setupMusicNotificationObservers();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.nowPlaying(); }));
    // The new track's own reads of repeat mode and favourite have answered.
    QTest::qWait(500);
    const auto page = showPage(notch::NotchPage::music);
    TransportRowView* transport = page->transport();
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        transport->repeatButton()->click();
        seen << toString(model.repeatMode()) + QLatin1Char('/') + transport->repeatButton()->symbol();
    }
    EXPECT_EQ(seen, (QStringList{"one/repeat.1", "all/repeat", "off/repeat"}));
    transport->favoriteButton()->click();
    EXPECT_TRUE(model.nowPlayingIsFavorite());
    EXPECT_EQ(transport->favoriteButton()->symbol(), QStringLiteral("heart.fill"));
    // The read-back confirms it from the daemon's sticker.
    QTest::qWait(800);
    EXPECT_TRUE(model.nowPlayingIsFavorite());
    EXPECT_TRUE(server.mpc({QStringLiteral("sticker"), MpdServer::alpha, QStringLiteral("get"), QStringLiteral("favorite")})
                    .contains(QStringLiteral("favorite=1")));
    transport->playPauseButton()->click();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.nowPlaying(); }));
    EXPECT_EQ(transport->playPauseButton()->symbol(), QStringLiteral("play.fill"));
}

} // namespace
} // namespace orvanta::music

namespace orvanta::music {

void PrintTo(const TransportRowView::Usable& u, std::ostream* os) {
    *os << "favourite " << u.favourite << ", previous " << u.previous << ", play/pause " << u.playPause << ", next "
        << u.next << ", repeat " << u.repeat;
}

namespace {

// The page says what is wrong with the player in the user's terms, where the library would be, and the buttons
// that cannot act are disabled.
TEST(MusicPageProblems, ThePageSaysWhatIsWrongAndDisablesWhatCannotAct) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<MpdServer>()> setUp;
        std::function<QString()> message;
        QString nowPlaying;
        TransportRowView::Usable usable;
    };
    const quint16 closed = MpdServer::closedPort();
    const Case cases[] = {
        {"nothing listens",
         [&] {
             qputenv("MPD_HOST", "127.0.0.1");
             qputenv("MPD_PORT", QByteArray::number(closed));
             return nullptr;
         },
         [&] { return QStringLiteral("Can't reach the music player at 127.0.0.1:%1. Is mpd running?").arg(closed); },
         QStringLiteral("No Music"),
         {false, false, false, false, false}},
        {"a password is wanted",
         [] {
             auto server = std::make_unique<MpdServer>(MpdServer::Options{.password = "secret"});
             return server;
         },
         [] { return QStringLiteral("The music player wants a password (set MPD_HOST=password@host)"); },
         QStringLiteral("No Music"),
         {false, false, false, false, false}},
        {"the library is empty",
         [] {
             auto server = std::make_unique<MpdServer>();
             const QDir music(server->musicDirectory());
             QDir(music.filePath(QStringLiteral("../playlists"))).removeRecursively();
             QDir(music).removeRecursively();
             music.mkpath(QStringLiteral("."));
             server->mpc({QStringLiteral("--wait"), QStringLiteral("update")});
             return server;
         },
         [] { return QStringLiteral("The music library is empty"); },
         QStringLiteral("No Music"),
         {false, false, false, false, true}},
        {"a song plays",
         [] {
             auto server = std::make_unique<MpdServer>();
             server->mpc({QStringLiteral("add"), MpdServer::alpha});
             server->mpc({QStringLiteral("play")});
             return server;
         },
         [] { return QString(); },
         QStringLiteral("Alpha Song"),
         {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<MpdServer> server = c.setUp();
        if (server) {
            ASSERT_TRUE(server->isReady()) << server->error().toStdString();
        }
        MusicTestRig rig;
        notch::NotchModel& model = *rig.model;
        model.setupMusicNotificationObservers();
        model.updateNowPlaying();
        model.expand(notch::NotchPage::music, true, 60.0, false);
        NotchMusicView page(&model);
        page.resize(page.sizeHint());
        page.show();
        const QString message = c.message();
        // Settled: the library answered (or the message is there) and the now-playing state is in.
        ASSERT_TRUE(MusicTestRig::waitFor([&] {
            return page.emptyStateText() == message && (message.isEmpty() ? page.library() != nullptr : true) &&
                   model.nowPlayingName() == c.nowPlaying;
        })) << page.emptyStateText().toStdString();
        EXPECT_EQ(page.emptyStateView()->isVisible(), !message.isEmpty());
        if (!message.isEmpty()) {
            EXPECT_FALSE(page.library());
        }
        TransportRowView* transport = page.transport();
        const TransportRowView::Usable enabled{
            transport->favoriteButton()->isEnabled(), transport->previousButton()->isEnabled(),
            transport->playPauseButton()->isEnabled(), transport->nextButton()->isEnabled(),
            transport->repeatButton()->isEnabled()};
        EXPECT_EQ(enabled, c.usable);
        model.removeMusicNotificationObservers();
    }
}

TEST(MusicPageProblems, OnceThePlayerAnswersThePageLoadsItsLibrary) {
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort()));
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    model.setupMusicNotificationObservers();
    model.expand(notch::NotchPage::music, true, 60.0, false);
    NotchMusicView page(&model);
    page.resize(page.sizeHint());
    page.show();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return page.emptyStateText().startsWith(QStringLiteral("Can't reach")); }));
    // The daemon comes up where the environment says; the watcher finds it at its next attempt.
    MpdServer server;
    ASSERT_TRUE(server.isReady()) << server.error().toStdString();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return page.library() && !model.playlists()->isEmpty(); }));
    EXPECT_EQ(page.emptyStateText(), QString());
    EXPECT_FALSE(page.emptyStateView()->isVisible());
    model.removeMusicNotificationObservers();
}

// A mouse button going down or up at `ms` on the clock of input events, which is what tells a double click from two
// clicks.
void mouseAt(QWindow* window, QEvent::Type type, const QPoint& at, int ms) {
    const bool down = type == QEvent::MouseButtonPress;
    qt_handleMouseEvent(window, at, window->mapToGlobal(at), down ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type,
                        Qt::NoModifier, ms);
    QCoreApplication::processEvents();
}

// Clicks on a found song as the window system makes them: the press takes the keyboard from the search field, and
// a second press at the same place 120 ms after the release is the second half of a double click. Either way the
// song found plays, once, and the search closes; no other song is asked for, although the whole list comes back
// under the pointer.
TEST(MusicPageFoundSong, ASingleOrDoubleClickPlaysItOnceAndClosesTheSearch) {
    struct Case {
        const char* what;
        QString search;
        int result;
        const char* plays; // the play requests the daemon gets, one a line
        bool doubleClick;
    };
    // "a" finds Apple, Banana and Date, the third of them where Cherry is in the whole list.
    const Case cases[] = {
        {"one click on Fig", QStringLiteral("fig"), 0, "play \"5\"", false},
        {"a double click on Fig", QStringLiteral("fig"), 0, "play \"5\"", true},
        {"one click on Date", QStringLiteral("a"), 2, "play \"3\"", false},
        {"a double click on Date", QStringLiteral("a"), 2, "play \"3\"", true},
    };
    test::SixSongPage daemon;
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    const std::unique_ptr<NotchMusicView> page = test::SixSongPage::showPage(model);
    ASSERT_TRUE(page);
    MusicLibraryView* library = page->library();
    QWindow* window = page->windowHandle();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        daemon.forgetPlays();
        library->header()->searchButton()->click();
        ASSERT_TRUE(page->searchOverlay());
        QTest::keyClicks(page->searchOverlay()->field(), c.search);
        QWidget* cell = library->grid()->cell(c.result);
        ASSERT_TRUE(cell);
        const QPoint at = cell->mapTo(page.get(), cell->rect().center());
        // Far from any earlier press, so the first press is no double click.
        const int t = QTest::lastMouseTimestamp + 10 * interval;
        mouseAt(window, QEvent::MouseButtonPress, at, t);
        mouseAt(window, QEvent::MouseButtonRelease, at, t + 60);
        if (c.doubleClick) {
            QTest::qWait(120);
            mouseAt(window, QEvent::MouseButtonPress, at, t + 180);
            mouseAt(window, QEvent::MouseButtonRelease, at, t + 240);
        }
        QTest::lastMouseTimestamp = t + 240 + 10 * interval;
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return !page->searchOverlay(); })) << "the search stayed";
        EXPECT_EQ(library->shownSongs().size(), 6);
        EXPECT_EQ(daemon.plays(model).join('\n').toStdString(), c.plays);
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return !model.isStartingToPlay(); }));
    }
}

} // namespace
} // namespace orvanta::music
