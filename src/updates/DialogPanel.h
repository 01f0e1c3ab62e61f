#pragma once
// The small floating panels of the information and update dialogs. A panel is a borderless, translucent
// top-level that stays above ordinary windows on every desktop, shows without taking the focus, and is dragged
// by its background; what the user sees is the dialog card its view draws (DialogCard). Outside the card the
// panel is see-through; without a compositor the window is cut to the card's outline.
#include "platform/OverlaySurface.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace orvanta::updates {

// Floating and screen-saver levels both keep the panel above ordinary windows (the window manager knows no
// finer levels).
enum class WindowLevel { floating, screenSaver };

class DialogPanel : public QWidget {
    Q_OBJECT
  public:
    // A null surface: the window system's.
    DialogPanel(const QSize& contentSize, WindowLevel level, std::unique_ptr<platform::OverlaySurface> surface = {});
    ~DialogPanel() override;

    WindowLevel level() const { return m_level; }
    void setLevel(WindowLevel level) { m_level = level; }

    // Hosts `view`: filling the panel, or with the panel taking the view's size (`fitToView`).
    void setContentView(QWidget* view, bool fitToView);
    QWidget* contentView() const { return m_view; }

    // In front of every window, whichever application is active, without taking the focus.
    void orderFrontRegardless();
    // Centres the panel on its screen's available area.
    void center();
    // Off the screen; the panel and its view stay as they are.
    void orderOut();
    // Asks the window manager to make the panel the active window.
    void makeKey();

    platform::OverlaySurface* surface() const { return m_surface.get(); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyPaintedRegion();

    WindowLevel m_level;
    std::unique_ptr<platform::OverlaySurface> m_surface;
    QWidget* m_view = nullptr;
    bool m_mappedConfigured = false;
    // A drag the window manager did not take over moves the panel here.
    std::optional<QPoint> m_dragOffset;
};

// The three panel kinds of the dialogs; each differs only in the values it is built with.
class AboutPanel : public DialogPanel {
    Q_OBJECT
  public:
    explicit AboutPanel(const QSize& contentSize = QSize(400, 680));
};

class AutomationPanel : public DialogPanel {
    Q_OBJECT
  public:
    explicit AutomationPanel(const QSize& contentSize = QSize(420, 700));
};

class UpdatePanel : public DialogPanel {
    Q_OBJECT
  public:
    explicit UpdatePanel(const QSize& contentSize);
};

} // namespace orvanta::updates
