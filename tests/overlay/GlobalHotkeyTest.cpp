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
    EXPECT_TRUE(keys->grabs.isEmpty());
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
    EXPECT_EQ(keys->grabs.size(), 1);

    // Losing and regaining a recorder's focus: one registration again, with its stored shortcut.
    log.clear();
    hotkey.unregister();
    hotkey.registerFor();
    EXPECT_FALSE(log.contains(QStringLiteral("Unregistered old hotkey")));
    EXPECT_EQ(keys->grabs.size(), 1);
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
    EXPECT_TRUE(keys->grabs.isEmpty());
    // A function key may stand alone or with Shift; Shift may join Control.
    hotkey.registerFor(QStringLiteral("F12"));
    EXPECT_EQ(keys->grabs.value(hotkey.hotkeyId()), qMakePair(111, 0u));
    hotkey.registerFor(QStringLiteral("Shift+F5"));
    EXPECT_EQ(keys->grabs.value(hotkey.hotkeyId()), qMakePair(96, shift));
    hotkey.registerFor(QStringLiteral("Control+Shift+A"));
    EXPECT_EQ(keys->grabs.value(hotkey.hotkeyId()), qMakePair(0, control | shift));
    keys->taken.insert({53, control});
    hotkey.registerFor(QStringLiteral("Control+Escape"));
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to register hotkey")));
    EXPECT_TRUE(keys->grabs.isEmpty());
}

// A hot key sits on the key that types its character, and moves when the layout moves the character; one that
// was unregistered (a recorder listening) stays so.
TEST_F(GlobalHotkeyTest, HotKeysFollowTheKeyboardLayout) {
    test::FakeKeyboardLayout us;
    us.keys = {{21, QStringLiteral("y")}, {44, QStringLiteral("z")}, {39, QStringLiteral(";")}};
    test::FakeKeyboardLayout german;
    german.keys = {{21, QStringLiteral("z")}, {44, QStringLiteral("y")}, {39, QStringLiteral("ö")}};
    platform::KeyboardLayout::setCurrent(&german);
    struct RestoreLayout {
        ~RestoreLayout() { platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;

    test::LogCapture log;
    int redo = 0;
    GlobalHotkey z(std::nullopt, [&] { return ++redo, 0; });
    GlobalHotkey umlaut(std::nullopt, [] { return 0; });
    GlobalHotkey paused(std::nullopt, [] { return 0; });
    z.registerFor(QStringLiteral("Control+Z"));
    umlaut.registerFor(QStringLiteral("Control+ö"));
    paused.registerFor(QStringLiteral("Control+Y"));
    EXPECT_EQ(keys->grabs.value(z.hotkeyId()), qMakePair(16, control)) << "the key that types z here";
    EXPECT_EQ(keys->grabs.value(umlaut.hotkeyId()), qMakePair(41, control));
    keys->press(6, control); // the key that types y
    EXPECT_EQ(redo, 0);
    keys->press(16, control);
    EXPECT_EQ(redo, 1);
    paused.unregister();

    platform::KeyboardLayout::setCurrent(&us);
    EXPECT_TRUE(QTest::qWaitFor([&] { return keys->grabs.value(z.hotkeyId()) == qMakePair(6, control); }, 5000));
    EXPECT_TRUE(log.contains(QStringLiteral("Keyboard layout changed: registering Control+Z again")));
    // No key types ö now: not registered, but it comes back with a layout that has it.
    EXPECT_FALSE(umlaut.isRegistered());
    EXPECT_FALSE(paused.isRegistered());
    platform::KeyboardLayout::setCurrent(&german);
    EXPECT_TRUE(QTest::qWaitFor([&] { return umlaut.isRegistered(); }, 5000));
    EXPECT_EQ(keys->grabs.value(umlaut.hotkeyId()), qMakePair(41, control));
    EXPECT_EQ(keys->grabs.value(z.hotkeyId()), qMakePair(16, control));
    EXPECT_FALSE(paused.isRegistered());
    EXPECT_EQ(keys->grabs.size(), 2);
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
