#pragma once
// Applications as the desktop lists them: desktop entries in the XDG application folders, found by their
// desktop-file id ("org.gnome.Nautilus", with or without ".desktop") or else by their Name=, and launched
// through GIO. Main thread only.
#include <QString>

#include <optional>

namespace orvanta::platform {

struct DesktopApp {
    QString id;   // desktop-file id, "….desktop"
    QString name; // its Name=
};

// The entry whose id is `name`, else the first whose Name= is `name` (ignoring case); nothing for an empty
// name or when none matches.
std::optional<DesktopApp> findDesktopApp(const QString& name);

// Starts the application as its entry says. Nothing on success, else the reason.
std::optional<QString> launchDesktopApp(const DesktopApp& app);

} // namespace orvanta::platform
