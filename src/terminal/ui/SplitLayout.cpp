/*
 * Shares a split's length between two children and a fixed divider, then turns the shares into
 * whole-number rectangles. A layout goes from laidOutExtents(), which starts from ratioExtents(),
 * to splitRects(); draggedRatio() goes the other way, from a pointer movement to a ratio.
 */
#include "terminal/ui/SplitLayout.h"

#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace orvanta::terminal::ui {

// 808 points at ratio 0.25 give 800 × 0.25 = 200 and 600. A total below 8 can give negative
// extents, which splitRects() raises to 1.
SplitExtents ratioExtents(double total, double ratio) {
    const double first = (total - dividerThickness) * ratio;
    return {first, total - first - dividerThickness};
}

SplitExtents laidOutExtents(double total, double ratio, bool isTerminalResizing, const SplitExtents& remembered) {
    SplitExtents extents = ratioExtents(total, ratio);
    if (isTerminalResizing) {
        if (remembered.first > 0)
            extents.first = remembered.first;
        if (remembered.second > 0)
            extents.second = remembered.second;
    }
    return extents;
}

SplitRects splitRects(SplitAxis axis, const QSize& size, const SplitExtents& laidOut) {
    // Edges are rounded, not extents, so that the pieces meet and end where the unrounded layout ends.
    const double firstExtent = std::max(laidOut.first, 1.0);
    const int first = int(std::lround(firstExtent));
    const int divider = int(dividerThickness);
    // With two extents of 100.5 the first edge rounds to 101 and the end to 209, leaving 100 for
    // the second child; rounding both extents up would overrun by 1.
    const int end = int(std::lround(firstExtent + dividerThickness + std::max(laidOut.second, 1.0)));
    const int second = end - first - divider;
    if (axis == SplitAxis::horizontal) {
        const int h = size.height();
        return {QRect(0, 0, first, h), QRect(first, 0, divider, h), QRect(first + divider, 0, second, h)};
    }
    const int w = size.width();
    return {QRect(0, 0, w, first), QRect(0, first, w, divider), QRect(0, first + divider, w, second)};
}

double axisExtent(SplitAxis axis, const QSizeF& size) {
    return axis == SplitAxis::horizontal ? size.width() : size.height();
}

double axisComponent(SplitAxis axis, const QPointF& point) {
    return axis == SplitAxis::horizontal ? point.x() : point.y();
}

std::optional<double> draggedRatio(double firstExtent, double translation, double total) {
    // An empty container has no ratio to give (the division would not be a number).
    if (!(total > 0))
        return std::nullopt;
    // 200 + 100 of 800 gives 0.375; 200 − 300 gives −0.125, raised to 0.15.
    return std::clamp((firstExtent + translation) / total, minimumSplitRatio, maximumSplitRatio);
}

} // namespace orvanta::terminal::ui
