#pragma once
// The notch outlines as pure functions of the rectangle they are laid into (y grows downwards):
//  - the fixed outline: the rectangle's top edge flares 12 pt out on each side into concave "ears", its
//    bottom corners are rounded with a radius of 12;
//  - the liquid outline: the same, with the bottom edge sagging in a Gaussian bump under the pointer, the side
//    nearest the pointer bulging out and a wobble rocking the bottom edge. With no deformation it coincides
//    with the fixed one.
#include <QPainterPath>
#include <QRectF>

#include <optional>

namespace orvanta::notch {

inline constexpr double notchEarSize = 12;
inline constexpr double notchCornerRadius = 12;

QPainterPath notchShapePath(const QRectF& rect);

// The four values the liquid outline is made of (the tracker's current ones).
struct LiquidShapeValues {
    double deformX = 0;      // bump position along the bottom edge, -1 (left end) … 1 (right end)
    double deformAmount = 0; // 0 at rest, 1 for the pointer on the notch
    double wobblePhase = 0;  // signed wobble offset
    double sensitivity = 0.8;
    friend bool operator==(const LiquidShapeValues&, const LiquidShapeValues&) = default;
};

// The quantities the liquid outline is built from, in points; offsets are added to y (downwards).
struct LiquidOutlineTerms {
    double amplitude = 0;  // A
    double wobble = 0;     // B = A × wobblePhase
    double rightBulge = 0; // how far the right side bows out at its control point
    double leftBulge = 0;
    double sideControlY = 0;                        // y of the sides' control points
    double left = 0, right = 0, span = 0;           // bottom span between the corners: xL, xR, W
    double leftThird = 0, rightThird = 0;           // tL, tR
    double bumpCentre = 0, bumpWidth = 0;           // xP, σ
    double rightCornerDrop = 0, leftCornerDrop = 0; // R, L
    double rightThirdDrop = 0, leftThirdDrop = 0;   // DR, DL

    // The Gaussian sag G at x.
    double sag(double x) const;
};

// A side is drawn as a curve only when its bulge exceeds this; at or below it, it stays straight.
inline constexpr double liquidBulgeThreshold = 0.3;

LiquidOutlineTerms liquidOutlineTerms(const QRectF& rect, const LiquidShapeValues& values);
QPainterPath liquidNotchShapePath(const QRectF& rect, const LiquidShapeValues& values);

// The outline the notch fills, clips and takes the pointer with: liquid while liquid form mode is on.
struct NotchOutline {
    std::optional<LiquidShapeValues> liquid;

    QPainterPath path(const QRectF& rect) const {
        return liquid ? liquidNotchShapePath(rect, *liquid) : notchShapePath(rect);
    }
    friend bool operator==(const NotchOutline&, const NotchOutline&) = default;
};

} // namespace orvanta::notch
