#include "overlay/GlobalHotkey.h"
#include "platform/KeyCodes.h"
#include "platform/X11.h"
#include "support/ForeignWindow.h"
#include "support/LogCapture.h"

#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvanta;
using overlay::GlobalHotkey;

namespace {

// Control+Escape registered while another application has the focus; `runs` counts its actions.
class HotkeyX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        GlobalHotkey::setup();
        hotkey.registerFor(QStringLiteral("Control+Escape"));
        ASSERT_TRUE(hotkey.isRegistered());
        ASSERT_TRUE(other.activate());
    }
    void TearDown() override {
        if (hotkey.isRegistered())
            hotkey.unregister();
    }

    int runs = 0;
    GlobalHotkey hotkey{std::nullopt, [this] { return ++runs, 0; }};
    test::ForeignWindow other{"Other"};
};

TEST_F(HotkeyX11, GrabbedKeysArriveWhateverHasTheFocusAndWhateverTheLocks) {
    ASSERT_TRUE(test::ForeignWindow::run({"key", "ctrl+Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "Escape"}));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "Caps_Lock", "ctrl+Escape", "Caps_Lock"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 5000));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "Num_Lock", "ctrl+Escape", "Num_Lock"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 5000));

    // A new shortcut replaces the old combination; "Command" is the Super key.
    hotkey.registerFor(QStringLiteral("Command+Shift+K"));
    ASSERT_TRUE(hotkey.isRegistered());
    ASSERT_TRUE(test::ForeignWindow::run({"key", "ctrl+Escape", "super+shift+k"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 4; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(runs, 4) << "the old combination no longer reaches us";
}

TEST_F(HotkeyX11, AHeldHotKeyActsOncePerPress) {
    // Held for a second: the server repeats the key many times over.
    ASSERT_TRUE(test::ForeignWindow::run({"keydown", "ctrl+Escape"}));
    QTest::qWait(1000);
    ASSERT_TRUE(test::ForeignWindow::run({"keyup", "ctrl+Escape"}));
    QTest::qWait(300);
    EXPECT_EQ(runs, 1);

    // The next press counts again, also when Control is let go before the key.
    ASSERT_TRUE(test::ForeignWindow::run({"keydown", "ctrl+Escape", "keyup", "ctrl", "keyup", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 5000));
    ASSERT_TRUE(test::ForeignWindow::run({"key", "ctrl+Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(runs, 3);
}

TEST(HotkeyLayoutX11, LayoutLookupsFollowTheServersKeymap) {
    const auto setLayout = [](const char* layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}) == 0;
    };
    ASSERT_TRUE(setLayout("us"));
    // The key that types "a" without modifiers: A's place on US keyboards, Q's on French ones.
    EXPECT_TRUE(QTest::qWaitFor([] { return GlobalHotkey::keyCodeForCharacterDynamic(QStringLiteral("a")) == 0; },
                                5000));
    ASSERT_TRUE(setLayout("fr"));
    EXPECT_TRUE(QTest::qWaitFor([] { return GlobalHotkey::keyCodeForCharacterDynamic(QStringLiteral("a")) == 12; },
                                5000));
    EXPECT_EQ(GlobalHotkey::keyCodeForCharacterDynamic(QStringLiteral("é")), 19) << "the 2 key";
    ASSERT_TRUE(setLayout("us"));
    EXPECT_TRUE(QTest::qWaitFor([] { return GlobalHotkey::keyCodeForCharacterDynamic(QStringLiteral("a")) == 0; },
                                5000));
    EXPECT_EQ(GlobalHotkey::keyCodeForCharacterDynamic(QStringLiteral("é")), std::nullopt);
}

TEST(HotkeyGrabX11, ACombinationAnotherClientHoldsIsRefusedAtOnce) {
    GlobalHotkey::setup();
    // Another client grabs Control+Shift+J first (J: design code 38, evdev 36).
    test::ForeignWindow other("Grabber");
    const xcb_keycode_t j = xcb_keycode_t(*platform::evdevFromCarbonKeyCode(38) + platform::xKeyCodeOffset);
    xcb_connection_t* c = other.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ASSERT_EQ(xcb_request_check(c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, j,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              nullptr);

    test::LogCapture log;
    int runs = 0;
    GlobalHotkey hotkey(std::nullopt, [&] { return ++runs, 0; });
    hotkey.registerFor(QStringLiteral("Control+Shift+J"));
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to register hotkey")));
    // Nothing of ours stays grabbed: once the other client lets go, we can take it.
    xcb_ungrab_key(c, j, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    xcb_flush(c);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    hotkey.registerFor();
    EXPECT_TRUE(hotkey.isRegistered());
}

} // namespace
