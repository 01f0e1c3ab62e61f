#include "overlay/GlobalHotkey.h"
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

} // namespace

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
    for (const char* bad : {"Command++", "Command+F1", "Control+Shift"}) {
        hotkey.registerFor(QString::fromUtf8(bad));
        EXPECT_FALSE(hotkey.isRegistered()) << bad;
        EXPECT_TRUE(log.contains(QStringLiteral("Invalid key in shortcut: ") + QString::fromUtf8(bad))) << bad;
    }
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
