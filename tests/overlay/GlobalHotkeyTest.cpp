#include "overlay/GlobalHotkey.h"
#include "notch/NotchModel.h"
#include "notch/PageHotkeys.h"
#include "platform/KeyCodes.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"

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
    // A bare key would be taken from every other program; of two keys the last would be taken unasked.
    for (const auto& [bad, why] : {std::pair{"a", "it has no modifier"}, std::pair{"escape", "it has no modifier"},
                                   std::pair{"cmd+a+b", "it has more than one key"}}) {
        hotkey.registerFor(QString::fromUtf8(bad));
        EXPECT_FALSE(hotkey.isRegistered()) << bad;
        EXPECT_TRUE(log.contains(QStringLiteral("Refused shortcut %1: %2").arg(QLatin1String(bad), QLatin1String(why))))
            << bad;
    }
    EXPECT_TRUE(keys->grabs.isEmpty());
    // A function key may stand alone.
    hotkey.registerFor(QStringLiteral("F12"));
    EXPECT_EQ(keys->grabs.value(hotkey.hotkeyId()), qMakePair(111, 0u));
    keys->taken.insert({53, control});
    hotkey.registerFor(QStringLiteral("Control+Escape"));
    EXPECT_FALSE(hotkey.isRegistered());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to register hotkey")));
    EXPECT_TRUE(keys->grabs.isEmpty());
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
