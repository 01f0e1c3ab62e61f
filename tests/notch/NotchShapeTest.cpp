#include "notch/NotchShape.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta::notch;

namespace {

const QRectF notchRect(100, 0, 300, 40);

// Whether two outlines cover the same points, sampled on a fine grid around the rectangle.
int differingSamples(const QPainterPath& a, const QPainterPath& b, const QRectF& area) {
    int differ = 0;
    for (double y = area.top() + 0.25; y < area.bottom(); y += 0.5)
        for (double x = area.left() + 0.25; x < area.right(); x += 0.5)
            if (a.contains(QPointF(x, y)) != b.contains(QPointF(x, y)))
                ++differ;
    return differ;
}

// The path element that ends at `point`, or -1.
int elementEndingAt(const QPainterPath& path, const QPointF& point) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (std::abs(e.x - point.x()) < 1e-9 && std::abs(e.y - point.y()) < 1e-9 && !e.isMoveTo())
            return i;
    }
    return -1;
}

} // namespace

TEST(NotchShape, EarsFlareAlongTheTopAndTheBottomCornersAreRound) {
    const QPainterPath path = notchShapePath(notchRect);
    EXPECT_EQ(path.boundingRect(), notchRect.adjusted(-12, 0, 12, 0));
    struct Case {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        {{92, 0.25}, true},     // the left ear reaches 12 pt beyond the side at the top edge
        {{408, 0.25}, true},    // the right ear
        {{87.5, 0.25}, false},  // not beyond it
        {{95, 10}, false},      // the ear is concave: below the top edge it curves back in
        {{101, 20}, true},      // the straight side
        {{100.5, 39.5}, false}, // the rounded bottom corner cuts the rectangle's corner
        {{250, 39.5}, true},    // the straight bottom edge
        {{250, 40.5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path.contains(c.point), c.inside) << c.point.x() << "," << c.point.y();
}

TEST(LiquidNotchShape, WithoutDeformationItIsTheFixedOutline) {
    const QRectF area = notchRect.adjusted(-20, -2, 20, 20);
    for (double sensitivity : {0.0, 0.8, 1.0})
        for (double deformX : {-1.0, 0.0, 0.6}) {
            const LiquidShapeValues rest{deformX, 0, 0, sensitivity};
            EXPECT_EQ(differingSamples(liquidNotchShapePath(notchRect, rest), notchShapePath(notchRect), area), 0)
                << "s=" << sensitivity << " d=" << deformX;
            const LiquidOutlineTerms t = liquidOutlineTerms(notchRect, rest);
            EXPECT_EQ(t.amplitude, 0);
            EXPECT_EQ(t.rightBulge, 0);
            EXPECT_EQ(t.leftCornerDrop, 0);
        }
    // With a deformation it is not.
    EXPECT_GT(differingSamples(liquidNotchShapePath(notchRect, {0, 1, 0, 1}), notchShapePath(notchRect), area), 100);
}

TEST(LiquidNotchShape, TermsOfTheBumpAndTheWobble) {
    // Pointer at the bottom centre: a symmetric bump, no side bulge.
    const LiquidOutlineTerms centre = liquidOutlineTerms(notchRect, {0, 1, 0, 1});
    EXPECT_DOUBLE_EQ(centre.amplitude, 24);
    EXPECT_DOUBLE_EQ(centre.bumpCentre, 250);
    EXPECT_DOUBLE_EQ(centre.span, 276);
    EXPECT_DOUBLE_EQ(centre.bumpWidth, 0.3 * 276);
    EXPECT_DOUBLE_EQ(centre.sag(250), 24);
    EXPECT_DOUBLE_EQ(centre.rightBulge, 0);
    EXPECT_DOUBLE_EQ(centre.leftBulge, 0);
    EXPECT_DOUBLE_EQ(centre.rightCornerDrop, centre.leftCornerDrop);
    EXPECT_DOUBLE_EQ(centre.rightThirdDrop, centre.leftThirdDrop);
    EXPECT_DOUBLE_EQ(centre.sideControlY, 12 + 0.65 * 16);
    // The corner drop's Gaussian part equals the sag at the corner.
    EXPECT_NEAR(centre.rightCornerDrop, centre.sag(centre.right), 1e-9);
    EXPECT_NEAR(centre.leftCornerDrop, centre.sag(centre.left), 1e-9);
    // The bottom edge sags below the rectangle under the pointer.
    EXPECT_TRUE(liquidNotchShapePath(notchRect, {0, 1, 0, 1}).contains(QPointF(250, 60)));

    // Pointer at the right: the bump sits near the right corner and only the right side bulges, by 0.3 A at s = 1.
    const LiquidOutlineTerms right = liquidOutlineTerms(notchRect, {1, 1, 0, 1});
    EXPECT_DOUBLE_EQ(right.bumpCentre, 388);
    EXPECT_DOUBLE_EQ(right.rightBulge, 0.3 * 24);
    EXPECT_DOUBLE_EQ(right.leftBulge, 0);
    EXPECT_GT(right.rightCornerDrop, right.leftCornerDrop);

    // The wobble lowers the right half, raises the left and pushes both sides out by 0.1 A |w|.
    const LiquidOutlineTerms wobble = liquidOutlineTerms(notchRect, {0, 1, 0.5, 1});
    EXPECT_DOUBLE_EQ(wobble.wobble, 12);
    EXPECT_DOUBLE_EQ(wobble.rightCornerDrop - wobble.leftCornerDrop, 0.3 * 12);
    EXPECT_DOUBLE_EQ(wobble.rightThirdDrop - wobble.leftThirdDrop, 0.4 * 12);
    EXPECT_DOUBLE_EQ(wobble.rightBulge, 0.1 * 24 * 0.5);
    EXPECT_DOUBLE_EQ(wobble.leftBulge, wobble.rightBulge);
}

TEST(LiquidNotchShape, ASideBulgeOfExactlyThreeTenthsStaysStraight) {
    // A = a × 24 at s = 1 and K = 0.3 A, so a = 1/24 with d = 1 gives a right bulge of exactly 0.3.
    const LiquidShapeValues atThreshold{1, 1.0 / 24.0, 0, 1};
    const LiquidOutlineTerms t = liquidOutlineTerms(notchRect, atThreshold);
    ASSERT_DOUBLE_EQ(t.rightBulge, liquidBulgeThreshold);
    const QPointF sideEnd(notchRect.right(), notchRect.bottom() - 12);
    const QPainterPath straight = liquidNotchShapePath(notchRect, atThreshold);
    const int i = elementEndingAt(straight, sideEnd);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(straight.elementAt(i).isLineTo());

    const LiquidShapeValues beyond{1, 1.1 / 24.0, 0, 1};
    ASSERT_GT(liquidOutlineTerms(notchRect, beyond).rightBulge, liquidBulgeThreshold);
    const QPainterPath curved = liquidNotchShapePath(notchRect, beyond);
    const int j = elementEndingAt(curved, sideEnd);
    ASSERT_GE(j, 0);
    EXPECT_EQ(curved.elementAt(j).type, QPainterPath::CurveToDataElement);
    EXPECT_TRUE(curved.contains(QPointF(notchRect.right() + 0.1, t.sideControlY)));
    EXPECT_FALSE(straight.contains(QPointF(notchRect.right() + 0.1, t.sideControlY)));
}
