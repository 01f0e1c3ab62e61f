// The page hot keys: each opens the notch on its page on the next turn, closes it when it shows there already, and
// does nothing while a shortcut recorder has the focus.
#include "notch/PageHotkeys.h"
#include "notch/NotchModel.h"
#include "platform/KeyCodes.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"

#include <gtest/gtest.h>

using namespace orvanta;

namespace {

constexpr unsigned control = platform::carbonControlKey;
constexpr unsigned shift = platform::carbonShiftKey;

// Hot-key presses come from a fake key grabber.
class PageHotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        auto grabber = std::make_unique<test::FakeKeyGrabber>();
        keys = grabber.get();
        overlay::GlobalHotkey::setup(std::move(grabber));
    }
    test::FakeKeyGrabber* keys = nullptr;
};

TEST_F(PageHotkeys, ToggleTheirPageOnTheNextTurn) {
    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    notch::NotchModel::Environment environment;
    environment.scheduler = &clock;
    environment.workspace = &workspace;
    notch::NotchModel model(nullptr, environment);
    auto modelRef = [&]() -> notch::NotchModel& { return model; };
    overlay::GlobalHotkey terminal(QStringLiteral("Control+Escape"),
                                   notch::pageToggleAction(modelRef, notch::NotchPage::terminal));
    overlay::GlobalHotkey agent(QStringLiteral("Control+Shift+Escape"),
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
