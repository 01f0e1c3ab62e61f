/*
 * Connects the updater and its dialogs to start-up, to quitting and to the notch. The launcher's
 * and the install script's variables are read and removed first; the callbacks handed back then
 * work from captured copies. The ready file is created after the pending-update check and the
 * first frame, which is what tells the install script that this copy runs.
 */
#include "updates/UpdatesWiring.h"

#include "notch/NotchViewRegistry.h"
#include "platform/FirstFrame.h"
#include "platform/Logging.h"
#include "platform/Relaunch.h"
#include "updates/AboutDialog.h"
#include "updates/AppUpdater.h"
#include "updates/AutomationDialog.h"
#include "updates/InterruptedUpdate.h"
#include "updates/UpdateConfiguration.h"
#include "updates/UpdateDialogs.h"

#include <QCoreApplication>
#include <QFile>

namespace orvanta::updates {

// Without a launcher for this install, value_or falls back to the program itself.
void startThroughLauncher(const QString& executable, const QString& named) {
    platform::setStartingProgram(installLauncher(executable, named).value_or(executable));
}

StartupServices startupServices() {
    startThroughLauncher(QCoreApplication::applicationFilePath(), qEnvironmentVariable(launcherVariable));
    qunsetenv(launcherVariable);
    StartupServices services;
    const QString ready = qEnvironmentVariable(updateReadyVariable);
    qunsetenv(updateReadyVariable);
    services.checkPendingUpdate = [ready] {
        const bool failed = UpdateFailedDialog::checkPendingUpdate();
        if (!ready.isEmpty()) {
            platform::FirstFrame::after(QCoreApplication::instance(), [ready] {
                QFile file(ready);
                // Opening for writing creates the file; nothing is written, as its existence is
                // the signal. When that fails, finishOwnUpdateLater is not reached.
                if (!file.open(QIODevice::WriteOnly)) {
                    qCInfo(lcUpdater, "Update error: %s", qUtf8Printable(file.errorString()));
                    return;
                }
                file.close();
                finishOwnUpdateLater();
            });
        }
        return failed;
    };
    services.checkForUpdates = [] { appUpdater().checkForUpdates(true); };
    services.showAutomationDialog = [] { automationDialog().showAndActivate(); };
    if (auto* app = QCoreApplication::instance()) {
        // An update staged but not installed is removed with its dialog (not after a restart into it).
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            // The dialogs sit in static pointers, so they are destroyed here, while the
            // application object still exists.
            UpdateReadyDialog::current.reset();
            UpdateFailedDialog::current.reset();
        });
    }
    return services;
}

void registerAboutPanel() {
    notch::NotchViewRegistry::shared().setShowAboutPanel([] { aboutDialog().show(); });
}

} // namespace orvanta::updates
