#pragma once
// One tab of the terminal page's tab bar. A tab with one pane shows its name, or the command running in it
// (a green chevron and the command's first line, scrolling when long; a renamed tab puts its name before
// it); a tab split into several panes shows a small section per pane: its running command, its current
// line, or a dot (in the accent colour for the pane the assistant is attached to). The selected tab is
// filled; a tab holding the assistant's pane has an accent outline and glow. On hover a close control
// shows. A click selects, a drag past 10 points reports to the tab bar, the context menu offers Rename,
// Detach Tavrin (on the tab holding the assistant's pane) and Close, and the rename popover edits the name.
// The button changes nothing itself but its view state and the model's one-shot rename request: every
// decision goes through the callbacks the tab bar gives it. It grows to 1.02 about its centre while hovered
// (and its outline shows), its fill and outline follow the selection, each over an ease-in-out 0.15 s; the
// floating copy of a dragged tab is drawn at 1.05.
#include "terminal/TerminalSession.h"
#include "terminal/ui/DragGesture.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QMenu;

namespace orvanta::notch {
class AnimatedNumber;
class MarqueeText;
class NotchModel;
} // namespace orvanta::notch

namespace orvanta::terminal::ui {

class RenamePopoverView;
class TabCloseControl;

class TerminalTabButtonView : public QWidget {
    Q_OBJECT
  public:
    struct Callbacks {
        std::function<void()> onSelect;
        std::function<void()> onClose;
        std::function<void(const QString& name)> onRename;
        std::function<void()> onDetachAgent; // empty: no "Detach Tavrin" entry
        // Drag reports: the translation since the press and the pointer in the drag space's coordinates.
        std::function<void(const QPointF& translation, const QPointF& location)> onDragChanged;
        std::function<void(const QPointF& translation, const QPointF& location)> onDragEnded;
    };

    // One pane section of a split tab, as drawn.
    struct PaneSection {
        enum class Kind { command, line, dot };
        Kind kind;
        QString text; // the shortened command or line; empty for a dot
        bool isFocused;
        bool isAttached;
    };

    static constexpr double minimumDragDistance = 10;
    static constexpr double hoverScale = 1.02;
    static constexpr double dragScale = 1.05;
    static constexpr double hoverDuration = 0.15;
    static constexpr double selectionDuration = 0.15;
    // Room around the tab's frame inside the widget, for the glow of an attached tab.
    static constexpr int frameOutset = 4;

    TerminalTabButtonView(notch::NotchModel* notchModel, TerminalSessionPtr session, int index, bool isSelected,
                          bool isDragging, Callbacks callbacks, QWidget* parent = nullptr);
    ~TerminalTabButtonView() override;

    const TerminalSessionPtr& session() const { return m_session; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    bool isDragging() const { return m_isDragging; }
    bool isHovered() const { return m_isHovered; }
    // The scale the tab is drawn at about its centre now: 1.05 for the floating copy, else on its way between
    // 1.0 and 1.02 with the hover.
    double scale() const;
    // How far the hover and the selection have come (0 to 1), for the fill and the outline.
    double hoverProgress() const;
    double selectionProgress() const;
    // The widget whose coordinates drag locations are given in (the tab bar's strip); the button itself
    // when none is set.
    void setDragSpace(QWidget* space) { m_dragSpace = space; }

    // What the tab shows.
    bool isAttachedToAgent() const;
    bool showsCommand() const; // one pane, running a command
    QString singlePaneLabel() const;
    std::vector<PaneSection> paneSections() const;
    notch::MarqueeText* commandMarquee() const { return m_marquee; }
    TabCloseControl* closeControl() const { return m_closeControl; }

    // The tab's menu as it would open now (the caller owns it).
    QMenu* makeContextMenu(QWidget* parent);
    // The rename popover while it is open.
    RenamePopoverView* renamePopover() const;
    QString editingName() const { return m_editingName; }
    void openRenamePopover();

    // A command's first line: the first piece between line feeds that is not empty, or the whole command
    // when there is none.
    static QString firstLine(const QString& command);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void watchSession();
    void refresh();
    void relayout();
    void setHovered(bool hovered);
    QSizeF contentSize() const;
    QFont nameFont() const;
    void commitRename();
    void cancelRename();
    void renameRequested(bool requested);
    QPointF dragLocation(const QPointF& globalPosition) const;

    notch::NotchModel* m_notchModel;
    TerminalSessionPtr m_session;
    int m_index;
    bool m_isSelected;
    bool m_isDragging;
    Callbacks m_callbacks;
    bool m_isHovered = false;
    QString m_editingName;
    QPointer<RenamePopoverView> m_renamePopover;
    notch::MarqueeText* m_marquee = nullptr;
    TabCloseControl* m_closeControl;
    QPointer<QWidget> m_dragSpace;
    notch::AnimatedNumber* m_hover;
    notch::AnimatedNumber* m_selection;
    DragGesture m_drag{minimumDragDistance};
    QPointF m_pressGlobal;
    std::vector<QMetaObject::Connection> m_paneConnections;
};

// The small round close control of a hovered tab.
class TabCloseControl : public QWidget {
    Q_OBJECT
  public:
    static constexpr int diameter = 12;
    explicit TabCloseControl(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter, diameter}; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace orvanta::terminal::ui
