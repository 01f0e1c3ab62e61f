#pragma once
// How the updates and the information dialogs plug into the application at start-up.
#include "updates/install/Installer.h"

#include <QString>

#include <functional>

namespace orvanta::updates {

// The variable through which the install script names the file an updated copy creates once it runs (after its
// first frame); the script keeps the old copy until then.
inline constexpr const char* updateReadyVariable = install::readyVariable;

// What start-up calls on the updater and its dialogs; the application's start-up takes them into its own services.
struct StartupServices {
    // The update left pending by the last run failed (it has shown its dialog).
    std::function<bool()> checkPendingUpdate;
    std::function<void()> checkForUpdates;
    // Brings the music-permission dialog to the front, centred.
    std::function<void()> showAutomationDialog;
};

// Start-up's pending-update check (which also reports to the install script that this copy runs), release
// check and music-permission dialog; the dialogs of the updater are closed when the application quits. Has the
// login entry and the restart start the install's launcher (startThroughLauncher). Takes the install script's
// and the launcher's variables out of the environment, so that no shell inherits them.
StartupServices startupServices();

// When `executable` belongs to an installed folder with the project's launcher (`named`, the one that started
// it, or the one beside the folder's prefix), the login entry and the restart start that launcher, which
// finishes or undoes an interrupted update first; otherwise they start the program itself.
void startThroughLauncher(const QString& executable, const QString& named);

// The notch's logo button and its menus open the About window.
void registerAboutPanel();

} // namespace orvanta::updates
