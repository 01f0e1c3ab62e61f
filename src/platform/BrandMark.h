#pragma once
// The product's square logo mark (the "OV" image of the original artwork): an "O" ring holding a "V",
// drawn in one colour, centred in `box` at the largest square that fits.
#include <QColor>
#include <QRectF>

class QPainter;

namespace orvanta::platform {

void paintBrandMark(QPainter& painter, const QRectF& box, const QColor& colour);

} // namespace orvanta::platform
