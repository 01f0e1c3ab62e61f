#pragma once
// The product's square logo mark (the "OV" image of the original artwork): an "O" ring holding a "V",
// drawn in one colour, centred in `box` at the largest square that fits.
#include <QColor>
#include <QRectF>

class QPainter;

namespace orvanta::platform {

void paintBrandMark(QPainter& painter, const QRectF& box, const QColor& colour);

} // namespace orvanta::platform

namespace orvanta::platform {

// The application's logo (the "Orvanta" image of the original artwork): the mark in white on a rounded square
// that runs from purple to blue, centred in `box` at the largest square that fits.
void paintAppLogo(QPainter& painter, const QRectF& box);

} // namespace orvanta::platform
