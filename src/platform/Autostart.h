#pragma once
// Start at login through the XDG autostart folder: ~/.config/autostart/Pellwick.Orvanta.desktop.
#include <QString>

namespace orvanta::platform {

// Where the entry lives (under the XDG config folder).
QString autostartFilePath();

// True when our entry exists and the desktop has not disabled it (Hidden=true or X-GNOME-Autostart-enabled=false).
bool isAutostartEnabled();

// Writes the entry so that the session starts the starting program (platform/Relaunch.h). On failure returns false and
// says why in `error`.
bool enableAutostart(QString* error);

// Removes the entry; an entry that is already gone counts as success.
bool disableAutostart(QString* error);

// One argument of an Exec line, quoted and escaped as the Desktop Entry specification asks, or an empty string
// when the text holds a character that a desktop entry cannot carry (a control character other than tab,
// line feed and carriage return).
QString desktopExecArgument(const QString& argument);

} // namespace orvanta::platform
