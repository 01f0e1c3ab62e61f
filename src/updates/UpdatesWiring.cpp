#include "updates/UpdatesWiring.h"

#include "notch/NotchViewRegistry.h"
#include "updates/AboutDialog.h"
#include "updates/AppUpdater.h"
#include "updates/AutomationDialog.h"
#include "updates/UpdateDialogs.h"

#include <QCoreApplication>

namespace orvanta::updates {

void addStartupServices(app::AppDelegate::Services& services) {
    services.checkPendingUpdate = [] { return UpdateFailedDialog::checkPendingUpdate(); };
    services.checkForUpdates = [] { appUpdater().checkForUpdates(true); };
    services.showAutomationDialog = [] { automationDialog().showAndActivate(); };
    if (auto* app = QCoreApplication::instance()) {
        // An update staged but not installed is removed with its dialog (not after a restart into it).
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            UpdateReadyDialog::current.reset();
            UpdateFailedDialog::current.reset();
        });
    }
}

void registerAboutPanel() {
    notch::NotchViewRegistry::shared().setShowAboutPanel([] { aboutDialog().show(); });
}

} // namespace orvanta::updates
