#pragma once
// The strip of terminal tabs on the terminal page: a tab button per tab in tab-list order, scrolling
// sideways when they do not fit, then a round plus button that opens a tab. Tabs are reordered by dragging:
// past 3 points a floating copy of the tab follows the pointer, the tab itself dims, and a blue indicator
// marks the gap it will land in (gaps are fixed 104-point slots from 8 points in, whatever the tabs'
// widths); on release the tab moves there and the selected tab stays selected. A drag left for 3 seconds
// is dropped by a watchdog. All tab state lives in the model; the bar keeps only the drag, and its
// callbacks find their tab by id when they run.
//
// The movements are animated as the notch animates: the copy grows in from nothing and fades in over an
// ease-in-out 0.1 s when a drag starts; the dragged tab dims to 0.3 (and back) over 0.15 s; the indicator
// scales in from 0.1 and fades in, and the tabs after it step aside, over 0.08 s whenever the gap changes, and
// it fades out over 0.1 s; a drop moves the tabs to their new places on a spring (response 0.3, damping 0.7);
// a drop that moves nothing lets the copy shrink away and the tabs close the gap over 0.2 s. The watchdog's
// reset is not animated.
#include "notch/Animation.h"
#include "terminal/TerminalSession.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class CircleIconButton;
class TerminalTabButtonView;

class TerminalTabBarView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double dragThreshold = 3;
    static constexpr double slotWidth = 104;
    static constexpr double leadingInset = 8;
    static constexpr int barHeight = 40;
    static constexpr int tabSpacing = 10;
    static constexpr int stripPadding = 10;
    static constexpr int sidePadding = 5;
    static constexpr int plusPadding = 10;
    static constexpr double staleDragTimeout = 3.0;
    static constexpr double draggedTabOpacity = 0.3;
    static constexpr double copyScale = 1.1; // the bar's lift; the copy itself is drawn at the tab's drag scale
    static constexpr notch::EaseInOut dropTargetMotion{0.08};
    static constexpr notch::EaseInOut dragStartMotion{0.1};
    static constexpr notch::EaseInOut dimMotion{0.15};
    static constexpr notch::EaseInOut indicatorExitMotion{0.1};
    static constexpr notch::EaseInOut resetMotion{0.2};
    static constexpr platform::Spring moveSpring{0.3, 0.7};

    explicit TerminalTabBarView(notch::NotchModel* notchModel, QWidget* parent = nullptr);

    const QList<TerminalTabButtonView*>& tabButtons() const { return m_buttons; }
    CircleIconButton* plusButton() const { return m_plus; }
    // The scrolling content the tabs sit on; drag locations are in its coordinates.
    QWidget* strip() const { return m_strip; }
    QScrollArea* scrollArea() const { return m_scroll; }

    std::optional<QUuid> draggingSessionId() const { return m_draggingId; }
    QPointF dragOffset() const { return m_dragOffset; }
    std::optional<int> insertionIndex() const { return m_insertionIndex; }
    QWidget* floatingCopy() const { return m_floatingCopy; }
    QWidget* insertionIndicator() const { return m_indicator; }
    // Where the movements are now: the copy's presence (its scale and opacity), the indicator's opacity and
    // scale, a tab's opacity, and whether the tabs are on their way to new places.
    double floatingCopyPresence() const;
    double indicatorOpacity() const;
    double indicatorScale() const;
    double tabOpacity(const TerminalTabButtonView* button) const;
    bool isLayoutMoving() const { return m_layoutAnimation != nullptr; }

    // The gap a location over the strip points at: (x − 8) / 104 rounded half away from zero, within
    // 0…count.
    static int insertionIndexFor(double x, int count);

    void handleDragChanged(const TerminalSessionPtr& session, const QPointF& translation, const QPointF& location);
    void handleDragEnded(const TerminalSessionPtr& session);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void syncTabs();
    // Places the tabs and the indicator; with a motion the tabs travel there, without one a running travel
    // takes the new places as its end.
    void relayout(const std::optional<notch::Motion>& motion = std::nullopt);
    void placeTabs(double progress);
    void dimTabs();
    // Whether the gap changed.
    bool updateInsertionIndex(const QPointF& location, const TerminalSessionPtr& draggedSession);
    void setDragging(const TerminalSessionPtr& session);
    // Ends the drag: with a motion the copy shrinks away and the tabs close the gap, without one at once.
    void resetDrag(const std::optional<notch::Motion>& motion = std::nullopt);
    void updateFloatingCopy();
    int positionOf(const QUuid& sessionId) const;

    notch::NotchModel* m_notchModel;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    CircleIconButton* m_plus;
    QWidget* m_indicator;
    QList<TerminalTabButtonView*> m_buttons;
    QHash<const TerminalTabButtonView*, notch::AnimatedNumber*> m_opacities;
    QPointer<QVariantAnimation> m_layoutAnimation;
    QHash<const TerminalTabButtonView*, QPair<int, int>> m_travel; // x from, x to

    std::optional<QUuid> m_draggingId;
    QPointF m_dragOffset;
    std::optional<int> m_insertionIndex;
    QPointer<QWidget> m_floatingCopy;
    QPointer<QWidget> m_leavingCopy; // the copy of a dropped tab, on its way out
};

} // namespace orvanta::terminal::ui
