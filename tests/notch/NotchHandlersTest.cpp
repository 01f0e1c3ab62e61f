// What the notch view does when the model changes.
#include "notch/NotchViewFixture.h"
#include "notch/PageHotkeys.h"
#include "overlay/GlobalHotkey.h"

using namespace orvanta;
using notch::NotchPage;

namespace {

// Adds nothing to the shared fixture; each test calls build() itself, so the hot key test can
// register its shortcuts before that call.
class NotchHandlersTest : public test::NotchViewFixture {};

// A new song opens the notch when it is collapsed, and the notch then closes by itself after 3
// seconds.
TEST_F(NotchHandlersTest, ANewSongOpensTheCollapsedNotchAsANotification) {
    build();
    model->setNowPlayingName(QStringLiteral("Song A"));
    EXPECT_TRUE(model->isExpanded());
    EXPECT_EQ(model->page(), NotchPage::nowPlayingNotification);
    EXPECT_TRUE(model->isAutoCollapsePending());
    clock.advance(3.0);
    EXPECT_FALSE(model->isExpanded());

    model->expand(NotchPage::music);
    model->setNowPlayingName(QStringLiteral("Song B"));
    EXPECT_EQ(model->page(), NotchPage::music) << "while expanded nothing happens";
    EXPECT_FALSE(model->isAutoCollapsePending());
}

// Each change has its own one-second timer, which a later change neither restarts nor cancels. The
// changes at 0 and 0.6 s clear the highlight at 1.0 and 1.6 s.
TEST_F(NotchHandlersTest, APlayStateChangeLightsTheNotchForASecond) {
    build();
    model->setNowPlaying(true);
    EXPECT_TRUE(model->isHighlighted());
    clock.advance(0.6);
    model->setNowPlaying(false);
    clock.advance(0.4);
    EXPECT_FALSE(model->isHighlighted()) << "the first change clears its highlight after its own second";
    // Lit by hand because the first timer has just cleared it; otherwise the second timer, due at
    // 1.6 s, would have nothing visible to clear.
    model->setIsHighlighted(true);
    clock.advance(0.59);
    EXPECT_TRUE(model->isHighlighted());
    clock.advance(0.01);
    EXPECT_FALSE(model->isHighlighted()) << "…and the second after its own";
}

TEST_F(NotchHandlersTest, HotKeysFollowTheShortcutsAndPauseForTheRecorder) {
    auto grabber = std::make_unique<test::FakeKeyGrabber>();
    // setup takes over the grabber, so this plain pointer is kept to inspect it; it must not be
    // used after the setup call at the end.
    test::FakeKeyGrabber* keys = grabber.get();
    overlay::GlobalHotkey::setup(std::move(grabber));
    notch::toggleHotkey().registerFor(settings().toggleShortcut());
    notch::agentHotkey().registerFor(settings().agentToggleShortcut());
    build();
    ASSERT_EQ(keys->grabbed.size(), 2);

    model->setIsShortcutInputFocused(true);
    EXPECT_TRUE(keys->grabbed.isEmpty());
    // A shortcut saved while the recorder listens is registered at once…
    settings().setToggleShortcut(QStringLiteral("Control+Shift+T"));
    // Just the toggle key is back; the agent's stays released until the recorder stops.
    EXPECT_EQ(keys->grabbed.size(), 1);
    EXPECT_EQ(*notch::toggleHotkey().shortcut(), QStringLiteral("Control+Shift+T"));
    // …and both come back, with their stored shortcuts, when it stops.
    model->setIsShortcutInputFocused(false);
    EXPECT_EQ(keys->grabbed.size(), 2);
    EXPECT_TRUE(notch::agentHotkey().isRegistered());

    settings().setAgentToggleShortcut(QStringLiteral("Control+Shift+A"));
    EXPECT_EQ(*notch::agentHotkey().shortcut(), QStringLiteral("Control+Shift+A"));
    // The hot keys and the grabber outlive the test, so both keys are released and a fresh fake is
    // put in place for whatever runs next.
    notch::toggleHotkey().unregister();
    notch::agentHotkey().unregister();
    overlay::GlobalHotkey::setup(std::make_unique<test::FakeKeyGrabber>());
}

TEST_F(NotchHandlersTest, ExpandingTakesTheFocusUnlessItIsANotification) {
    build();
    auto* surface = static_cast<platform::RecordingOverlaySurface*>(window->surface());
    // The count is never reset here, so each step takes a new baseline and compares with that.
    const int before = surface->activateCount;
    model->expand(NotchPage::settings);
    const int atStart = surface->activateCount;
    EXPECT_GT(atStart, before);
    clock.advance(0.33);
    EXPECT_GT(surface->activateCount, atStart) << "again when the animation ends";
    const int expanded = surface->activateCount;
    model->collapse(false, true);
    clock.advance(1);
    EXPECT_EQ(surface->activateCount, expanded) << "collapsing takes nothing";
    const int collapsed = surface->activateCount;
    model->expand(NotchPage::nowPlayingNotification, true, 3.0, false);
    clock.advance(0.33);
    EXPECT_EQ(surface->activateCount, collapsed);
    model->collapse(false, true);
    clock.advance(1);

    // The user switches to another application while the notch opens: its end does not take the focus back
    // (that application's activation is still on its way). The one that was in front before is no switch.
    struct Case {
        const char* frontAtTheEnd;
        quint32 window;
        bool takenAgain;
    };
    // Browser is another application, so the focus stays with it. Editor was already in front at
    // the start, and Orvanta, in window 3, is the notch's own application, so neither counts as a
    // switch.
    for (const Case& c : {Case{"Browser", 2, false}, Case{"Editor", 1, true}, Case{"Orvanta", 3, true}}) {
        SCOPED_TRACE(c.frontAtTheEnd);
        workspace.front = test::application(QStringLiteral("Editor"), 1);
        model->expand(NotchPage::terminal, false, 0, true);
        // Read after expand, whose own activation at the start must not count as the one at the
        // end.
        const int started = surface->activateCount;
        workspace.front = test::application(QString::fromLatin1(c.frontAtTheEnd), c.window);
        clock.advance(0.33);
        EXPECT_EQ(surface->activateCount > started, c.takenAgain);
        model->collapse(false, true);
        clock.advance(1);
    }
}

} // namespace
