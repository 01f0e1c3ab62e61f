#pragma once
// The views of one tab's split tree. SplitPaneView shows a node: a leaf's pane (PaneTerminalView) or a split
// node's two children with a draggable divider between them (SplitContainerView, PaneDividerView). The views
// follow the nodes: a split or a close that changes a node's role rebuilds that node's view. The ratio lives
// in the node; the views keep only the drag and hover state and the children's remembered extents.
// The terminal widgets belong to the notch model: a pane view borrows its pane's widget and hands it back
// (unparented) when it goes or the model drops it. Main thread only.
#include "terminal/PaneNode.h"
#include "terminal/TerminalPane.h"
#include "terminal/ui/DragGesture.h"
#include "terminal/ui/SplitLayout.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal {
class NotchTerminal;
}

namespace orvanta::terminal::ui {

class PaneTerminalView;
class SplitContainerView;

class SplitPaneView : public QWidget {
    Q_OBJECT
  public:
    SplitPaneView(notch::NotchModel* notchModel, PaneNodePtr node, const QUuid& sessionId, QWidget* parent = nullptr);

    const PaneNodePtr& node() const { return m_node; }
    QUuid sessionId() const { return m_sessionId; }
    // What it shows now: one of the two, or neither for a node without a pane and without a complete split.
    PaneTerminalView* paneView() const { return m_paneView; }
    SplitContainerView* containerView() const { return m_containerView; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void sync();

    notch::NotchModel* m_notchModel;
    PaneNodePtr m_node;
    QUuid m_sessionId;
    PaneTerminalView* m_paneView = nullptr;
    SplitContainerView* m_containerView = nullptr;
};

class PaneDividerView : public QWidget {
    Q_OBJECT
  public:
    explicit PaneDividerView(SplitAxis axis, QWidget* parent = nullptr);

    SplitAxis axis() const { return m_axis; }
    bool isDragging() const { return m_drag.isDragging(); }
    bool isHovered() const { return m_isHovered; }
    // White at 0.6 while dragged, 0.4 while hovered, else 0.2.
    QColor handleColor() const;

  signals:
    // The pointer has moved `translation` points since the press (along the axis), once it moved 10 points.
    void dragChanged(double translation);
    void dragEnded();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    SplitAxis m_axis;
    bool m_isHovered = false;
    // In screen points: the divider moves under the pointer while it is dragged.
    DragGesture m_drag{dividerDragThreshold};
};

class SplitContainerView : public QWidget {
    Q_OBJECT
  public:
    SplitContainerView(notch::NotchModel* notchModel, SplitAxis axis, PaneNodePtr first, PaneNodePtr second,
                       PaneNodePtr node, const QUuid& sessionId, QWidget* parent = nullptr);

    SplitAxis axis() const { return m_axis; }
    const PaneNodePtr& first() const { return m_first; }
    const PaneNodePtr& second() const { return m_second; }
    const PaneNodePtr& node() const { return m_node; }
    bool isDragging() const { return m_divider->isDragging(); }
    // The ratio-based extents last seen outside a panel resize; 0 before the first layout.
    double cachedFirstSize() const { return m_cached.first; }
    double cachedSecondSize() const { return m_cached.second; }

    SplitPaneView* firstView() const { return m_firstView; }
    SplitPaneView* secondView() const { return m_secondView; }
    PaneDividerView* divider() const { return m_divider; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    double total() const;
    SplitExtents laidOut() const;
    void remember();
    void relayout();
    void dividerDragged(double translation);

    notch::NotchModel* m_notchModel;
    SplitAxis m_axis;
    PaneNodePtr m_first;
    PaneNodePtr m_second;
    PaneNodePtr m_node;
    QUuid m_sessionId;
    SplitExtents m_cached;
    // The first child's extent when the drag began: the divider stays under the pointer.
    std::optional<double> m_dragStartFirst;
    SplitPaneView* m_firstView;
    PaneDividerView* m_divider;
    SplitPaneView* m_secondView;
};

class PaneTerminalView : public QWidget {
    Q_OBJECT
  public:
    PaneTerminalView(notch::NotchModel* notchModel, TerminalPanePtr pane, const QUuid& sessionId,
                     QWidget* parent = nullptr);
    ~PaneTerminalView() override;

    const TerminalPanePtr& pane() const { return m_pane; }
    QUuid sessionId() const { return m_sessionId; }
    // The widget shown, when the model has one for the pane and this is the pane's newest view.
    NotchTerminal* terminal() const { return m_terminal; }
    // Of several live views of one pane (a page fading out beside its successor), the newest shows the widget.
    bool isHost() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Takes up the model's widget for the pane (or lets go of one the model no longer has), then passes the
    // settings and the keyboard rule on to it.
    void refresh();
    void release();
    void paneTapped();

    notch::NotchModel* m_notchModel;
    TerminalPanePtr m_pane;
    QUuid m_sessionId;
    QPointer<NotchTerminal> m_terminal;
};

} // namespace orvanta::terminal::ui
