// The geometry of a split node and the ratio of a divider drag, as tables.
#include "terminal/ui/SplitLayout.h"

#include <gtest/gtest.h>

using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

// Checks the arithmetic behind a split without creating widgets or a model. Each layout case goes
// from the container's extent along the split axis, through the two child extents, to rectangles
// for first child, divider and second child. The divider takes 8, and the children share the rest
// by ratio unless a resize holds remembered extents. The last test covers the opposite direction,
// from a pointer movement back to a ratio.
TEST(SplitLayout, ChildrenAndDividerShareTheExtent) {
    struct Case {
        const char* name;
        SplitAxis axis;
        QSize size;
        double ratio;
        bool resizing;
        // An extent of 0 means nothing is remembered for that child, so the ratio decides for it
        // even during a resize.
        SplitExtents remembered;
        QRect first, divider, second;
    };
    // For 809 at 0.5 the children share 801: the first rounds 400.5 up to 401 and the second gets
    // the remaining 400, so the total still adds up. Too small a container gives each child 1
    // along the axis, which may reach past its edge. Remembered extents are not stretched either:
    // 300 + 8 + 500 leaves 392 of 1200 uncovered.
    const Case cases[] = {
        {"halves of 808",
         SplitAxis::horizontal,
         {808, 300},
         0.5,
         false,
         {},
         {0, 0, 400, 300},
         {400, 0, 8, 300},
         {408, 0, 400, 300}},
        {"vertical quarter",
         SplitAxis::vertical,
         {500, 808},
         0.25,
         false,
         {},
         {0, 0, 500, 200},
         {0, 200, 500, 8},
         {0, 208, 500, 600}},
        {"smallest ratio",
         SplitAxis::horizontal,
         {1008, 10},
         0.15,
         false,
         {},
         {0, 0, 150, 10},
         {150, 0, 8, 10},
         {158, 0, 850, 10}},
        {"largest ratio",
         SplitAxis::vertical,
         {10, 1008},
         0.85,
         false,
         {},
         {0, 0, 10, 850},
         {0, 850, 10, 8},
         {0, 858, 10, 150}},
        {"odd extent rounds",
         SplitAxis::horizontal,
         {809, 20},
         0.5,
         false,
         {},
         {0, 0, 401, 20},
         {401, 0, 8, 20},
         {409, 0, 400, 20}},
        {"narrower than the divider",
         SplitAxis::horizontal,
         {5, 40},
         0.5,
         false,
         {},
         {0, 0, 1, 40},
         {1, 0, 8, 40},
         {9, 0, 1, 40}},
        {"empty container", SplitAxis::vertical, {0, 0}, 0.3, false, {}, {0, 0, 0, 1}, {0, 1, 0, 8}, {0, 9, 0, 1}},
        {"remembered extents hold during a resize",
         SplitAxis::horizontal,
         {1200, 300},
         0.5,
         true,
         {300, 500},
         {0, 0, 300, 300},
         {300, 0, 8, 300},
         {308, 0, 500, 300}},
        {"only the remembered one of the two",
         SplitAxis::horizontal,
         {808, 300},
         0.5,
         true,
         {0, 250},
         {0, 0, 400, 300},
         {400, 0, 8, 300},
         {408, 0, 250, 300}},
        {"nothing remembered: ratio throughout",
         SplitAxis::vertical,
         {300, 808},
         0.5,
         true,
         {},
         {0, 0, 300, 400},
         {0, 400, 300, 8},
         {0, 408, 300, 400}},
        {"remembered extents unused outside a resize",
         SplitAxis::horizontal,
         {808, 300},
         0.5,
         false,
         {300, 500},
         {0, 0, 400, 300},
         {400, 0, 8, 300},
         {408, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double total = axisExtent(c.axis, QSizeF(c.size));
        const SplitRects rects = splitRects(c.axis, c.size, laidOutExtents(total, c.ratio, c.resizing, c.remembered));
        EXPECT_EQ(rects.first, c.first);
        EXPECT_EQ(rects.divider, c.divider);
        EXPECT_EQ(rects.second, c.second);
    }
}

TEST(SplitLayout, RatioExtentsLeaveTheDividerOut) {
    EXPECT_EQ(ratioExtents(808, 0.5), (SplitExtents{400, 400}));
    EXPECT_EQ(ratioExtents(108, 0.25), (SplitExtents{25, 75}));
    // The raw result may be negative, (4 - 8) × 0.5 = -2; the minimum of 1 appears only in the
    // finished rectangles.
    EXPECT_EQ(ratioExtents(4, 0.5), (SplitExtents{-2, -2}));
}

TEST(SplitLayout, DraggedRatioFollowsThePointerWithinItsBounds) {
    struct Case {
        double firstExtent, translation, total;
        std::optional<double> ratio;
    };
    // The new first extent is divided by the whole total, divider included: (400 + 100) / 808. The
    // result stays within 0.15 and 0.85, and 100 + 21.2 lands exactly on the lower bound. A total
    // of zero or less gives no ratio.
    const Case cases[] = {
        {400, 0, 808, 400.0 / 808}, {400, 100, 808, 500.0 / 808}, {400, -100, 808, 300.0 / 808},
        {400, -1000, 808, 0.15},    {400, 1000, 808, 0.85},       {100, 21.2, 808, 0.15},
        {0, 0, 0, std::nullopt},    {3, 2, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstExtent << " + " << c.translation << " of " << c.total);
        const std::optional<double> ratio = draggedRatio(c.firstExtent, c.translation, c.total);
        // Stops here on a mismatch, so that the expected value is not dereferenced when it is
        // empty.
        ASSERT_EQ(ratio.has_value(), c.ratio.has_value());
        if (ratio) {
            EXPECT_DOUBLE_EQ(*ratio, *c.ratio);
        }
    }
}
