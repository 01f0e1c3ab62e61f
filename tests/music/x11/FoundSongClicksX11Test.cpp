// Real clicks on a song found with the music search, under a real X server: the press takes the keyboard from the
// search field, and a double click's second press comes while the whole list is back under the pointer. The song
// found plays once and nothing else is asked for.
#include "music/LazyGrid.h"
#include "music/MusicLibraryView.h"
#include "music/MusicSearchOverlayView.h"
#include "music/MusicTestRig.h"
#include "music/NotchMusicView.h"
#include "music/SixSongPage.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QStyleHints>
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

} // namespace
} // namespace orvanta::music
