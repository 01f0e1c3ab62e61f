// The music page's search hot key under a real X server: while a playlist's songs are on screen, Super+F (the
// "Command+F" default) toggles the search from whatever window has the focus; on the playlist grid the
// combination is left to other clients.
#include "music/MusicLibraryView.h"
#include "music/MusicModel.h"
#include "music/MusicTestRig.h"
#include "music/NotchMusicView.h"
#include "overlay/GlobalHotkey.h"
#include "platform/KeyCodes.h"
#include "platform/X11.h"
#include "support/ForeignWindow.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

// Whether another client can grab Super+F on the root window now (and lets go of it again at once).
bool anotherClientCanGrab(test::ForeignWindow& other) {
    const xcb_keycode_t f = xcb_keycode_t(*platform::evdevFromCarbonKeyCode(3) + platform::xKeyCodeOffset);
    xcb_connection_t* c = other.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_4, f, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::free(error);
        return false;
    }
    xcb_ungrab_key(c, f, root, XCB_MOD_MASK_4);
    xcb_flush(c);
    return true;
}

TEST(MusicSearchHotkeyX11, SuperFTogglesTheSearchWithAPlaylistOpenAndIsFreeOnTheGrid) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    overlay::GlobalHotkey::setup();
    test::MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    model.expand(notch::NotchPage::music, true, 600.0, false);
    NotchMusicView page(&model);
    page.resize(page.sizeHint());
    page.show();
    ASSERT_TRUE(test::MusicTestRig::waitFor([&] { return page.library() != nullptr; }));
    test::ForeignWindow other("Other");
    ASSERT_TRUE(other.activate());

    // The grid: not ours.
    EXPECT_FALSE(page.library()->isHotkeyHeld());
    EXPECT_TRUE(anotherClientCanGrab(other));

    // A playlist open: Super+F comes to us, from the other window's focus, and toggles the search.
    model.setCurrentPlaylist(Playlist{QStringLiteral("Mine"), {}});
    model.setSongs(QList<Song>{Song{QStringLiteral("One")}, Song{QStringLiteral("Two")}});
    ASSERT_TRUE(page.library()->isHotkeyHeld());
    EXPECT_FALSE(anotherClientCanGrab(other));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "super+f"}));
    EXPECT_TRUE(test::MusicTestRig::waitFor([&] { return page.musicModel()->isSearching(); }, 5000));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "super+f"}));
    EXPECT_TRUE(test::MusicTestRig::waitFor([&] { return !page.musicModel()->isSearching(); }, 5000));

    // Back on the grid: released, the other client gets it.
    model.setCurrentPlaylist(std::nullopt);
    EXPECT_FALSE(page.library()->isHotkeyHeld());
    EXPECT_TRUE(anotherClientCanGrab(other));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "super+f"}));
    QTest::qWait(300);
    EXPECT_FALSE(page.musicModel()->isSearching());
}

} // namespace
} // namespace orvanta::music
