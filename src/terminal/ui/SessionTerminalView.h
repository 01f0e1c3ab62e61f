#pragma once
// The terminal page: from top to bottom the terminal area, the tab bar and the bottom toolbar row.
//
// The terminal area holds one split view per tab, all alive for the life of their tab; only the selected
// tab's view is shown (and takes clicks), and only while the notch is open on the terminal page, so hidden
// tabs keep their widgets, shells and screens. When the page appears, the notch opens on the terminal page,
// the page changes to it or another tab is selected, the selected tab's focused pane gets the keyboard 0.1 s
// later. Over the area float, each while its model flag is set, the find bar, the analysis panel and the
// assistive-terminal panel (in that order, the last in front). The toolbar row starts with the
// working-directory chip and ends with the toolbar's buttons. While the page is on screen its key monitor
// turns the in-panel shortcuts into commands; a secondary click opens the notch's context menu with the
// page's own commands. The analysis panel and the assistant's chat view come from TerminalPageRegistry. The
// page keeps no terminal state of its own.
#include "notch/NotchGeometry.h"
#include "terminal/TerminalSession.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class CWDButton;
class OverlaySlot;
class SplitPaneView;
class TerminalTabBarView;

// The token of an installed key-event monitor: an event filter on the application that is removed when the
// token goes. The panel owns the storage; the page installs and removes the monitor.
using KeyMonitorToken = std::unique_ptr<QObject>;

class TerminalAreaView : public QWidget {
    Q_OBJECT
  public:
    explicit TerminalAreaView(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    // Padding of each tab's split view inside the area.
    static constexpr int tabTopPadding = 5;
    static constexpr int tabSidePadding = 16;
    static QString emptyStateText() { return QStringLiteral("No terminals available."); }

    // The split view of a tab, in tab-list order.
    SplitPaneView* splitViewFor(const QUuid& sessionId) const;
    const std::vector<std::pair<QUuid, SplitPaneView*>>& splitViews() const { return m_splitViews; }
    QRect tabRect() const;

    // Follows the tab list: a view for each new tab, none for a closed one.
    void syncSessions();
    // 1 for the selected tab while the notch is open on the terminal page; 0.001 otherwise.
    double terminalOpacity(int idx) const;
    void updateVisibility();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    notch::NotchModel* m_notchModel;
    std::vector<std::pair<QUuid, SplitPaneView*>> m_splitViews;
};

class BottomToolbarView : public QWidget {
    Q_OBJECT
  public:
    explicit BottomToolbarView(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    static constexpr int edgePadding = 5;
    static constexpr int chipLeadingPadding = 8;
    static constexpr int spacing = 8;
    // Height kept for the toolbar's icon buttons (24 points padded 2 on every side).
    static constexpr int buttonRowHeight = 28;

    // The working-directory chip while the focused pane has a known directory.
    CWDButton* cwdButton() const { return m_cwdButton; }
    // The toolbar's button group, at the row's trailing end.
    QWidget* toolbarButtons() const { return m_toolbarButtons; }
    void setToolbarButtons(QWidget* buttons);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void refresh();
    void relayout();
    int contentHeight() const;
    // Closes the notch at once and opens the folder in the file manager a second later.
    void openDirectory(const QString& cwd);

    notch::NotchModel* m_notchModel;
    CWDButton* m_cwdButton = nullptr;
    QPointer<QWidget> m_toolbarButtons;
};

class SessionTerminalView : public QWidget {
    Q_OBJECT
  public:
    // `keyMonitor`: the storage of the key monitor's token (the panel's); the page keeps its own without one.
    explicit SessionTerminalView(notch::NotchModel* notchModel, KeyMonitorToken* keyMonitor = nullptr,
                                 QWidget* parent = nullptr);
    ~SessionTerminalView() override;

    notch::NotchModel* notchModel() const { return m_notchModel; }
    TerminalAreaView* terminalArea() const { return m_terminalArea; }
    TerminalTabBarView* tabBar() const { return m_tabBar; }
    BottomToolbarView* bottomToolbar() const { return m_bottomToolbar; }
    OverlaySlot* searchOverlay() const { return m_searchOverlay; }
    OverlaySlot* analysisOverlay() const { return m_analysisOverlay; }
    OverlaySlot* assistanceOverlay() const { return m_assistanceOverlay; }
    KeyMonitorToken& keyMonitor() const { return *m_keyMonitor; }
    // The context menu as a secondary click opens it (the caller owns it).
    QMenu* makeContextMenu();


  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void handleTerminalExpansion(bool isExpanded);
    void handleSessionIndexChange(int newSelectedIndex);
    void handlePageChange(notch::NotchPage page);
    bool isTerminalPageShowing() const;
    // 0.1 s from now the tab's focused pane (as it is then) gets the keyboard.
    void focusTabLater(const TerminalSessionPtr& session);
    void restackOverlays();

    // The tab strip under the terminal area.
    TerminalTabBarView* makeTabBar();
    // Installs the in-panel keyboard-shortcut monitor, replacing one installed before; its token goes into
    // keyMonitor().
    void setupKeyboardShortcuts();
    // The page's own entries of the context menu.
    void populateTerminalContextMenu(QMenu& menu);
    // The find bar, made each time it shows (while the model's isTerminalSearching is set).
    QWidget* makeSearchOverlay(QWidget* parent);

    notch::NotchModel* m_notchModel;
    KeyMonitorToken m_ownKeyMonitor;
    KeyMonitorToken* m_keyMonitor;
    TerminalAreaView* m_terminalArea;
    TerminalTabBarView* m_tabBar;
    BottomToolbarView* m_bottomToolbar;
    OverlaySlot* m_searchOverlay;
    OverlaySlot* m_analysisOverlay;
    OverlaySlot* m_assistanceOverlay;
};

} // namespace orvanta::terminal::ui
