/*
 * Builds both notch outlines clockwise from the tip of the left ear. The liquid one first turns
 * the pointer and wobble values into offsets in liquidOutlineTerms, then liquidNotchShapePath adds
 * them to the fixed outline's points. The top edge and ears never move; only the sides and the
 * bottom do.
 */
#include "notch/NotchShape.h"

#include <cmath>

namespace orvanta::notch {

namespace {
constexpr double ear = notchEarSize;
constexpr double radius = notchCornerRadius;

// The quarter-circle box of a corner centred at `centre`.
QRectF cornerBox(double cx, double cy) {
    return {cx - radius, cy - radius, 2 * radius, 2 * radius};
}
} // namespace

QPainterPath notchShapePath(const QRectF& r) {
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    QPainterPath path;
    path.moveTo(minX - ear, minY);
    path.lineTo(maxX + ear, minY);
    path.quadTo(maxX, minY, maxX, minY + ear);
    path.lineTo(maxX, maxY - radius);
    // Qt measures angles anticlockwise from three o'clock, so a sweep of -90 from 0 runs down to
    // the bottom edge, and the one from 270 runs up to the left side.
    path.arcTo(cornerBox(maxX - radius, maxY - radius), 0, -90);
    path.lineTo(minX + radius, maxY);
    path.arcTo(cornerBox(minX + radius, maxY - radius), 270, -90);
    path.lineTo(minX, minY + ear);
    path.quadTo(minX, minY, minX - ear, minY);
    path.closeSubpath();
    return path;
}

double LiquidOutlineTerms::sag(double x) const {
    // A rectangle no wider than two corner radii has no bottom span, and the division below would
    // fail.
    if (bumpWidth <= 0)
        return 0;
    const double d = x - bumpCentre;
    return amplitude * std::exp(-(d * d) / (2 * bumpWidth * bumpWidth));
}

LiquidOutlineTerms liquidOutlineTerms(const QRectF& r, const LiquidShapeValues& v) {
    const double s = v.sensitivity, d = v.deformX;
    LiquidOutlineTerms t;
    // At sensitivity 0.8 and full deformation the amplitude is 21.2.
    t.amplitude = v.deformAmount * (10 + 14 * s);
    t.wobble = t.amplitude * v.wobblePhase;
    const double k = t.amplitude * (0.15 + 0.15 * s);
    // The absolute value makes a wobble push both sides out, whichever its sign.
    const double wobbleBulge = 0.1 * t.amplitude * std::abs(v.wobblePhase);
    t.rightBulge = k * std::max(d, 0.0) + wobbleBulge;
    t.leftBulge = k * std::max(-d, 0.0) + wobbleBulge;
    t.sideControlY = r.top() + ear + 0.65 * (r.height() - 2 * ear);
    t.left = r.left() + radius;
    t.right = r.right() - radius;
    t.span = t.right - t.left;
    t.leftThird = t.left + 0.333 * t.span;
    t.rightThird = t.right - 0.333 * t.span;
    t.bumpCentre = r.center().x() + d * t.span * 0.5;
    t.bumpWidth = 0.3 * t.span;
    // This equals sag() at the corner: (1 - d) half-spans away with a σ of 0.3 spans gives the
    // divisor 0.72. With d = 1 the right corner drops the full amplitude. The wobble enters left
    // and right with opposite signs, which tilts the bottom edge.
    t.rightCornerDrop = t.amplitude * std::exp(-((1 - d) * (1 - d)) / 0.72) + 0.15 * t.wobble;
    t.leftCornerDrop = t.amplitude * std::exp(-((1 + d) * (1 + d)) / 0.72) - 0.15 * t.wobble;
    t.rightThirdDrop = t.sag(t.rightThird) + 0.2 * t.wobble;
    t.leftThirdDrop = t.sag(t.leftThird) - 0.2 * t.wobble;
    return t;
}

QPainterPath liquidNotchShapePath(const QRectF& r, const LiquidShapeValues& v) {
    const LiquidOutlineTerms t = liquidOutlineTerms(r, v);
    const double minX = r.left(), maxX = r.right(), minY = r.top(), maxY = r.bottom();
    const double W = t.span, B = t.wobble, R = t.rightCornerDrop, L = t.leftCornerDrop;
    const double DR = t.rightThirdDrop, DL = t.leftThirdDrop;

    QPainterPath path;
    path.moveTo(minX - ear, minY);
    path.lineTo(maxX + ear, minY);
    path.quadTo(maxX, minY, maxX, minY + ear);
    if (t.rightBulge > liquidBulgeThreshold)
        path.quadTo(maxX + t.rightBulge, t.sideControlY, maxX, maxY - radius);
    else
        path.lineTo(maxX, maxY - radius);
    // arcTo joins the side to the arc's start with a straight segment when the corner has dropped.
    path.arcTo(cornerBox(t.right, maxY - radius + R), 0, -90);
    // Control points sit about a third and two thirds along each stretch, so x advances almost
    // evenly. Around each joint the wobble offsets lie on opposite sides of it, which keeps the
    // bottom edge nearly smooth there.
    const double c1 = t.right - 0.11 * W, c2 = t.right - 0.22 * W;
    path.cubicTo(c1, maxY + R + t.sag(c1), c2, maxY + DR + 0.12 * B, t.rightThird, maxY + DR);
    path.cubicTo(t.rightThird - 0.11 * W, maxY + DR - 0.15 * B, t.leftThird + 0.11 * W, maxY + DL + 0.15 * B,
                 t.leftThird, maxY + DL);
    const double c3 = t.leftThird - 0.11 * W, c4 = t.left + 0.11 * W;
    path.cubicTo(c3, maxY + DL - 0.12 * B, c4, maxY + L + t.sag(c4), t.left, maxY + L);
    path.arcTo(cornerBox(t.left, maxY - radius + L), 270, -90);
    // The left side starts at the dropped arc's end, so it absorbs the drop in its own length.
    if (t.leftBulge > liquidBulgeThreshold)
        path.quadTo(minX - t.leftBulge, t.sideControlY, minX, minY + ear);
    else
        path.lineTo(minX, minY + ear);
    path.quadTo(minX, minY, minX - ear, minY);
    path.closeSubpath();
    return path;
}

} // namespace orvanta::notch
