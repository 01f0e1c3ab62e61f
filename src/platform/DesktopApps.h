#pragma once
// Applications as the desktop lists them: desktop entries in the XDG application folders, found by their
// desktop-file id ("org.gnome.Nautilus", with or without ".desktop") or else by their Name=, and launched
// through GIO. A look-up by name reads every entry and a launch starts a program: call them off the main thread
// (any thread will do).
#include <QString>

#include <optional>

namespace orvanta::platform {

// Finds an application and starts it, in one call that may take a while.
class AppLauncher {
  public:
    struct Outcome {
        bool found = false;
        std::optional<QString> failure; // found, but it did not start: why
    };
    virtual ~AppLauncher() = default;
    virtual Outcome launch(const QString& name) = 0;
};

// The desktop's applications: findDesktopApp, then launchDesktopApp.
class DesktopAppLauncher : public AppLauncher {
  public:
    Outcome launch(const QString& name) override;
};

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
