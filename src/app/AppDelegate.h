#pragma once
// Start-up, shutdown and the rules that collapse the expanded notch when the user turns to another
// application or window. Main thread only, except the music probe, which runs on a background thread.
#include "music/MusicAutomationProbe.h"
#include "platform/SingleInstance.h"
#include "platform/Workspace.h"

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

class QWindow;

namespace orvanta::notch {
class NotchModel;
}
namespace orvanta::overlay {
class NotchWindow;
}

namespace orvanta::app {

class AppDelegate : public QObject {
    Q_OBJECT
  public:
    // What start-up calls on other parts; an empty field skips that step (or takes the default noted).
    struct Services {
        // The update left pending by the last run failed (it has shown its dialog).
        std::function<bool()> checkPendingUpdate;
        std::function<void()> checkForUpdates;
        // Brings the music-permission dialog to the front, centred.
        std::function<void()> showAutomationDialog;
        // Default: music::probeMusicPlayer().
        std::function<music::MusicProbeResult()> musicProbe;
        // Shows the already-running alert and returns when it is dismissed. Default: a message box.
        std::function<void()> showAlreadyRunningAlert;
    };

    // A null model: the global one.
    explicit AppDelegate(Services services = Services(), notch::NotchModel* model = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The start-up sequence. False when this process must end at once (another instance runs).
    bool applicationDidFinishLaunching();
    void applicationWillTerminate();

    // False when another instance runs (after the alert was dismissed).
    bool checkIfRunning();
    void requestAutomationPermissions();
    void showAutomationPermissionPopover();
    void setupAppActivationMonitoring();
    void setupAppStateMonitoring();
    void handleAppActivation(const platform::RunningApplication& application);
    void handleWindowDidBecomeKey(QWindow* window);
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // Start-up's judgement of the music probe (on the main thread).
    void judgeAutomationProbe(const music::MusicProbeResult& result);

    overlay::NotchWindow* window() const { return m_window.get(); }
    const platform::SingleInstance& singleInstance() const { return m_singleInstance; }

  signals:
    // The music probe was judged (tests wait for it).
    void automationProbeJudged(orvanta::music::MusicProbeVerdict verdict);

  private:
    notch::NotchModel& model() const;

    Services m_services;
    notch::NotchModel* m_model;
    platform::SingleInstance m_singleInstance;
    std::unique_ptr<overlay::NotchWindow> m_window;
    QList<QMetaObject::Connection> m_observers;
    std::jthread m_probe; // last: stopped and joined first
};

} // namespace orvanta::app
