#pragma once
// The chat's drawing vocabulary: colours at an opacity, the system font at a size, filled and outlined rounded
// rectangles.
#include "platform/Fonts.h"
#include "platform/SystemColors.h"

#include <QBrush>
#include <QScrollBar>
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace orvanta::agent::ui {

using platform::SystemColor;

QColor white(double opacity);
QColor black(double opacity);
QColor named(SystemColor color, double opacity = 1.0);

inline QFont uiFont(double pixels, QFont::Weight weight = QFont::Normal) {
    return platform::systemFont(pixels, weight);
}
inline QFont uiMonoFont(double pixels, QFont::Weight weight = QFont::Normal) {
    return platform::monospacedFont(pixels, weight);
}

// A rounded rectangle filled with `fill`, outlined inside its edge with a `strokeWidth` line (none when 0).
void paintRoundedBox(QPainter& painter, const QRectF& rect, double radius, const QBrush& fill,
                     const QColor& stroke = QColor(), double strokeWidth = 0);

// A thin light handle on no track, as the chat's dark cards need (the style's own bar is drawn light).
void setThinScrollBar(QScrollBar* bar);

} // namespace orvanta::agent::ui
