#pragma once
// The overlay: one frameless, translucent window over the whole primary screen that floats above the other
// windows on every desktop and hosts the notch's root view, an OverlayContent it is handed. It takes the pointer
// only where the content says; the notch model switches whether it takes mouse events at all (hover, expand,
// collapse).
#include "overlay/OverlayModel.h"
#include "platform/OverlaySurface.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace orvanta::platform {
class ScreenChanges;
} // namespace orvanta::platform

namespace orvanta::overlay {

class OverlayContent;

// The content view of the overlay window: hosts the root view, takes the keyboard focus and acts on the first
// click even while the application is not active.
class NotchHostingView : public QWidget {
    Q_OBJECT
  public:
    explicit NotchHostingView(OverlayContent* rootView, QWidget* parent = nullptr);
    OverlayContent* rootView() const { return m_rootView; }

  private:
    OverlayContent* m_rootView;
};

class NotchWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool ignoresMouseEvents READ ignoresMouseEvents WRITE setIgnoresMouseEvents NOTIFY ignoresMouseEventsChanged)
  public:
    // A null surface: the window system's overlay facilities.
    explicit NotchWindow(OverlayModel* model, std::unique_ptr<platform::OverlaySurface> surface = {},
                         QObject* parent = nullptr);
    ~NotchWindow() override;

    // The overlay window; null until setupWindow().
    QWidget* window() const { return m_window; }
    NotchHostingView* contentView() const { return m_contentView; }
    platform::OverlaySurface* surface() const { return m_surface.get(); }

    // Builds the overlay window, registers with the model, makes the root view with `makeContent` and shows the
    // window.
    void setupWindow(const std::function<OverlayContent*()>& makeContent);
    // Keeps the window fitted to the primary screen.
    void setupScreenChangeMonitoring();
    static QScreen* getPrimaryScreen();

    // Sets the window's frame to the primary screen's and redraws.
    void fitToPrimaryScreen();
    // Shows the window in front of the others without taking the focus.
    void orderFront();
    // Activates the application's overlay: in front, with the keyboard focus.
    void makeKeyAndOrderFront();

    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores);

    // The Touch Bar for the current notch state (nothing unless expanded on the terminal page).
    std::optional<QList<TouchBarButton>> touchBar() const { return m_touchBar; }
    void updateTouchBar();

    // Where the window takes the pointer now (window coordinates).
    QRegion inputRegion() const;

  signals:
    void ignoresMouseEventsChanged(bool ignores);
    void touchBarChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyRegions();
    void windowShown();

    OverlayModel* m_model;
    std::unique_ptr<platform::OverlaySurface> m_surface;
    QPointer<QWidget> m_window;
    NotchHostingView* m_contentView = nullptr;
    OverlayContent* m_rootView = nullptr;
    platform::ScreenChanges* m_screenChanges = nullptr;
    bool m_ignoresMouseEvents = true;
    bool m_configured = false;
    bool m_mappedConfigured = false;
    std::optional<QList<TouchBarButton>> m_touchBar;
};

// The application's overlay, set by start-up.
NotchWindow* notchWindow();
void setNotchWindow(NotchWindow* window);

} // namespace orvanta::overlay
