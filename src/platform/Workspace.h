#pragma once
// The running applications as the window system shows them: which one is in front, a notification when
// another one becomes active, and activating one. On X11 an application is the owner of the active window
// (_NET_ACTIVE_WINDOW); its identifier is the class part of WM_CLASS.
#include <QObject>
#include <QString>

#include <optional>

namespace orvanta::platform {

struct RunningApplication {
    enum class ActivationPolicy { regular, accessory, prohibited };

    quint32 window = 0;       // the window that made it active
    QString bundleIdentifier; // WM_CLASS class; empty when the window has none
    QString localizedName;    // the window's title; empty when it has none
    qint64 processIdentifier = 0;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;

    // Same application: same process and class (windows of one application compare equal).
    bool isSameApplication(const RunningApplication& other) const;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Whether an application identifier names a desktop authentication dialog (polkit agents, gcr-prompter,
// pinentry, ssh-askpass), the windows that ask for a password on the user's behalf.
bool isAuthenticationDialog(const QString& bundleIdentifier);

class Workspace : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Brings the application's window to the front and gives it the focus.
    virtual void activate(const RunningApplication& application) = 0;
    // Whether the application is this process.
    virtual bool isThisApplication(const RunningApplication& application) const;

    // The workspace in use: the X server's on the xcb platform, one with no applications elsewhere. Tests may
    // install their own (not owned; nullptr restores the default).
    static Workspace* shared();
    static void setShared(Workspace* workspace);

  signals:
    // Another application became active (not emitted for a second window of the same application).
    void didActivateApplication(const orvanta::platform::RunningApplication& application);
};

} // namespace orvanta::platform

Q_DECLARE_METATYPE(orvanta::platform::RunningApplication)
