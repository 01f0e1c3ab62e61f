/*
 * Sizes the grid for all its items but has widgets built just for the rows near the viewport. New
 * metrics, new items and viewport resizes go through relayout(), which sets the height, moves the
 * live cells and ends in updateCells(); scrolling calls updateCells() directly. That method works
 * out the wanted index range, retires cells outside it and asks the factory for the missing ones.
 * The cells are held by guarded pointers, so one deleted elsewhere reads as null and is built
 * anew.
 */
#include "music/LazyGrid.h"

#include "platform/Spring.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <cmath>

namespace orvanta::music {

namespace {
constexpr double scrollSeconds = 0.35;
// Cells are kept this far beyond the visible part, so a short scroll finds them built.
constexpr double overscan = 120;
} // namespace

GridColumns gridColumns(const GridMetrics& metrics, double width) {
    const int groups = std::max(1, metrics.groups);
    const double slotWidth = (width - (groups - 1) * metrics.columnSpacing) / groups;
    // n columns have n − 1 gaps, hence the extra spacing above and below the division, whose
    // divisor must be more than 0. With 2 groups, width 400, spacing 10 and minimum 90: slots of
    // 195, floor(205 / 100) = 2 columns in each, so 4 columns of 92.5.
    const int perSlot =
        std::max(1, int(std::floor((slotWidth + metrics.columnSpacing) / (metrics.minItemWidth + metrics.columnSpacing))));
    const int count = groups * perSlot;
    return {count, std::max(0.0, (width - (count - 1) * metrics.columnSpacing) / count)};
}

LazyGrid::LazyGrid(QScrollArea* area, const GridMetrics& metrics) : m_area(area), m_metrics(metrics) {
    // The area takes ownership of the grid. It must not resize it, as relayout() sets the size
    // that gives the scroll range.
    area->setWidget(this);
    area->setWidgetResizable(false);
    area->viewport()->installEventFilter(this);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyGrid::updateCells);
    relayout();
}

void LazyGrid::setMetrics(const GridMetrics& metrics) {
    m_metrics = metrics;
    relayout();
}

GridColumns LazyGrid::columns() const {
    return gridColumns(m_metrics, m_area->viewport()->width() - m_metrics.padding.left() - m_metrics.padding.right());
}

QRectF LazyGrid::itemRect(int index) const {
    const GridColumns c = columns();
    const int row = index / c.count;
    const int column = index % c.count;
    return {m_metrics.padding.left() + column * (c.width + m_metrics.columnSpacing),
            m_metrics.padding.top() + row * (m_metrics.itemHeight + m_metrics.rowSpacing), c.width,
            m_metrics.itemHeight};
}

QWidget* LazyGrid::cell(int index) const {
    const auto it = m_cells.find(index);
    return it == m_cells.end() ? nullptr : it->second.data();
}

namespace {
// A cell may be the sender of what made it go (a click that changed the list): it goes on the next turn.
void retire(QWidget* cell) {
    if (!cell)
        return;
    cell->hide();
    cell->deleteLater();
}
} // namespace

void LazyGrid::setItems(int count, Factory factory) {
    for (auto& [index, cell] : m_cells)
        retire(cell.data());
    m_cells.clear();
    m_count = count;
    m_factory = std::move(factory);
    relayout();
}

void LazyGrid::relayout() {
    const GridColumns c = columns();
    // Rounded up: 10 items in 4 columns take 3 rows.
    const int rows = m_count > 0 ? (m_count + c.count - 1) / c.count : 0;
    const double height = m_metrics.padding.top() + m_metrics.padding.bottom() + rows * m_metrics.itemHeight +
                          std::max(0, rows - 1) * m_metrics.rowSpacing;
    resize(m_area->viewport()->width(), int(std::ceil(height)));
    for (auto& [index, cell] : m_cells)
        if (cell)
            cell->setGeometry(itemRect(index).toRect());
    updateCells();
}

void LazyGrid::updateCells() {
    const int top = m_area->verticalScrollBar()->value();
    // In grid coordinates, where the scroll value is the top edge. At 500 with a viewport 300 high
    // this spans 380 to 920; with a pitch of 100, no padding and 4 columns that is rows 3 to 9, so
    // items 12 to 39 or the last one.
    const QRectF visible(0, top - overscan, width(), m_area->viewport()->height() + 2 * overscan);
    const GridColumns c = columns();
    const double pitch = m_metrics.itemHeight + m_metrics.rowSpacing;
    int first = 0;
    int last = -1;
    if (m_count > 0 && pitch > 0) {
        const int firstRow = std::max(0, int(std::floor((visible.top() - m_metrics.padding.top()) / pitch)));
        const int lastRow = int(std::floor((visible.bottom() - m_metrics.padding.top()) / pitch));
        first = firstRow * c.count;
        last = std::min(m_count - 1, (lastRow + 1) * c.count - 1);
    }
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (it->first < first || it->first > last || !it->second) {
            retire(it->second.data());
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    if (m_factory) {
        for (int index = first; index <= last; ++index) {
            if (m_cells.count(index))
                continue;
            QWidget* cell = m_factory(index, this);
            // A null cell is not recorded, so the factory is asked again at the next update.
            if (!cell)
                continue;
            cell->setGeometry(itemRect(index).toRect());
            // A child made after its parent was shown stays hidden until it is shown itself.
            cell->show();
            m_cells[index] = cell;
        }
    }
    if (first != m_first || last != m_last) {
        // Stored before the signal, so a slot that reads liveRange() gets the new range, with its
        // cells in place.
        m_first = first;
        m_last = last;
        emit liveRangeChanged();
    }
}

void LazyGrid::scrollToItem(int index, bool animated) {
    if (index < 0 || index >= m_count)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
    // Items near either end cannot be centred; the clamp stops at the end of the scroll range.
    const int target = std::clamp(int(std::lround(itemRect(index).center().y() - m_area->viewport()->height() / 2.0)),
                                  bar->minimum(), bar->maximum());
    // Two animations would fight over the bar. m_scroll turns null by itself once the stopped one
    // is deleted.
    if (m_scroll)
        m_scroll->stop();
    if (!animated) {
        bar->setValue(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(int(scrollSeconds * 1000));
    animation->setEasingCurve(platform::easeInOutCurve());
    // Each step moves the bar, whose valueChanged runs updateCells(), so cells come and go along
    // the way.
    connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    m_scroll = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool LazyGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area->viewport() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

} // namespace orvanta::music
