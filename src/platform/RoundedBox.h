#pragma once
// A rounded rectangle filled with a colour and outlined inside its edge, drawn fast: antialiasing a large
// translucent shape costs the raster engine many times a plain fill, so the straight parts are plain fills and
// only the corners and the thin outline are antialiased. The box is snapped to whole pixels.
#include <QColor>
#include <QRectF>

class QPainter;

namespace orvanta::platform {

void paintRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                     const QColor& stroke = QColor(), double strokeWidth = 0);

} // namespace orvanta::platform
