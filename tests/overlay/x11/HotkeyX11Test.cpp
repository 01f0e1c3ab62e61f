#include "overlay/GlobalHotkey.h"
#include "platform/AppPaths.h"
#include "platform/KeyCodes.h"
#include "platform/X11.h"
#include "settings/AppSettings.h"
#include "support/ForeignWindow.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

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

bool setLayout(const char* layout) {
    return QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}) == 0;
}

// The server's layout is back to US at the end of a test that changed it.
struct UsLayoutAtTheEnd {
    ~UsLayoutAtTheEnd() { EXPECT_TRUE(setLayout("us")); }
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

// The settings file's toggle shortcut, registered as at start, with real keys typed into another application: Shift
// alone with a key that types or edits text is refused (the default stays) and the key keeps typing there.
TEST_F(HotkeyX11, ShiftAloneFromTheSettingsFileLeavesTheKeyToTheOtherApplication) {
    struct Case {
        const char* value;
        const char* press;
        bool taken;
    };
    const Case cases[] = {
        {"Shift+A", "shift+a", false},           {"Shift+Space", "shift+space", false},
        {"Shift+Return", "shift+Return", false}, {"Shift+Home", "shift+Home", false},
        {"Shift+F5", "shift+F5", true},          {"Control+Shift+A", "ctrl+shift+a", true},
    };
    const QString file = platform::applicationSupportPath() + QStringLiteral("AppSettings.json");
    ASSERT_TRUE(QDir().mkpath(platform::applicationSupportPath()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromLatin1(c.value);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QStringLiteral("{\"toggleShortcut\": \"%1\"}").arg(value).toUtf8());
        out.close();
        test::LogCapture log;
        settings::AppSettings settings;
        EXPECT_EQ(settings.toggleShortcut().toStdString(), c.taken ? c.value : "Control+Escape");
        if (!c.taken) {
            EXPECT_TRUE(log.contains(QStringLiteral("Refused the shortcut \"%1\" for toggleShortcut: Shift alone "
                                                    "leaves its key typing or editing text; it stays "
                                                    "\"Control+Escape\"")
                                         .arg(value)));
        }
        hotkey.registerFor(settings.toggleShortcut());
        ASSERT_TRUE(hotkey.isRegistered());

        const xcb_keycode_t key = xcb_keycode_t(
            *platform::evdevFromCarbonKeyCode(*GlobalHotkey::parseShortcut(value).keyCode) + platform::xKeyCodeOffset);
        runs = 0;
        other.takeKeys();
        ASSERT_TRUE(test::ForeignWindow::run({"key", QString::fromLatin1(c.press)}));
        if (c.taken) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
            EXPECT_FALSE(other.takeKeys().contains(key));
        } else {
            EXPECT_TRUE(other.waitForKey(key)) << "the other application did not get " << c.press;
            EXPECT_EQ(runs, 0);
        }
    }
}

// Real keys on US, German and French layouts: each hot key fires on the key that types its character in the
// layout in force, and moves when the layout changes; the keys that type Y, Q and W stay with the other
// application.
TEST_F(HotkeyX11, HotKeysFireOnTheKeyThatTypesTheirCharacterInEveryLayout) {
    UsLayoutAtTheEnd restore;
    ASSERT_TRUE(setLayout("us"));
    struct Key {
        const char* shortcut;
        const char* press;
        const char* otherPress; // types the letter another key of the US layout's shortcut would have taken
    };
    const Key keys[] = {
        {"Control+Z", "ctrl+z", "ctrl+y"}, {"Control+A", "ctrl+a", "ctrl+q"}, {"Control+M", "ctrl+m", "ctrl+w"}};
    struct Layout {
        const char* name;
        std::array<xcb_keycode_t, 3> otherKeys; // X key codes that type y, q and w in it
    };
    const Layout layouts[] = {{"us", {29, 24, 25}}, {"de", {52, 24, 25}}, {"fr", {29, 38, 52}}, {"us", {29, 24, 25}}};

    std::array<int, 3> fired{};
    std::vector<std::unique_ptr<GlobalHotkey>> hotkeys;
    for (size_t i = 0; i < std::size(keys); ++i) {
        hotkeys.push_back(std::make_unique<GlobalHotkey>(std::nullopt, [&fired, i] { return ++fired[i], 0; }));
        hotkeys.back()->registerFor(QString::fromLatin1(keys[i].shortcut));
        ASSERT_TRUE(hotkeys.back()->isRegistered());
    }
    bool first = true;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        if (!first) {
            test::LogCapture log;
            ASSERT_TRUE(setLayout(layout.name));
            // z sits on another key in each layout of the row: its hot key moves after every change.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return log.contains(QStringLiteral("Keyboard layout changed: registering Control+Z again")); },
                5000));
        }
        first = false;
        for (size_t i = 0; i < std::size(keys); ++i) {
            SCOPED_TRACE(keys[i].shortcut);
            fired = {};
            other.takeKeys();
            ASSERT_TRUE(test::ForeignWindow::run({"key", QString::fromLatin1(keys[i].press)}));
            EXPECT_TRUE(QTest::qWaitFor([&] { return fired[i] == 1; }, 5000));
            ASSERT_TRUE(test::ForeignWindow::run({"key", QString::fromLatin1(keys[i].otherPress)}));
            EXPECT_TRUE(other.waitForKey(layout.otherKeys[i]))
                << keys[i].otherPress << " did not reach the other application";
            QTest::qWait(100);
            EXPECT_EQ(fired, (std::array<int, 3>{i == 0, i == 1, i == 2}));
        }
    }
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
