#include "overlay/GlobalHotkey.h"
#include "platform/AppPaths.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "platform/X11.h"
#include "settings/AppSettings.h"
#include "support/FakeKeyboard.h"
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

bool setLayout(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("setxkbmap"), arguments) == 0;
}
bool setLayout(const char* layout) {
    return setLayout(QStringList{QString::fromLatin1(layout)});
}

// The server's layout is back to US, without options, at the end of a test that changed it.
struct UsLayoutAtTheEnd {
    ~UsLayoutAtTheEnd() { EXPECT_TRUE(setLayout({"-layout", "us", "-option", ""})); }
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

// Real key codes typed into another application while layouts change under registered hot keys. Each press
// of a combination either fires exactly one hot key once, and then never reaches the other application, or fires
// none and reaches it; the plain and Shift presses of every grabbed key reach it too.
TEST_F(HotkeyX11, EachHotKeyFiresOnceOnItsOwnKeyAfterEveryLayoutChange) {
    UsLayoutAtTheEnd restore;
    hotkey.unregister();
    struct Press {
        xcb_keycode_t key;
        int fires; // index of the hot key that fires, -1: none (the key reaches the other application)
    };
    struct Stage {
        QStringList change; // setxkbmap arguments, or {"group"}: the group switch key (Scroll Lock)
        const char* probe;  // a character and the design key code typing it once the change is seen
        std::optional<quint16> probeCode;
        std::vector<Press> presses; // all with Control
    };
    struct Scenario {
        const char* name;
        std::vector<const char*> shortcuts;
        std::vector<Stage> stages;
    };
    constexpr xcb_keycode_t control = 37, shift = 50, scrollLock = 78;
    const QStringList us{"-layout", "us"};
    const QStringList de{"-layout", "de"};
    const QStringList fr{"-layout", "fr"};
    const QStringList group{"group"};
    const QStringList usRu{"-layout", "us,ru", "-option", "grp:sclk_toggle"};
    const QStringList deUs{"-layout", "de,us", "-option", "grp:sclk_toggle"};
    const Stage usZy{us, "z", 6, {{52, 0}, {29, 1}}};
    const Stage deZy{de, "z", 16, {{29, 0}, {52, 1}}};
    const Stage usAqzw{us, "z", 6, {{38, 0}, {24, 1}, {52, 2}, {25, 3}}};
    const Stage frAqzw{fr, "a", 12, {{24, 0}, {38, 1}, {25, 2}, {52, 3}}};
    const std::vector<Scenario> scenarios = {
        // z and y trade keys: whichever hot key moves second must not take the first one's new grab away.
        {"z and y trade keys", {"Control+Z", "Control+Y"}, {usZy, deZy, usZy, deZy}},
        {"y and z trade keys",
         {"Control+Y", "Control+Z"},
         {{us, "z", 6, {{52, 1}, {29, 0}}}, {de, "z", 16, {{29, 1}, {52, 0}}}, {us, "z", 6, {{52, 1}, {29, 0}}}}},
        {"French a, q, z and w", {"Control+A", "Control+Q", "Control+Z", "Control+W"}, {usAqzw, frAqzw, usAqzw}},
        // The ru group has no z: Control+Z falls back to z's US key, where я is; the key that types я wins.
        {"us,ru group switches",
         {"Control+Z", "Control+\u042F"},
         {{usRu, "z", 6, {{52, 0}}},
          {group, "\u044F", 6, {{52, 1}}},
          {group, "z", 6, {{52, 0}}},
          {group, "\u044F", 6, {{52, 1}}},
          {group, "z", 6, {{52, 0}}}}},
        {"de,us group switches",
         {"Control+Z", "Control+Y"},
         {{deUs, "z", 16, {{29, 0}, {52, 1}}},
          {group, "z", 6, {{52, 0}, {29, 1}}},
          {group, "z", 16, {{29, 0}, {52, 1}}}}},
        {"dvorak",
         {"Control+Z", "Control+Y"},
         {usZy, {{"-layout", "us", "-variant", "dvorak"}, "z", 44, {{61, 0}, {28, 1}, {52, -1}, {29, -1}}}, usZy}},
        // One character on two keys: both fire, so the key the user pressed does.
        {"us(intl) backslash", {"Control+\\"}, {{{"-layout", "us", "-variant", "intl"}, "\\", 10, {{51, 0}, {94, 0}}}}},
        {"jp backslash", {"Control+\\"}, {{{"-layout", "jp"}, "\\", 93, {{97, 0}, {132, 0}, {51, -1}}}}},
        // The keypad's slash has a name of its own and stays with the other application.
        {"br(abnt2) slash",
         {"Control+/"},
         {{{"-layout", "br", "-variant", "abnt2"}, "\u00E7", 41, {{97, 0}, {106, -1}, {61, -1}}}}},
        // Escape is wherever the layout puts it; Control with the key that now types Caps Lock (twice, to leave
        // the lock as it was) reaches the other application.
        {"caps:swapescape",
         {"Control+Escape"},
         {{{"-layout", "us", "-option", "caps:swapescape"}, nullptr, std::nullopt, {{66, 0}, {9, -1}, {9, -1}}},
          {us, "z", 6, {{9, 0}, {66, -1}, {66, -1}}}}},
    };

    int changes = 0;
    QObject listening;
    platform::KeyboardLayout::onChange(&listening, [&] { ++changes; });
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        std::vector<int> fired(scenario.shortcuts.size());
        std::vector<std::unique_ptr<GlobalHotkey>> hotkeys;
        bool registered = false;
        int stageNumber = 0;
        for (const Stage& stage : scenario.stages) {
            SCOPED_TRACE(stageNumber++);
            const int before = changes;
            if (stage.change == group)
                ASSERT_TRUE(test::typeKeys({scrollLock}));
            else
                ASSERT_TRUE(setLayout(QStringList{"-option", ""} + stage.change));
            (void)QTest::qWaitFor([&] { return changes > before; }, 3000);
            if (stage.probe) {
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return GlobalHotkey::keyCodeForCharacterDynamic(QString::fromUtf8(stage.probe)) ==
                               stage.probeCode;
                    },
                    5000));
            }
            QTest::qWait(300); // the hot keys follow on the next turns
            if (!registered) {
                for (size_t i = 0; i < scenario.shortcuts.size(); ++i) {
                    hotkeys.push_back(
                        std::make_unique<GlobalHotkey>(std::nullopt, [&fired, i] { return ++fired[i], 0; }));
                    hotkeys.back()->registerFor(QString::fromUtf8(scenario.shortcuts[i]));
                }
                registered = true;
            }
            for (const Press& press : stage.presses) {
                SCOPED_TRACE(int(press.key));
                std::fill(fired.begin(), fired.end(), 0);
                other.takeKeys();
                ASSERT_TRUE(test::typeKeys({control, press.key}));
                std::vector<int> expected(fired.size());
                if (press.fires >= 0) {
                    expected[size_t(press.fires)] = 1;
                    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == expected; }, 3000));
                } else {
                    EXPECT_TRUE(other.waitForKey(press.key, 3000)) << "Control with it did not reach the other";
                }
                QTest::qWait(150);
                EXPECT_EQ(fired, expected);
                const bool reached = other.takeKeys().contains(press.key);
                EXPECT_EQ(reached, press.fires < 0);
                if (press.fires < 0)
                    continue;
                // Plain and with Shift, the grabbed key types in the other application.
                for (const QList<xcb_keycode_t>& typed : {QList<xcb_keycode_t>{press.key}, {shift, press.key}}) {
                    ASSERT_TRUE(test::typeKeys(typed));
                    EXPECT_TRUE(other.waitForKey(press.key, 3000)) << (typed.size() > 1 ? "with Shift" : "plain");
                }
                QTest::qWait(100);
                EXPECT_EQ(fired, expected);
            }
        }
    }
}

// Two hot keys that come to take one key when the layout changes: the later one yields while they do (on German
// keyboards only the keypad's divide types "/"), with the press running the earlier one once, and takes its key
// again when they part. A combination another client held is tried again at a layout change that leaves it as it
// was (Escape stays in its place).
TEST_F(HotkeyX11, AfterALayoutChangeTheKeysAreCheckedAgain) {
    UsLayoutAtTheEnd restore;
    hotkey.unregister();
    constexpr xcb_keycode_t control = 37, escape = 9, slash = 61, kpDivide = 106;
    int toggleRuns = 0;
    int findRuns = 0;
    GlobalHotkey toggle(std::nullopt, [&] { return ++toggleRuns, 0; });
    GlobalHotkey find(std::nullopt, [&] { return ++findRuns, 0; });
    ASSERT_TRUE(setLayout("us"));
    ASSERT_TRUE(
        QTest::qWaitFor([] { return GlobalHotkey::keyCodeForCharacterDynamic(QStringLiteral("/")) == 44; }, 5000));
    test::LogCapture log;
    toggle.registerFor(QStringLiteral("Control+Keypad Divide"));
    find.registerFor(QStringLiteral("Control+/"));
    ASSERT_TRUE(toggle.isRegistered() && find.isRegistered());
    struct Press {
        xcb_keycode_t key;
        std::pair<int, int> runs; // the toggle's and find's; none: the key reaches the other application
    };
    struct Stage {
        const char* layout;
        bool findRegistered;
        std::vector<Press> presses;
    };
    const Stage stages[] = {{"de", false, {{kpDivide, {1, 0}}, {slash, {0, 0}}}},
                            {"us", true, {{kpDivide, {1, 0}}, {slash, {0, 1}}}}};
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.layout);
        ASSERT_TRUE(setLayout(stage.layout));
        EXPECT_TRUE(QTest::qWaitFor([&] { return find.isRegistered() == stage.findRegistered; }, 5000));
        QTest::qWait(300);
        for (const Press& press : stage.presses) {
            SCOPED_TRACE(int(press.key));
            toggleRuns = findRuns = 0;
            other.takeKeys();
            ASSERT_TRUE(test::typeKeys({control, press.key}));
            if (press.runs == std::pair(0, 0)) {
                EXPECT_TRUE(other.waitForKey(press.key, 3000));
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return std::pair(toggleRuns, findRuns) == press.runs; }, 3000));
                QTest::qWait(150);
                EXPECT_FALSE(other.takeKeys().contains(press.key));
            }
            EXPECT_EQ(std::pair(toggleRuns, findRuns), press.runs);
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Refused shortcut Control+/: Control+Keypad Divide takes its keys")));
    toggle.unregister();
    find.unregister();

    // Another client holds Control+Escape when it is registered, and lets go of it.
    xcb_connection_t* c = other.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ASSERT_EQ(xcb_request_check(c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_CONTROL, escape, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC)),
              nullptr);
    hotkey.registerFor(QStringLiteral("Control+Escape"));
    EXPECT_FALSE(hotkey.isRegistered());
    xcb_ungrab_key(c, escape, root, XCB_MOD_MASK_CONTROL);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ASSERT_TRUE(setLayout("de"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkey.isRegistered(); }, 5000));
    runs = 0;
    ASSERT_TRUE(test::typeKeys({control, escape}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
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
