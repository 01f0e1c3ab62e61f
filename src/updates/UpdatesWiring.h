#pragma once
// How the updates and the information dialogs plug into the application at start-up.
#include "app/AppDelegate.h"

namespace orvanta::updates {

// Start-up's pending-update check, release check and music-permission dialog; the dialogs of the updater are
// closed when the application quits.
void addStartupServices(app::AppDelegate::Services& services);

// The notch's logo button and its menus open the About window.
void registerAboutPanel();

} // namespace orvanta::updates
