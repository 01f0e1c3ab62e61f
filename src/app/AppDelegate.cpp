/*
 * Runs the application's life from start-up to quitting: it lets one instance through, builds and
 * shows the notch window, registers the hotkeys and then listens for focus and activation changes.
 * Those changes decide when an expanded notch collapses and which application is remembered as the
 * previous one. Start-up work that can wait is handed to FirstFrame. Connections are collected in
 * m_observers, so that both termination and destruction can cut them.
 */
#include "app/AppDelegate.h"

#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/PageHotkeys.h"
#include "overlay/GlobalHotkey.h"
#include "overlay/NotchWindow.h"
#include "overlay/PerformanceManager.h"
#include "platform/AppPaths.h"
#include "platform/FirstFrame.h"
#include "platform/Logging.h"
#include "platform/LowPowerMode.h"
#include "settings/AppSettings.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <thread>

namespace orvanta::app {

using overlay::GlobalHotkey;
using overlay::NotchWindow;
using overlay::notchWindow;
using overlay::OSVersionCheck;
using overlay::PerformanceManager;
using overlay::setNotchWindow;
using PerformanceLevel = PerformanceManager::PerformanceLevel;

AppDelegate::AppDelegate(Services services, notch::NotchModel* model, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_model(model),
      m_singleInstance(QString::fromLatin1(platform::bundleIdentifier)) {}

AppDelegate::~AppDelegate() {
    for (const auto& connection : std::as_const(m_observers))
        disconnect(connection);
    // Clears the global pointer only while it still names this delegate's window, so it cannot
    // dangle and a window registered by someone else stays.
    if (notchWindow() == m_window.get())
        setNotchWindow(nullptr);
}

notch::NotchModel& AppDelegate::model() const {
    // The global model is created on first use, inside start-up (it loads the settings).
    return m_model ? *m_model : notch::notchModel();
}

// Returns false only when another instance holds the claim; the caller then has no window and no
// hotkeys to deal with.
bool AppDelegate::applicationDidFinishLaunching() {
    if (notch::isXcodePreview())
        return true;
    // An accessory: no entry in task bars (the overlay says so itself), and closing windows never quits.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The window first: what its first frame does not need (the first tab's shell, the music probe, the power
    // profile, the assistant's services) waits until it is on screen.
    platform::FirstFrame::hold();
    // Comes before the window and the hotkeys, so a second instance never builds or registers
    // either.
    if (!checkIfRunning())
        return false;
    requestAutomationPermissions();

    m_window = std::make_unique<NotchWindow>(&model());
    m_window->setupWindow([this] { return new notch::NotchView(&model()); });
    m_window->setupScreenChangeMonitoring();
    // handleWindowDidBecomeKey() finds the overlay through this global, so it has to be set before
    // the focus monitoring is connected below.
    setNotchWindow(m_window.get());

    m_window->fitToPrimaryScreen();
    m_window->orderFront();

    model().scheduler().schedule(0, this, [this] { model().refreshCommandDividerSettings(); });

    GlobalHotkey::setup();
    notch::toggleHotkey().registerFor(model().appSettings()->toggleShortcut());
    notch::agentHotkey().registerFor(model().appSettings()->agentToggleShortcut());

    // A missing service counts as no failure. When a pending update is reported as failed, the
    // check for new updates is skipped for this start.
    const bool updateFailed = m_services.checkPendingUpdate && m_services.checkPendingUpdate();
    if (!updateFailed && m_services.checkForUpdates)
        m_services.checkForUpdates();

    setupAppActivationMonitoring();
    setupAppStateMonitoring();

    if (!OSVersionCheck::shouldDisablePerformanceManager()) {
        platform::FirstFrame::after(this, [this] {
            PerformanceManager* manager = &PerformanceManager::shared();
            // The receiver is the shared manager, not this object, so Qt would not drop the
            // connection when the delegate goes; keeping it in m_observers lets the delegate do
            // so.
            m_observers << connect(manager->lowPowerMode(), &platform::LowPowerMode::powerStateDidChange, manager,
                                   &PerformanceManager::powerStateChanged);
        });
    }
    return true;
}

// Asks the probe thread to stop without waiting for it, which gives it time to end before the
// join. The list is emptied so that the destructor has no connections left to cut.
void AppDelegate::applicationWillTerminate() {
    m_probe.request_stop();
    for (const auto& connection : std::as_const(m_observers))
        disconnect(connection);
    m_observers.clear();
    notch::toggleHotkey().unregister();
    notch::agentHotkey().unregister();
}

// True means this process now holds the claim. Otherwise it announces itself and tells the user,
// through the service if there is one and through its own message box if not.
bool AppDelegate::checkIfRunning() {
    if (m_singleInstance.claim())
        return true;
    m_singleInstance.announceSecondInstance();
    if (m_services.showAlreadyRunningAlert) {
        m_services.showAlreadyRunningAlert();
    } else {
        QMessageBox alert(QMessageBox::Information, QStringLiteral("Orvanta"),
                          QStringLiteral("Orvanta is already running"), QMessageBox::Ok);
        alert.setInformativeText(QStringLiteral("Another instance of Orvanta is already running. This instance "
                                                "will exit."));
        alert.setWindowFlag(Qt::WindowStaysOnTopHint);
        alert.show();
        alert.raise();
        alert.activateWindow();
        // Blocks until the box is dismissed, so start-up reports false only after the user has
        // seen the message.
        alert.exec();
    }
    return false;
}

// With the music integration turned off no probe runs, and so no permission dialog can come from
// it.
void AppDelegate::requestAutomationPermissions() {
    if (!model().appSettings()->enableAppleMusicIntegration())
        return;
    // The thread works on its own copy of the function and does not reach into the delegate's
    // services.
    std::function<music::MusicProbeResult()> probe = m_services.musicProbe;
    QPointer<AppDelegate> self(this);
    // Joined when the delegate goes (before the application object): a stop request cuts the probe's waits short.
    platform::FirstFrame::after(this, [this, probe, self] {
        m_probe = std::jthread([probe, self](std::stop_token stop) {
            const music::MusicProbeResult result = probe ? probe() : music::probeMusicPlayer(stop);
            // Once a stop is requested the result is dropped, so no verdict is queued for an
            // application that is closing.
            if (stop.stop_requested())
                return;
            // Brings the result back to the application object's thread. The delegate is checked
            // there, when the call runs, since it may have gone while the call was queued.
            QMetaObject::invokeMethod(
                qApp,
                [self, result] {
                    if (self)
                        self->judgeAutomationProbe(result);
                },
                Qt::QueuedConnection);
        });
    });
}

void AppDelegate::judgeAutomationProbe(const music::MusicProbeResult& result) {
    const music::MusicProbeVerdict verdict = music::judgeMusicProbe(result);
    // Lower-cased for the log lines only; the verdict has already been reached from the untouched
    // result.
    const QString description = result.error.value_or(QString()).toLower();
    // No result, denied access and unexpected errors bring up the permission dialog. A player that
    // is not running does not, since that says nothing against the permissions.
    switch (verdict) {
    case music::MusicProbeVerdict::granted:
        qCInfo(lcApp, "MPD automation permissions granted - test script executed successfully");
        break;
    case music::MusicProbeVerdict::noResult:
        qCInfo(lcApp, "MPD automation test returned no result, checking permissions");
        showAutomationPermissionPopover();
        break;
    case music::MusicProbeVerdict::accessDenied:
        qCInfo(lcApp, "MPD automation access denied: %s", qUtf8Printable(description));
        showAutomationPermissionPopover();
        break;
    case music::MusicProbeVerdict::playerNotRunning:
        qCInfo(lcApp, "MPD not running, but automation permissions seem OK");
        break;
    case music::MusicProbeVerdict::unexpectedError:
        qCInfo(lcApp, "Unexpected error checking MPD automation: %s", qUtf8Printable(description));
        showAutomationPermissionPopover();
        break;
    }
    // Sent for every verdict, after the dialog function, if one was called, has returned.
    emit automationProbeJudged(verdict);
}

void AppDelegate::showAutomationPermissionPopover() {
    // The notch is collapsed before the dialog is asked for; without a dialog service the collapse
    // is all that happens.
    model().collapse(true, true);
    if (m_services.showAutomationDialog)
        m_services.showAutomationDialog();
}

void AppDelegate::setupAppActivationMonitoring() {
    m_observers << connect(model().workspace(), &platform::Workspace::didActivateApplication, this,
                           &AppDelegate::handleAppActivation);
    // Qt also emits this with a null window when none of the application's windows has the focus;
    // the handler ignores that case.
    m_observers << connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::handleWindowDidBecomeKey);
    qCInfo(lcApp, "App activation monitoring set up");
}

void AppDelegate::setupAppStateMonitoring() {
    // Only active and inactive matter here; the hidden and suspended states change nothing.
    m_observers << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else if (s == Qt::ApplicationInactive)
            applicationDidResignActive();
    });
    qCInfo(lcApp, "App state monitoring set up");
}

// Handles another application coming to the front; the order of the checks matters. A collapsed
// notch only remembers the application. An expanded one stays open while collapsing is suppressed,
// stays open around an authentication dialog on the terminal page, and otherwise collapses.
void AppDelegate::handleAppActivation(const platform::RunningApplication& application) {
    notch::NotchModel& m = model();
    platform::Workspace* workspace = m.workspace();
    if (workspace->isThisApplication(application))
        return;
    // The frontmost application is the one this activation names: X reports activations after the fact, and
    // asking again may already see a later focus change (often one of our own windows).
    const auto frontmost = [&]() -> std::optional<platform::RunningApplication> { return application; };
    if (!m.isExpanded()) {
        // Only regular applications are remembered, so a helper or background process does not
        // replace the one the user was working in.
        if (application.activationPolicy == platform::RunningApplication::ActivationPolicy::regular) {
            if (auto front = frontmost())
                m.setPreviouslyActiveApp(front);
        }
        return;
    }
    // Returns before anything is stored, so the remembered application stays as it was.
    if (m.suppressAutoCollapse()) {
        const QString name =
            application.localizedName.isEmpty() ? QStringLiteral("Unknown") : application.localizedName;
        qCInfo(lcApp, "Another app activated (%s), but auto-collapse is suppressed", qUtf8Printable(name));
        return;
    }
    // The second half of the authentication case. The dialog's own activation set the flag further
    // down; the next activation to get this far clears it and takes the focus back instead of
    // collapsing. Because the flag is cleared, the activation after that is judged in the normal
    // way.
    if (m.suppressAutoCollapseForSecurityAgent() && m.page() == notch::NotchPage::terminal) {
        qCInfo(lcApp, "Taking focus after authentication dialog...");
        m.setSuppressAutoCollapseForSecurityAgent(false);
        if (NotchWindow* window = m.notchWindow())
            window->makeKeyAndOrderFront();
        return;
    }
    const QString identifier =
        application.bundleIdentifier.isEmpty() ? QStringLiteral("Unknown") : application.bundleIdentifier;
    qCInfo(lcApp, "Another app activated (%s), collapsing notch", qUtf8Printable(identifier));
    // Tests the raw identifier; the "Unknown" fallback above is for the log only.
    if (platform::isAuthenticationDialog(application.bundleIdentifier) && m.page() == notch::NotchPage::terminal) {
        qCInfo(lcApp, "Activated app is an authentication dialog, not collapsing...");
        // The dialog is not an application to return to, so nothing is remembered, and the flag
        // makes the next activation bring the notch window back.
        m.setPreviouslyActiveApp(std::nullopt);
        m.setSuppressAutoCollapseForSecurityAgent(true);
        return;
    }
    m.setPreviouslyActiveApp(frontmost());
    // Capturing m by reference binds the model itself, not the local name, so the call stays valid
    // after this handler has returned.
    m.scheduler().schedule(0, &m, [&m] { m.collapse(false, true); });
}

// Collapses the notch when another of this application's own windows takes the focus, such as a
// separate dialog.
void AppDelegate::handleWindowDidBecomeKey(QWindow* window) {
    if (!window)
        return;
    notch::NotchModel& m = model();
    if (NotchWindow* overlay = notchWindow(); overlay && overlay->window()) {
        const QWindow* overlayWindow = overlay->window()->windowHandle();
        // The overlay and the windows that belong to it, as transients or as children, do not
        // count as external; without this, opening a child dialog from the notch would collapse
        // it.
        if (window == overlayWindow || window->transientParent() == overlayWindow ||
            window->parent(QWindow::IncludeTransients) == overlayWindow)
            return;
    }
    if (!m.isExpanded())
        return;
    if (m.suppressAutoCollapse()) {
        qCInfo(lcApp, "External window became key, but auto-collapse is suppressed");
        return;
    }
    qCInfo(lcApp, "External window became key, collapsing notch");
    // The focus went to a window of this application, so there is no other application to
    // remember, unlike in handleAppActivation().
    m.setPreviouslyActiveApp(std::nullopt);
    m.scheduler().schedule(0, &m, [&m] { m.collapse(false, true); });
}

// Adjusts performance only under the low-power condition. A notch that is expanded or highlighted
// is in use and gets the normal level; otherwise even the active application stays at the minimal
// one.
void AppDelegate::applicationDidBecomeActive() {
    notch::NotchModel& m = model();
    if (!m.lowPowerCondition())
        return;
    if (m.isExpanded() || m.isHighlighted())
        m.performanceManager()->setPerformanceLevel(PerformanceLevel::normal, 0);
    else
        m.performanceManager()->setPerformanceLevel(PerformanceLevel::minimal, 2.0);
}

void AppDelegate::applicationDidResignActive() {
    notch::NotchModel& m = model();
    if (!m.lowPowerCondition())
        return;
    // Drops to minimal even when the notch is still expanded; becoming active again restores the
    // normal level for it.
    m.performanceManager()->setPerformanceLevel(PerformanceLevel::minimal, 2.0);
}

} // namespace orvanta::app
