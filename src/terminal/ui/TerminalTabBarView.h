#pragma once
// The strip of terminal tabs on the terminal page: a tab button per tab in tab-list order, scrolling
// sideways when they do not fit, then a round plus button that opens a tab. Tabs are reordered by dragging:
// past 3 points a floating copy of the tab follows the pointer, the tab itself dims, and a blue indicator
// marks the gap it will land in (gaps are fixed 104-point slots from 8 points in, whatever the tabs'
// widths); on release the tab moves there and the selected tab stays selected. A drag left for 3 seconds
// is dropped by a watchdog. All tab state lives in the model; the bar keeps only the drag, and its
// callbacks find their tab by id when they run.
#include "terminal/TerminalSession.h"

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
    void relayout();
    void updateInsertionIndex(const QPointF& location, const TerminalSessionPtr& draggedSession);
    void setDragging(const TerminalSessionPtr& session);
    void resetDrag();
    void updateFloatingCopy();
    int positionOf(const QUuid& sessionId) const;

    notch::NotchModel* m_notchModel;
    QScrollArea* m_scroll;
    QWidget* m_strip;
    CircleIconButton* m_plus;
    QWidget* m_indicator;
    QList<TerminalTabButtonView*> m_buttons;

    std::optional<QUuid> m_draggingId;
    QPointF m_dragOffset;
    std::optional<int> m_insertionIndex;
    QPointer<QWidget> m_floatingCopy;
};

} // namespace orvanta::terminal::ui
