#pragma once
// The notch's fill styles, chosen by the background id the settings keep: black, four gradients, "glass"
// (drawn as "gradient": no glass on this platform) and eight animated styles whose animation another part of
// the application draws over black while the notch is expanded. Any other id draws black.
#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QString>

class QPainter;
class QPainterPath;
class QRectF;

namespace orvanta::notch {

enum class NotchBackgroundKind { black, gradient, animated };

struct NotchBackgroundStyle {
    QString id; // the id drawn: the setting's, or "black" for an id no style has
    NotchBackgroundKind kind = NotchBackgroundKind::black;
    // Gradient styles: colours spaced evenly from the top centre down to y = ratio + extent.
    QList<QColor> colours;
    double extent = 0;
    friend bool operator==(const NotchBackgroundStyle&, const NotchBackgroundStyle&) = default;
};

// The style for a background id, compared exactly.
NotchBackgroundStyle notchBackgroundStyle(const QString& id);

// The ids of the animated styles, in the order their ids are tested.
const QStringList& animatedNotchBackgroundIds();

// The share of the notch's height the physical notch band takes: min(57 / height, 0.95) expanded, 1 collapsed.
double physicalNotchRatio(bool isExpanded, double height);

// A gradient style's gradient over `bounds` (the outline's bounding rectangle).
QLinearGradient notchBackgroundGradient(const NotchBackgroundStyle& style, const QRectF& bounds, double ratio);

// Fills `outline` in the style; an animated style paints its black base (its animation is drawn on top by
// whoever hosts it). `bounds` is the rectangle the gradient's unit coordinates refer to.
void paintNotchBackground(QPainter& painter, const QPainterPath& outline, const QRectF& bounds,
                          const NotchBackgroundStyle& style, double ratio);

} // namespace orvanta::notch
