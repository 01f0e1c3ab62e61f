#pragma once
// A vertical grid that builds its cells only while they are on screen: it sits in a scroll area, lays out
// `count` items in adaptive columns and keeps a widget for each item in (or near) the visible part, deleting the
// others as they scroll away. Scrolling to an item is animated.
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <map>
#include <utility>

class QScrollArea;
class QVariantAnimation;

namespace orvanta::music {

struct GridMetrics {
    int groups = 1;              // adaptive items; each holds one column or more
    double minItemWidth = 90;   // a column is at least this wide when there is room
    double columnSpacing = 0;
    double rowSpacing = 0;
    double itemHeight = 0;
    QMarginsF padding;          // around the grid
};

// Column count and width for `width` (padding excluded): each slot takes an equal share and holds as many columns
// as fit; a slot narrower than the minimum still holds one.
struct GridColumns {
    int count = 1;
    double width = 0;
};
GridColumns gridColumns(const GridMetrics& metrics, double width);

class LazyGrid : public QWidget {
    Q_OBJECT
  public:
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    // Installs itself as `area`'s widget.
    LazyGrid(QScrollArea* area, const GridMetrics& metrics);

    void setMetrics(const GridMetrics& metrics);
    // Drops every cell and shows `count` items made by `factory`.
    void setItems(int count, Factory factory);
    // Keeps the live cells (their owner brings them up to date) and makes the ones to come with `factory`.
    void setFactory(Factory factory) { m_factory = std::move(factory); }
    int count() const { return m_count; }
    // The item's place in the grid's coordinates.
    QRectF itemRect(int index) const;
    GridColumns columns() const;
    // The live cells by index.
    const std::map<int, QPointer<QWidget>>& cells() const { return m_cells; }
    // The items in or near the visible part, whose cells are live: first and last index (last < first: none).
    std::pair<int, int> liveRange() const { return {m_first, m_last}; }
    QWidget* cell(int index) const;
    // Scrolls so the item sits in the middle of the visible part, easing in and out over 0.35 s.
    void scrollToItem(int index, bool animated = true);

  signals:
    // Other items came in or near the visible part (a scroll, a resize, new items).
    void liveRangeChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void relayout();
    void updateCells();

    QScrollArea* m_area;
    GridMetrics m_metrics;
    int m_count = 0;
    Factory m_factory;
    std::map<int, QPointer<QWidget>> m_cells;
    int m_first = 0;
    int m_last = -1;
    QPointer<QVariantAnimation> m_scroll;
};

} // namespace orvanta::music
