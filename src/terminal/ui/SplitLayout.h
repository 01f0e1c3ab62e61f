#pragma once
// The geometry of a split node: how its extent is shared between the two children and the divider between
// them, and the ratio a divider drag gives. Pure functions, so the rules can be checked on their own.
#include "terminal/PaneNode.h"

#include <QRect>
#include <QSize>

#include <optional>

namespace orvanta::terminal::ui {

inline constexpr double dividerThickness = 8;
// A divider press must move this far before it drags.
inline constexpr double dividerDragThreshold = 10;
inline constexpr double minimumSplitRatio = 0.15;
inline constexpr double maximumSplitRatio = 0.85;

// Extents along the split axis, in points.
struct SplitExtents {
    double first = 0;
    double second = 0;
    friend bool operator==(const SplitExtents&, const SplitExtents&) = default;
};

// The ratio's share of `total` (divider included): first = (total − 8) × ratio, second = the rest.
SplitExtents ratioExtents(double total, double ratio);

// What the children are given. While the panel is being resized each child keeps its remembered extent
// when it has one (greater than 0), so panes keep their size in points until the resize ends.
SplitExtents laidOutExtents(double total, double ratio, bool isTerminalResizing, const SplitExtents& remembered);

struct SplitRects {
    QRect first;
    QRect divider;
    QRect second;
};

// The children and the divider laid out from the container's top-left corner along the axis, each child at
// least 1 point, filling the other dimension. They may overrun a container too small for them.
SplitRects splitRects(SplitAxis axis, const QSize& size, const SplitExtents& laidOut);

// The container's extent along the axis.
double axisExtent(SplitAxis axis, const QSizeF& size);
double axisComponent(SplitAxis axis, const QPointF& point);

// The ratio for a divider dragged `translation` points from where the first child's extent was
// `firstExtent`, within `total`; clamped to 0.15…0.85. Nothing for an empty container.
std::optional<double> draggedRatio(double firstExtent, double translation, double total);

} // namespace orvanta::terminal::ui
