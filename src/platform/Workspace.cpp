/*
 * Reports the application in front by reading properties of the active X11 window, and turns
 * changes of that window into a signal. A native event filter notices the change on the root
 * window and queues a fresh read, whose result is compared with the last application seen before
 * anything is emitted. Queries ask the server anew, so the remembered application serves that
 * comparison alone. An installed workspace takes precedence over the built-in one, which is chosen
 * on first use.
 */
#include "platform/Workspace.h"

#include "platform/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace orvanta::platform {

// Window, title and policy are left out on purpose: a retitled window still matches here, while
// operator== would call it different.
bool RunningApplication::isSameApplication(const RunningApplication& other) const {
    return processIdentifier == other.processIdentifier && bundleIdentifier == other.bundleIdentifier;
}

// Lower-casing makes the match ignore case. "polkit" may stand anywhere, but the other names must
// come first: "pinentry-qt" matches, "my-pinentry" does not.
bool isAuthenticationDialog(const QString& bundleIdentifier) {
    const QString id = bundleIdentifier.toLower();
    if (id.isEmpty())
        return false;
    // Polkit agents carry "polkit" in their class (polkit-gnome-authentication-agent-1, lxpolkit,
    // polkit-kde-authentication-agent-1, xfce-polkit, …); the keyring and GnuPG prompts and the SSH askpass
    // helpers have their own names.
    static const char* const prefixes[] = {"gcr-prompter",        "pinentry",    "ssh-askpass",
                                           "gnome-ssh-askpass",   "ksshaskpass", "x11-ssh-askpass",
                                           "lxqt-openssh-askpass"};
    if (id.contains(QLatin1String("polkit")))
        return true;
    for (const char* prefix : prefixes)
        if (id.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// The process number is 0 for a window without _NET_WM_PID, so a comparison with this process's
// own windows backs it up.
bool Workspace::isThisApplication(const RunningApplication& application) const {
    if (application.processIdentifier == QCoreApplication::applicationPid())
        return true;
    const auto windows = QGuiApplication::allWindows();
    // handle() is tested first because winId() would create a native window for a QWindow that has
    // none yet.
    for (const QWindow* window : windows)
        if (window->handle() && quint32(window->winId()) == application.window)
            return true;
    return false;
}

namespace {

class EmptyWorkspace final : public Workspace {
  public:
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    void activate(const RunningApplication&) override {}
};

class X11Workspace final : public Workspace, public QAbstractNativeEventFilter {
  public:
    X11Workspace() {
        const quint32 root = x11::rootWindow();
        xcb_connection_t* c = x11::connection();
        // Add property changes to what this client already selects on the root window.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        // Setting XCB_CW_EVENT_MASK replaces this client's whole mask. Qt shares the connection,
        // so writing the new bit alone would cut off the root window events it selected.
        const quint32 mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        std::free(attributes);
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
        m_activeAtom = x11::atom("_NET_ACTIVE_WINDOW");
        // Read after the events are selected, so that a change in between still arrives as an
        // event. This first application is recorded without a signal.
        m_current = applicationOf(x11::activeWindow());
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    std::optional<RunningApplication> frontmostApplication() const override {
        return applicationOf(x11::activeWindow());
    }

    void activate(const RunningApplication& application) override { x11::requestActivation(application.window); }

    // Returns false on every path, so Qt and other filters still get the event.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client and is masked off: 156 & 0x7f gives 28,
        // the property notification.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->atom != m_activeAtom || property->window != x11::rootWindow())
            return false;
        // Handled after Qt's own processing of the event, from the event loop.
        QMetaObject::invokeMethod(
            this, [this] { activeWindowChanged(); }, Qt::QueuedConnection);
        return false;
    }

  private:
    // Reads the state at the time it runs, so of two queued calls the second usually finds nothing
    // new. With no active window the last application is kept: going from A to none and back to A
    // emits nothing.
    void activeWindowChanged() {
        std::optional<RunningApplication> now = applicationOf(x11::activeWindow());
        if (!now)
            return;
        const bool changed = !m_current || !m_current->isSameApplication(*now);
        // Stored before emitting, so a slot that re-enters the event loop is compared against the
        // new application.
        m_current = now;
        if (changed)
            emit didActivateApplication(*now);
    }

    static std::optional<RunningApplication> applicationOf(quint32 window) {
        if (!window)
            return std::nullopt;
        RunningApplication app;
        app.window = window;
        // WM_CLASS holds two null-terminated strings, instance then class: "emacs\0Emacs\0" splits
        // into "emacs", "Emacs" and an empty part, and index 1 is the class. A missing property
        // splits into one empty part and leaves the identifier empty.
        const QList<QByteArray> wmClass = x11::byteProperty(window, "WM_CLASS").split('\0');
        if (wmClass.size() >= 2)
            app.bundleIdentifier = QString::fromLocal8Bit(wmClass.at(1));
        QByteArray title = x11::byteProperty(window, "_NET_WM_NAME");
        app.localizedName =
            title.isEmpty() ? QString::fromLatin1(x11::byteProperty(window, "WM_NAME")) : QString::fromUtf8(title);
        const QList<quint32> pid = x11::cardinalProperty(window, "_NET_WM_PID");
        app.processIdentifier = pid.isEmpty() ? 0 : qint64(pid.first());
        app.activationPolicy = policyOf(window);
        return app;
    }

    // Docks, desktops, menus and windows kept out of the task bar belong to accessory applications.
    static RunningApplication::ActivationPolicy policyOf(quint32 window) {
        // Both properties read here are lists of atoms, and one accessory entry is enough,
        // whatever its place in the list.
        const QList<quint32> types = x11::cardinalProperty(window, "_NET_WM_WINDOW_TYPE");
        for (const char* accessory :
             {"_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_TOOLBAR",
              "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION"})
            if (types.contains(x11::atom(accessory)))
                return RunningApplication::ActivationPolicy::accessory;
        if (x11::cardinalProperty(window, "_NET_WM_STATE").contains(x11::atom("_NET_WM_STATE_SKIP_TASKBAR")))
            return RunningApplication::ActivationPolicy::accessory;
        return RunningApplication::ActivationPolicy::regular;
    }

    quint32 m_activeAtom = 0;
    std::optional<RunningApplication> m_current;
};

Workspace* installed = nullptr;

} // namespace

// The first call without an installed workspace settles the choice for the life of the process, so
// it must come after the QGuiApplication is constructed.
Workspace* Workspace::shared() {
    if (installed)
        return installed;
    static Workspace* fallback = nullptr;
    if (!fallback) {
        if (x11::connection())
            fallback = new X11Workspace;
        else
            fallback = new EmptyWorkspace;
    }
    return fallback;
}

// The pointer must stay valid while installed. Signal connections stay with the workspace they
// were made on and do not move to the new one.
void Workspace::setShared(Workspace* workspace) {
    installed = workspace;
}

} // namespace orvanta::platform
