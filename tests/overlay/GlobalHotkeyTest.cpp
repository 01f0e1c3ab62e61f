#include "overlay/GlobalHotkey.h"
#include "notch/NotchModel.h"
#include "notch/PageHotkeys.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using overlay::GlobalHotkey;

namespace {

constexpr unsigned control = platform::carbonControlKey;
constexpr unsigned shift = platform::carbonShiftKey;
using Grabs = QSet<QPair<int, unsigned>>;

class GlobalHotkeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto grabber = std::make_unique<test::FakeKeyGrabber>();
        keys = grabber.get();
        GlobalHotkey::setup(std::move(grabber));
    }
    test::FakeKeyGrabber* keys = nullptr;
};

TEST_F(GlobalHotkeyTest, RegistersRunsAndUnregisters) {
    test::LogCapture log;
    int runs = 0;
    GlobalHotkey hotkey(std::nullopt, [&] { return ++runs, 0; });
    hotkey.registerFor(QStringLiteral("Control+Escape"));
    EXPECT_TRUE(hotkey.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully registered hotkey: Control+Escape")));
    EXPECT_EQ(GlobalHotkey::hotkeys().value(hotkey.hotkeyId()), &hotkey);
    keys->press(53, control);
    EXPECT_EQ(runs, 1);

    hotkey.unregister();
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_TRUE(keys->grabbed.isEmpty());
    EXPECT_FALSE(GlobalHotkey::hotkeys().contains(hotkey.hotkeyId()));
    keys->press(53, control);
    EXPECT_EQ(runs, 1);
    hotkey.unregister();
    EXPECT_TRUE(log.contains(QStringLiteral("No hotkey to unregister")));
}

TEST_F(GlobalHotkeyTest, ANewShortcutReplacesTheOldCombination) {
    test::LogCapture log;
    int runs = 0;
    GlobalHotkey hotkey(std::nullopt, [&] { return ++runs, 0; });
    hotkey.registerFor(QStringLiteral("Control+Escape"));
    hotkey.registerFor(QStringLiteral("Control+Shift+Escape"));
    EXPECT_TRUE(log.contains(QStringLiteral("Unregistered old hotkey with status: 0")));
    keys->press(53, control);
    EXPECT_EQ(runs, 0);
    keys->press(53, control | shift);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(keys->grabbed, (Grabs{{53, control | shift}}));

    // Losing and regaining a recorder's focus: one registration again, with its stored shortcut.
    log.clear();
    hotkey.unregister();
    hotkey.registerFor();
    EXPECT_FALSE(log.contains(QStringLiteral("Unregistered old hotkey")));
    EXPECT_EQ(keys->grabbed, (Grabs{{53, control | shift}}));
    EXPECT_EQ(hotkey.shortcut(), QStringLiteral("Control+Shift+Escape"));
}

TEST_F(GlobalHotkeyTest, BadShortcutsAndRefusalsLeaveItUnregistered) {
    test::LogCapture log;
    GlobalHotkey hotkey(std::nullopt, [] { return 0; });
    hotkey.registerFor();
    EXPECT_TRUE(log.contains(QStringLiteral("No shortcut provided for registration")));
    for (const char* bad : {"Command++", "Command+F25", "Control+Shift"}) {
        hotkey.registerFor(QString::fromUtf8(bad));
        EXPECT_FALSE(hotkey.isRegistered()) << bad;
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid key in shortcut: ") + QString::fromUtf8(bad))) << bad;
    }
    // A bare key, or Shift with a key that types or edits text, would be taken from every other program; of two
    // keys the last would be taken unasked.
    const char* shiftAlone = "Shift alone leaves its key typing or editing text";
    for (const auto& [bad, why] : {std::pair{"a", "it has no modifier"}, std::pair{"escape", "it has no modifier"},
                                   std::pair{"cmd+a+b", "it has more than one key"}, std::pair{"Shift+A", shiftAlone},
                                   std::pair{"Shift+Space", shiftAlone}, std::pair{"Shift+Return", shiftAlone},
                                   std::pair{"Shift+Home", shiftAlone}, std::pair{"Shift+Keypad 1", shiftAlone}}) {
        hotkey.registerFor(QString::fromUtf8(bad));
        EXPECT_FALSE(hotkey.isRegistered()) << bad;
        EXPECT_TRUE(log.contains(QStringLiteral("Refused shortcut %1: %2").arg(QLatin1String(bad), QLatin1String(why))))
            << bad;
    }
    EXPECT_TRUE(keys->grabbed.isEmpty());
    // A function key may stand alone or with Shift; Shift may join Control.
    hotkey.registerFor(QStringLiteral("F12"));
    EXPECT_EQ(keys->grabbed, (Grabs{{111, 0u}}));
    hotkey.registerFor(QStringLiteral("Shift+F5"));
    EXPECT_EQ(keys->grabbed, (Grabs{{96, shift}}));
    hotkey.registerFor(QStringLiteral("Control+Shift+A"));
    EXPECT_EQ(keys->grabbed, (Grabs{{0, control | shift}}));
    keys->taken.insert({53, control});
    hotkey.registerFor(QStringLiteral("Control+Escape"));
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to register hotkey")));
    EXPECT_TRUE(keys->grabbed.isEmpty());
}

// A hot key sits on every key that gives its key in the layout in force (a character's text, a named key's keysym)
// and moves with it; one that was unregistered (a recorder listening) stays so. `press` of a design key code with
// Control: the hot key that fires, -1 for none.
TEST_F(GlobalHotkeyTest, HotKeysFollowTheKeyboardLayout) {
    constexpr quint32 escape = 0xff1b, capsLock = 0xffe5;
    struct Layout {
        const char* name;
        QHash<int, QString> keys; // evdev code -> text
        QHash<int, quint32> keysyms;
        Grabs grabbed;
        std::vector<std::pair<int, int>> presses;
    };
    // US; then German-like, Escape and Caps Lock swapped, a backslash also on the ISO key (evdev 86, design 10).
    // Evdev 21, 44, 39, 43, 1, 58 are design codes 16 (US Y), 6 (US Z), 41, 42, 53 (Escape), 57 (Caps Lock).
    const Layout us{"us",
                    {{21, "y"}, {44, "z"}, {39, ";"}, {43, "\\"}, {86, "<"}},
                    {{1, escape}, {58, capsLock}},
                    {{6, control}, {16, control}, {53, control}, {42, control}},
                    {{6, 0}, {16, 1}, {53, 3}, {42, 4}, {57, -1}, {10, -1}, {41, -1}}};
    const Layout german{"german",
                        {{21, "z"}, {44, "y"}, {39, "\u00F6"}, {43, "\\"}, {86, "\\"}},
                        {{58, escape}, {1, capsLock}},
                        {{16, control}, {6, control}, {41, control}, {57, control}, {42, control}, {10, control}},
                        {{16, 0}, {6, 1}, {41, 2}, {57, 3}, {53, -1}, {42, 4}, {10, 4}}};
    test::FakeKeyboardLayout fake;
    struct RestoreLayout {
        ~RestoreLayout() { platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;
    const auto use = [&](const Layout& layout) {
        fake.keys.clear();
        for (auto it = layout.keys.cbegin(); it != layout.keys.cend(); ++it)
            fake.keys.insert(it.key(), QString::fromUtf8(it.value().toUtf8()));
        fake.keysyms = layout.keysyms;
        platform::KeyboardLayout::setCurrent(nullptr);
        platform::KeyboardLayout::setCurrent(&fake);
    };

    test::LogCapture log;
    const char* shortcuts[] = {"Control+Z", "Control+Y", "Control+\u00F6", "Control+Escape", "Control+\\"};
    std::vector<int> fired(std::size(shortcuts));
    std::vector<std::unique_ptr<GlobalHotkey>> hotkeys;
    use(us);
    for (size_t i = 0; i < std::size(shortcuts); ++i) {
        hotkeys.push_back(std::make_unique<GlobalHotkey>(std::nullopt, [&fired, i] { return ++fired[i], 0; }));
        hotkeys.back()->registerFor(QString::fromUtf8(shortcuts[i]));
    }
    GlobalHotkey paused(std::nullopt, [] { return 0; });
    paused.registerFor(QStringLiteral("Control+;"));
    EXPECT_EQ(keys->grabbed, us.grabbed + Grabs({{41, control}}));
    paused.unregister();
    for (const Layout* layout : {&us, &german, &us, &german}) {
        SCOPED_TRACE(layout->name);
        use(*layout);
        EXPECT_TRUE(QTest::qWaitFor([&] { return keys->grabbed == layout->grabbed; }, 5000));
        EXPECT_EQ(hotkeys[2]->isRegistered(), layout == &german) << "no key types the umlaut in the US layout";
        EXPECT_FALSE(paused.isRegistered());
        for (const auto& [code, fires] : layout->presses) {
            std::fill(fired.begin(), fired.end(), 0);
            keys->press(code, control);
            std::vector<int> expected(fired.size());
            if (fires >= 0)
                expected[size_t(fires)] = 1;
            EXPECT_EQ(fired, expected) << "design key code " << code;
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Keyboard layout changed: registering Control+Z again")));
}

// Hot keys that meet on one key: the window system's grab stays while any of them holds it, and a press runs one
// of them: the one whose key types its character there before one that only falls back to a US place, else the
// first registered.
TEST_F(GlobalHotkeyTest, HotKeysSharingAKeyKeepItAndOneOfThemRuns) {
    test::FakeKeyboardLayout cyrillic; // no Latin letters: z falls back to its US key, where я is
    cyrillic.keys = {{44, QString::fromUtf8("\u044F")}};
    platform::KeyboardLayout::setCurrent(&cyrillic);
    struct RestoreLayout {
        ~RestoreLayout() { platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;
    int zRuns = 0;
    int yaRuns = 0;
    GlobalHotkey z(std::nullopt, [&] { return ++zRuns, 0; });
    GlobalHotkey ya(std::nullopt, [&] { return ++yaRuns, 0; });
    z.registerFor(QStringLiteral("Control+Z"));
    ya.registerFor(QString::fromUtf8("Control+\u042F"));
    ASSERT_TRUE(z.isRegistered() && ya.isRegistered());
    EXPECT_EQ(keys->grabbed, (Grabs{{6, control}}));
    keys->press(6, control);
    EXPECT_EQ(std::pair(zRuns, yaRuns), std::pair(0, 1));
    ya.unregister();
    EXPECT_EQ(keys->grabbed, (Grabs{{6, control}}));
    keys->press(6, control);
    EXPECT_EQ(std::pair(zRuns, yaRuns), std::pair(1, 1));

    // One shortcut for two hot keys: the later one is refused, and takes the keys once the first moves away.
    test::LogCapture log;
    int firstRuns = 0;
    int secondRuns = 0;
    GlobalHotkey first(std::nullopt, [&] { return ++firstRuns, 0; });
    GlobalHotkey second(std::nullopt, [&] { return ++secondRuns, 0; });
    first.registerFor(QStringLiteral("Control+Shift+Escape"));
    second.registerFor(QStringLiteral("ctrl+shift+esc"));
    EXPECT_FALSE(second.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Refused shortcut ctrl+shift+esc: Control+Shift+Escape takes its keys")));
    keys->press(53, control | shift);
    EXPECT_EQ(std::pair(firstRuns, secondRuns), std::pair(1, 0));
    first.registerFor(); // registered again (as after a layout change): it keeps its place
    keys->press(53, control | shift);
    EXPECT_EQ(std::pair(firstRuns, secondRuns), std::pair(2, 0));
    first.registerFor(QStringLiteral("Control+Option+Escape"));
    EXPECT_TRUE(second.isRegistered());
    keys->press(53, control | shift);
    keys->press(53, control | platform::carbonOptionKey);
    EXPECT_EQ(std::pair(firstRuns, secondRuns), std::pair(3, 1));
    EXPECT_EQ(keys->grabbed, (Grabs{{6, control}, {53, control | shift}, {53, control | platform::carbonOptionKey}}));
    second.unregister();
    first.unregister();
    z.unregister();
    EXPECT_TRUE(keys->grabbed.isEmpty());
}

// Hot keys that come to take one key when the layout changes: the later one is refused while they do, and takes its
// keys again once they part. The slash key (evdev 53, design 44) and the keypad's divide (evdev 98, design 75)
// both type "/" in the first layout; in the second only the keypad's does.
TEST_F(GlobalHotkeyTest, AHotKeyYieldsWhileAnEarlierOneTakesItsKeys) {
    test::FakeKeyboardLayout both;
    both.keys = {{53, QStringLiteral("/")}, {98, QStringLiteral("/")}};
    test::FakeKeyboardLayout keypadOnly;
    keypadOnly.keys = {{98, QStringLiteral("/")}};
    struct RestoreLayout {
        ~RestoreLayout() { platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;
    platform::KeyboardLayout::setCurrent(&both);
    test::LogCapture log;
    int findRuns = 0;
    int toggleRuns = 0;
    GlobalHotkey find(std::nullopt, [&] { return ++findRuns, 0; });
    GlobalHotkey toggle(std::nullopt, [&] { return ++toggleRuns, 0; });
    find.registerFor(QStringLiteral("Control+/"));
    toggle.registerFor(QStringLiteral("Control+Keypad Divide"));
    ASSERT_TRUE(find.isRegistered() && toggle.isRegistered());
    EXPECT_EQ(keys->grabbed, (Grabs{{44, control}, {75, control}}));

    // Find's and the toggle's runs after Control with the keypad's divide, in each layout.
    for (const auto& [layout, toggleRegistered, runs] :
         {std::tuple{&both, true, std::pair(0, 1)}, std::tuple{&keypadOnly, false, std::pair(1, 0)},
          std::tuple{&both, true, std::pair(0, 1)}}) {
        platform::KeyboardLayout::setCurrent(layout);
        EXPECT_TRUE(QTest::qWaitFor([&] { return toggle.isRegistered() == toggleRegistered; }, 5000));
        findRuns = toggleRuns = 0;
        keys->press(75, control);
        EXPECT_EQ(std::pair(findRuns, toggleRuns), runs);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Refused shortcut Control+Keypad Divide: Control+/ takes its keys")));

    // A combination another client held is tried again at the next layout change, which leaves its keys as they
    // were.
    keys->taken.insert({53, control});
    GlobalHotkey escape(std::nullopt, [] { return 0; });
    escape.registerFor(QStringLiteral("Control+Escape"));
    EXPECT_FALSE(escape.isRegistered());
    keys->taken.clear();
    platform::KeyboardLayout::setCurrent(&keypadOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return escape.isRegistered(); }, 5000));
}

TEST_F(GlobalHotkeyTest, TheHandlerMatchesIdAndSignature) {
    test::LogCapture log;
    int runs = 0;
    GlobalHotkey hotkey(QStringLiteral("Command+T"), [&] { return ++runs, 7; });
    hotkey.registerFor();
    EXPECT_EQ(GlobalHotkey::handleHotkeyEvent(GlobalHotkey::hotkeyType, hotkey.hotkeyId()), 7);
    EXPECT_EQ(GlobalHotkey::handleHotkeyEvent(0x41424344, hotkey.hotkeyId()), 0);
    EXPECT_EQ(GlobalHotkey::handleHotkeyEvent(GlobalHotkey::hotkeyType, hotkey.hotkeyId() + 100), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("No matching hotkey found for event")));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GlobalHotkey::hotkeyType, 0x4F525654u);
    GlobalHotkey other(std::nullopt, [] { return 0; });
    EXPECT_EQ(other.hotkeyId(), hotkey.hotkeyId() + 1);
}

TEST_F(GlobalHotkeyTest, PageKeysToggleTheirPageOnTheNextTurn) {
    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    notch::NotchModel::Environment environment;
    environment.scheduler = &clock;
    environment.workspace = &workspace;
    notch::NotchModel model(nullptr, environment);
    auto modelRef = [&]() -> notch::NotchModel& { return model; };
    GlobalHotkey terminal(QStringLiteral("Control+Escape"),
                          notch::pageToggleAction(modelRef, notch::NotchPage::terminal));
    GlobalHotkey agent(QStringLiteral("Control+Shift+Escape"),
                       notch::pageToggleAction(modelRef, notch::NotchPage::agent));
    terminal.registerFor();
    agent.registerFor();

    workspace.front = test::application(QStringLiteral("XTerm"));
    keys->press(53, control);
    EXPECT_FALSE(model.isExpanded()) << "the reaction waits for the next turn";
    clock.runPending();
    EXPECT_TRUE(model.isExpanded());
    EXPECT_EQ(model.page(), notch::NotchPage::terminal);
    EXPECT_EQ(model.previouslyActiveApp(), workspace.front);

    // Another page's key switches pages; its own key closes the notch and returns the focus.
    model.setPage(notch::NotchPage::music);
    keys->press(53, control);
    clock.runPending();
    EXPECT_TRUE(model.isExpanded());
    EXPECT_EQ(model.page(), notch::NotchPage::terminal);
    keys->press(53, control | shift);
    clock.runPending();
    EXPECT_EQ(model.page(), notch::NotchPage::agent);
    keys->press(53, control | shift);
    clock.runPending();
    EXPECT_FALSE(model.isExpanded());
    clock.advance(0.1);
    ASSERT_EQ(workspace.activated.size(), 1);
    EXPECT_EQ(workspace.activated.first().bundleIdentifier, QStringLiteral("XTerm"));

    // While a shortcut recorder has focus the keys do nothing.
    model.setIsShortcutInputFocused(true);
    keys->press(53, control);
    clock.advance(1);
    EXPECT_FALSE(model.isExpanded());
}

} // namespace
