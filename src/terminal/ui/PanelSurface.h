#pragma once
// The surfaces the terminal page's floating panels share: the rounded material panel with its faint white
// outline, the small square icon button label, and a soft drop shadow. Main thread only.
#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace orvanta::terminal::ui {

inline constexpr double panelCornerRadius = 26;

// The ultra-thin material of the dark appearance, standing in as a translucent dark fill (nothing is blurred
// behind it).
QColor ultraThinMaterialColor();

// A rounded rectangle filled with the material at opacity 0.9 over a 1-point white outline at 0.25, the fill
// covering the outline's inner half.
void paintPanelSurface(QPainter& painter, const QRectF& rect, double cornerRadius = panelCornerRadius);

// A blurred shadow of a rounded rectangle, `blurRadius` points soft, moved by `offset`. The shadow reaches
// blurRadius + |offset| beyond the rectangle.
void paintSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& color, double blurRadius,
                     const QPointF& offset);

// A symbol in white at 0.8 centred in `rect`, over white at 0.1 in a rounded rectangle of radius 4.
void paintSquareIconButton(QPainter& painter, const QRectF& rect, const char* symbolName, double symbolSize);

} // namespace orvanta::terminal::ui
