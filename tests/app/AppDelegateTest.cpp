/*
 * These tests drive the application delegate's reactions to window and application activations, to
 * the outcome of its music probe, to shutdown and to a preview launch. In the fixture, a fake
 * workspace reports which application came to the front, the delegate decides what that means, and
 * the notch model carries it out. Collapses caused by activations are deferred through a manual
 * clock, so a test acts first, then moves the clock, then looks at the model. Several tests also
 * check the log text, which tells apart decisions that leave the model in the same state.
 */
#include "app/AppDelegate.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/PageHotkeys.h"
#include "overlay/NotchWindow.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace orvanta;
using app::AppDelegate;
using notch::NotchPage;
using platform::RunningApplication;

namespace {

class ActivationTest : public ::testing::Test {
  protected:
    // Starts only the activation monitoring rather than a full launch, so no window or probe is
    // involved. The dialog service is replaced by a counter, which lets the probe test see how
    // often it would have been shown.
    ActivationTest() {
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
        AppDelegate::Services services;
        services.showAutomationDialog = [this] { ++dialogs; };
        delegate = std::make_unique<AppDelegate>(services, model.get());
        delegate->setupAppActivationMonitoring();
    }

    // Moves the clock after expanding, so that work the expansion itself scheduled is not mixed up
    // with the reaction under test.
    void expandOn(NotchPage page) {
        model->expand(page);
        clock.advance(1);
    }

    // Declaration order matters: the model holds pointers to the clock and workspace, and the
    // delegate holds one to the model. Members are destroyed in reverse, so each user goes before
    // what it points to.
    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<AppDelegate> delegate;
    int dialogs = 0;
};

TEST_F(ActivationTest, CollapsedRemembersRegularApplicationsOnly) {
    workspace.bringToFront(test::application(QStringLiteral("XTerm"), 1));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));
    // An accessory application is passed over, so the one remembered before it stays.
    workspace.bringToFront(
        test::application(QStringLiteral("Tray"), 2, RunningApplication::ActivationPolicy::accessory));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));
    // Our own activations never count.
    workspace.bringToFront(test::application(QStringLiteral("Orvanta"), 3));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));
}

TEST_F(ActivationTest, AnotherApplicationCollapsesTheExpandedNotchOnTheNextTurn) {
    test::LogCapture log;
    expandOn(NotchPage::music);
    workspace.bringToFront(test::application(QStringLiteral("Firefox"), 4));
    EXPECT_TRUE(log.contains(QStringLiteral("Another app activated (Firefox), collapsing notch")));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("Firefox"));
    // The application is remembered at once, but the collapse waits for the scheduler; the notch
    // is still open until pending work runs.
    EXPECT_TRUE(model->isExpanded());
    clock.runPending();
    EXPECT_FALSE(model->isExpanded());
    clock.advance(1);
    EXPECT_TRUE(workspace.activated.isEmpty()) << "the remembered application is not reactivated";

    // Our own activation never collapses.
    expandOn(NotchPage::music);
    workspace.bringToFront(test::application(QStringLiteral("Orvanta"), 9));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
}

TEST_F(ActivationTest, SuppressedAutoCollapseKeepsTheNotchOpen) {
    test::LogCapture log;
    model->setSuppressAutoCollapse(true);
    expandOn(NotchPage::agent);
    workspace.bringToFront(test::application(QStringLiteral("Nautilus"), 5));
    // Without moving the clock the next check would prove nothing, since even a real collapse
    // would still be waiting.
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(log.contains(QStringLiteral("Another app activated (Nautilus), but auto-collapse is suppressed")));

    QWindow dialog;
    delegate->handleWindowDidBecomeKey(&dialog);
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(log.contains(QStringLiteral("External window became key, but auto-collapse is suppressed")));
}

TEST_F(ActivationTest, AnAuthenticationDialogDoesNotCollapseTheTerminalPage) {
    test::LogCapture log;
    overlay::NotchWindow window(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
    window.setupWindow([&] { return new notch::NotchView(model.get()); });
    // The cast is sound because the window was given exactly this surface type two lines up.
    auto* surface = static_cast<platform::RecordingOverlaySurface*>(window.surface());
    model->setPreviouslyActiveApp(test::application(QStringLiteral("XTerm"), 1));
    expandOn(NotchPage::terminal);
    // Taken after expanding, so that activations caused by opening the page are not counted
    // against the dialog.
    const int activationsBefore = surface->activateCount;

    workspace.bringToFront(test::application(QStringLiteral("Polkit-gnome-authentication-agent-1"), 6));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(model->suppressAutoCollapseForSecurityAgent());
    // XTerm, set above, is forgotten once the dialog appears, and the dialog does not take its
    // place.
    EXPECT_EQ(model->previouslyActiveApp(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Activated app is an authentication dialog, not collapsing...")));

    // The next foreign activation takes the focus back instead of collapsing, and clears the flag.
    workspace.bringToFront(test::application(QStringLiteral("XTerm"), 1));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_FALSE(model->suppressAutoCollapseForSecurityAgent());
    // Exactly one more activation: the notch reclaims the focus once, for the XTerm activation and
    // not for the dialog.
    EXPECT_EQ(surface->activateCount, activationsBefore + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Taking focus after authentication dialog...")));

    // On another page the dialog collapses the notch like any application.
    model->setPage(NotchPage::music);
    workspace.bringToFront(test::application(QStringLiteral("Gcr-prompter"), 7));
    clock.advance(1);
    EXPECT_FALSE(model->isExpanded());
}

TEST(AuthenticationDialogs, KnownClasses) {
    // Both capitalised and lower-case spellings count, and so do variants with a toolkit suffix
    // such as pinentry-gtk-2.
    for (const char* id : {"Polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1", "lxpolkit",
                           "Gcr-prompter", "gcr-prompter", "Pinentry", "pinentry-gtk-2", "Ssh-askpass", "ksshaskpass"})
        EXPECT_TRUE(platform::isAuthenticationDialog(QString::fromLatin1(id))) << id;
    for (const char* id : {"", "XTerm", "firefox", "Gnome-terminal", "keepassxc"})
        EXPECT_FALSE(platform::isAuthenticationDialog(QString::fromLatin1(id))) << id;
}

TEST_F(ActivationTest, AnotherWindowOfOursBecomingKeyCollapses) {
    test::LogCapture log;
    overlay::NotchWindow window(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
    window.setupWindow([&] { return new notch::NotchView(model.get()); });
    overlay::setNotchWindow(&window);
    expandOn(NotchPage::music);
    model->setPreviouslyActiveApp(test::application(QStringLiteral("XTerm"), 1));

    // The overlay itself, or a window it owns, never does.
    delegate->handleWindowDidBecomeKey(window.window()->windowHandle());
    QWindow child;
    // The transient parent is what marks this window as belonging to the overlay; the later panel
    // has none and so counts as external.
    child.setTransientParent(window.window()->windowHandle());
    delegate->handleWindowDidBecomeKey(&child);
    delegate->handleWindowDidBecomeKey(nullptr);
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());

    QWindow panel;
    delegate->handleWindowDidBecomeKey(&panel);
    // The remembered application is dropped immediately, before the deferred collapse has run.
    EXPECT_EQ(model->previouslyActiveApp(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("External window became key, collapsing notch")));
    clock.runPending();
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(window.ignoresMouseEvents());

    // Collapsed: nothing to do.
    log.clear();
    delegate->handleWindowDidBecomeKey(&panel);
    // This shorter text would match both the collapsing and the suppressed message, which is why
    // the log had to be emptied of the earlier one first.
    EXPECT_FALSE(log.contains(QStringLiteral("External window")));
    // The registered pointer is global and the window is local, so it must be cleared before the
    // window goes out of scope.
    overlay::setNotchWindow(nullptr);
}

TEST_F(ActivationTest, ProbeOutcomesThatDoNotProveAccessShowTheDialog) {
    test::LogCapture log;
    expandOn(NotchPage::terminal);
    // A probe result pairs an output with an error. An error saying that the player isn't running
    // is no sign of refused access, so no dialog appears and the notch stays open.
    delegate->judgeAutomationProbe({std::nullopt, QStringLiteral("Application isn't running.")});
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(log.contains(QStringLiteral("MPD not running, but automation permissions seem OK")));
    // A permission error shows the dialog and collapses the notch without waiting for the clock.
    // The log carries the error in lower case, so ACK becomes ack.
    delegate->judgeAutomationProbe({std::nullopt, QStringLiteral("ACK [4@0] {status} you don't have permission")});
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(
        log.contains(QStringLiteral("MPD automation access denied: ack [4@0] {status} you don't have permission")));
    // Neither output nor error proves access either, so the count goes from 1 to 2; real output
    // then leaves it at 2.
    delegate->judgeAutomationProbe({std::nullopt, std::nullopt});
    EXPECT_EQ(dialogs, 2);
    delegate->judgeAutomationProbe({QStringLiteral("state: stop"), std::nullopt});
    EXPECT_EQ(dialogs, 2);
}

TEST_F(ActivationTest, ShutdownWaitsForTheProbe) {
    model->appSettings()->setEnableAppleMusicIntegration(true);
    std::atomic<bool> finished{false};
    AppDelegate::Services services;
    // The probe runs on another thread and writes to a local of this test, so it must have ended
    // before the test returns. The sleep keeps it busy while the delegate is destroyed.
    services.musicProbe = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
        return music::MusicProbeResult{QStringLiteral("state: stop"), std::nullopt};
    };
    auto probing = std::make_unique<AppDelegate>(services, model.get());
    QSignalSpy judged(probing.get(), &AppDelegate::automationProbeJudged);
    probing->requestAutomationPermissions();
    probing.reset();
    EXPECT_TRUE(finished) << "the probe's thread ends with the delegate";
    // Runs the event loop briefly, so a verdict still queued from the probe's thread would have
    // the chance to show up.
    QTest::qWait(50);
    EXPECT_EQ(judged.count(), 0);
}

TEST(StartUp, ThePreviewEnvironmentStartsNothing) {
    // Only the exact value 1 means a preview; merely setting the variable, even to "true", does
    // not.
    for (const char* value : {"0", "true", ""}) {
        qputenv("XCODE_RUNNING_FOR_PREVIEWS", value);
        EXPECT_FALSE(notch::isXcodePreview()) << value;
    }
    qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
    EXPECT_TRUE(notch::isXcodePreview());
    bool probed = false;
    AppDelegate::Services services;
    services.musicProbe = [&] { return probed = true, music::MusicProbeResult{}; };
    AppDelegate delegate(services);
    // Launching still reports success, although no window, hotkey or instance claim comes of it.
    EXPECT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(delegate.window(), nullptr);
    EXPECT_EQ(overlay::notchWindow(), nullptr);
    EXPECT_FALSE(notch::toggleHotkey().isRegistered());
    EXPECT_FALSE(delegate.singleInstance().isClaimed());
    QTest::qWait(50);
    EXPECT_FALSE(probed);
    // The environment belongs to the whole process, so leaving the variable set would change later
    // launches in it.
    qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
}

} // namespace
