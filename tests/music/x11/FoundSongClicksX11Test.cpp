// Real clicks on a song found with the music search, under a real X server: the press takes the keyboard from the
// search field, and a double click's second press comes while the whole list is back under the pointer. The song
// found plays once and nothing else is asked for. Against a real daemon: a triple click, or a second press a few
// pixels off, plays the found song once; a click there once the clicking has ended, or after the pointer left and
// came back, plays the song the whole list has there at once.
#include "music/LazyGrid.h"
#include "music/MusicLibraryView.h"
#include "music/MusicSearchOverlayView.h"
#include "music/MusicTestRig.h"
#include "music/NotchMusicView.h"
#include "music/SixSongPage.h"
#include "support/MpdServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyleHints>
#include <QWindow>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

// Runs xdotool while this program goes on handling its events, as it would between a user's presses.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return test::MusicTestRig::waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

TEST(FoundSongClicksX11, AClickOrADoubleClickOnFigPlaysFigOnce) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    struct Case {
        const char* what;
        QStringList clicks; // xdotool's arguments
    };
    const Case cases[] = {
        {"one click", {"click", "1"}},
        {"a double click, the second press 120 ms after the first release",
         {"click", "--repeat", "2", "--delay", "120", "1"}},
    };
    test::SixSongPage daemon;
    test::MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    const std::unique_ptr<NotchMusicView> page = test::SixSongPage::showPage(model);
    ASSERT_TRUE(page);
    MusicLibraryView* library = page->library();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        daemon.forgetPlays();
        library->header()->searchButton()->click();
        ASSERT_TRUE(page->searchOverlay());
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return page->searchOverlay()->field()->hasFocus(); }));
        QTest::keyClicks(page->searchOverlay()->field(), QStringLiteral("fig"));
        QWidget* cell = library->grid()->cell(0);
        ASSERT_TRUE(cell);
        const QPoint at = cell->mapToGlobal(cell->rect().center());
        ASSERT_TRUE(xdotool(QStringList{"mousemove", QString::number(at.x()), QString::number(at.y())} + c.clicks));
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return !page->searchOverlay(); })) << "the search stayed";
        EXPECT_EQ(daemon.plays(model).join('\n').toStdString(), "play \"5\"");
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return !model.isStartingToPlay(); }));
        // So that the next round's first press is no double click with this round's last.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
}

// A real daemon with the stored playlist "Six" of Apple, Banana, Cherry, Date, Elder and Fig, and the play
// requests it has processed since it was last asked.
class SixSongDaemon {
  public:
    SixSongDaemon() {
        if (!server.isReady())
            return;
        const QDir music(server.musicDirectory());
        QStringList entries;
        for (const char* title : {"Apple", "Banana", "Cherry", "Date", "Elder", "Fig"}) {
            const QString file = QStringLiteral("six/%1.wav").arg(QLatin1String(title));
            music.mkpath(QStringLiteral("six"));
            QFile song(music.filePath(file));
            if (!song.open(QIODevice::WriteOnly) ||
                song.write(test::MpdServer::wav(60, QString::fromLatin1(title))) < 0)
                return;
            entries << file;
        }
        QFile playlist(QFileInfo(server.musicDirectory()).dir().filePath(QStringLiteral("playlists/Six.m3u")));
        if (!playlist.open(QIODevice::WriteOnly))
            return;
        playlist.write(entries.join(QLatin1Char('\n')).toUtf8() + '\n');
        playlist.close();
        server.mpc({QStringLiteral("--wait"), QStringLiteral("update")});
        ready = test::MusicTestRig::waitFor([&] {
            return server.mpc({QStringLiteral("listall"), QStringLiteral("six")}).count(QLatin1Char('\n')) == 6;
        });
    }
    // The positions the daemon was asked to play since the last call, once every request `model` sent has come:
    // calls on the player's lane go in turn, so when one asked after them is answered, they have been processed.
    QStringList plays(const notch::NotchModel& model) {
        QObject receiver;
        bool answered = false;
        model.musicPlayer().getCurrentPlayerPosition(&receiver, [&](double) { answered = true; });
        EXPECT_TRUE(test::MusicTestRig::waitFor([&] { return answered; }));
        const QString log = server.log();
        const QString since = log.mid(m_read);
        m_read = log.size();
        QStringList positions;
        static const QRegularExpression play(QStringLiteral("process command \"play \"(\\d+)\"\""));
        for (auto it = play.globalMatch(since); it.hasNext();)
            positions << it.next().captured(1);
        return positions;
    }

    test::MpdServer server;
    bool ready = false;

  private:
    qsizetype m_read = 0;
};

// What reaches the page from the window system: the times it gave the presses on the page's window, and whether a
// Shift press came, which tells that every input sent before it has been handled.
class PageInput : public QObject {
  public:
    explicit PageInput(QWidget* page) : m_window(page->windowHandle()) { qApp->installEventFilter(this); }

    // The presses since the last call, in ms after the first of them.
    QString takePresses() {
        QStringList times;
        for (const quint64 t : m_presses)
            times << QString::number(t - m_presses.first());
        m_presses.clear();
        return times.join(QLatin1Char(' '));
    }
    // Sends a Shift press through the window system and waits until the page has it.
    bool caughtUp() {
        m_shift = false;
        return xdotool({"key", "shift"}) && test::MusicTestRig::waitFor([&] { return m_shift; });
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::MouseButtonPress)
            m_presses << static_cast<QMouseEvent*>(event)->timestamp();
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift)
            m_shift = true;
        return QObject::eventFilter(watched, event);
    }

  private:
    QWindow* m_window;
    QList<quint64> m_presses;
    bool m_shift = false;
};

// The clicking on a found song: the press on it, and whatever follows at that place within the double-click
// interval of the last press, plays that song once. A press there once the clicking has ended, or after the
// pointer has left the place, is a click of its own on the song the whole list has put there.
TEST(FoundSongClicksX11, ClicksOnAFoundSongPlayItOnceUntilTheClickingThereHasEnded) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // The clicks below come 120 to 180 ms apart by xdotool's clock, but the window system stamps them when it gets
    // to them: a full second keeps them one clicking on a machine that is busy.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int systemInterval = hints->mouseDoubleClickInterval();
    const auto restoreInterval = qScopeGuard([&] { hints->setMouseDoubleClickInterval(systemInterval); });
    const int interval = 1000;
    hints->setMouseDoubleClickInterval(interval);
    enum class Then { nothing, clickPastTheInterval, leaveComeBackAndClick };
    struct Case {
        const char* what;
        QString search;
        int result;
        QStringList clicks; // xdotool's arguments with the pointer on the found song ({x} {y} its centre)
        Then then;
        QStringList plays; // the positions played, in turn
    };
    // "fig" finds the sixth song, shown first; "a" finds Apple, Banana and Date, the third where Cherry is in the
    // whole list.
    const Case cases[] = {
        {"three clicks 180 ms apart", QStringLiteral("fig"), 0, {"click", "--repeat", "3", "--delay", "180", "1"},
         Then::nothing, {"5"}},
        {"a triple click", QStringLiteral("fig"), 0, {"click", "--repeat", "3", "--delay", "120", "1"}, Then::nothing,
         {"5"}},
        {"a triple click on Date", QStringLiteral("a"), 2, {"click", "--repeat", "3", "--delay", "120", "1"},
         Then::nothing, {"3"}},
        {"a double click, the second press 6 px lower", QStringLiteral("fig"), 0,
         {"click", "1", "sleep", "0.12", "mousemove", "{x}", "{y+6}", "click", "1"}, Then::nothing, {"5"}},
        {"one click, then one there once the clicking has ended", QStringLiteral("fig"), 0, {"click", "1"},
         Then::clickPastTheInterval, {"5", "0"}},
        {"one click, then one there after the pointer left and came back", QStringLiteral("fig"), 0, {"click", "1"},
         Then::leaveComeBackAndClick, {"5", "0"}},
    };
    SixSongDaemon daemon;
    ASSERT_TRUE(daemon.ready) << daemon.server.error().toStdString();
    test::MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    const std::unique_ptr<NotchMusicView> page = test::SixSongPage::showPage(model, QStringLiteral("Six"));
    ASSERT_TRUE(page);
    MusicLibraryView* library = page->library();
    PageInput input(page.get());
    daemon.plays(model);

    const QPoint off = library->header()->mapToGlobal(library->header()->rect().center());
    for (qsizetype round = 0; round < qsizetype(std::size(cases)); ++round) {
        const Case& c = cases[round];
        SCOPED_TRACE(c.what);
        library->header()->searchButton()->click();
        ASSERT_TRUE(page->searchOverlay());
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return page->searchOverlay()->field()->hasFocus(); }));
        QTest::keyClicks(page->searchOverlay()->field(), c.search);
        QWidget* cell = library->grid()->cell(c.result);
        ASSERT_TRUE(cell);
        // A little further right each round, so that no round's first press makes a double click with the last
        // press of the round before.
        const QPoint at = cell->mapToGlobal(cell->rect().center()) + QPoint(12 * int(round), 0);
        const QStringList place{QString::number(at.x()), QString::number(at.y())};
        QStringList clicks = QStringList{"mousemove"} + place + c.clicks;
        clicks.replaceInStrings(QStringLiteral("{x}"), place[0]);
        clicks.replaceInStrings(QStringLiteral("{y+6}"), QString::number(at.y() + 6));
        // Long here, so that only the pointer's leaving can end the clicking.
        if (c.then == Then::leaveComeBackAndClick)
            hints->setMouseDoubleClickInterval(5000);
        input.takePresses();
        ASSERT_TRUE(xdotool(clicks));
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return !page->searchOverlay(); })) << "the search stayed";
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return library->shownSongs().size() == 6; }));
        switch (c.then) {
        case Then::nothing:
            break;
        case Then::clickPastTheInterval:
            QTest::qWait(interval + 50);
            ASSERT_TRUE(xdotool({"click", "1"}));
            break;
        case Then::leaveComeBackAndClick: {
            // Onto the last song, off the place, until the page has seen the pointer there.
            QWidget* away = library->grid()->cell(5);
            ASSERT_TRUE(away);
            const QPoint there = away->mapToGlobal(away->rect().center());
            ASSERT_GT((there - at).manhattanLength(), away->height());
            ASSERT_TRUE(xdotool({"mousemove", QString::number(there.x()), QString::number(there.y())}));
            ASSERT_TRUE(input.caughtUp());
            ASSERT_TRUE(xdotool(QStringList{"mousemove"} + place + QStringList{"click", "1"}));
            break;
        }
        }
        // Off the place, which ends the clicking there for the next round.
        ASSERT_TRUE(xdotool({"mousemove", QString::number(off.x()), QString::number(off.y())}));
        ASSERT_TRUE(input.caughtUp());
        ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return !model.isStartingToPlay(); }));
        EXPECT_EQ(daemon.plays(model).join(' ').toStdString(), c.plays.join(' ').toStdString())
            << "presses at (ms): " << input.takePresses().toStdString();
        hints->setMouseDoubleClickInterval(interval);
    }
}

} // namespace
} // namespace orvanta::music
