/*
 * Turns a background id into a style and fills the notch's outline with it. A caller gets the
 * style from notchBackgroundStyle and the band's share from physicalNotchRatio, then hands both to
 * paintNotchBackground, which builds a gradient only for the gradient kind. The functions keep no
 * state between calls apart from the constant id list.
 */
#include "notch/NotchBackground.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvanta::notch {

namespace {

QColor grey(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white));
}

NotchBackgroundStyle gradientStyle(const QString& id, QList<QColor> colours, double extent) {
    return {id, NotchBackgroundKind::gradient, std::move(colours), extent};
}

} // namespace

const QStringList& animatedNotchBackgroundIds() {
    static const QStringList ids{QStringLiteral("plasma"),      QStringLiteral("nebula"),
                                 QStringLiteral("cyberGrid"),   QStringLiteral("pulseWave"),
                                 QStringLiteral("rainbow"),     QStringLiteral("lavaLamp"),
                                 QStringLiteral("digitalRain"), QStringLiteral("interstellar")};
    return ids;
}

// "glass" keeps its own id, so it compares unequal to "gradient" although both look the same. An
// unknown id comes back as "black", so the result's id can differ from the one asked for.
NotchBackgroundStyle notchBackgroundStyle(const QString& id) {
    const QColor black(Qt::black);
    // "glass" has no glass effect here: it is the "gradient" style.
    if (id == QLatin1String("glass") || id == QLatin1String("gradient"))
        return gradientStyle(id, {black, black, grey(0.12), grey(0.06)}, 0.5);
    if (id == QLatin1String("darkGray"))
        return gradientStyle(id, {black, black, grey(0.12)}, 0.4);
    if (id == QLatin1String("charcoal"))
        return gradientStyle(id, {black, black, grey(0.08)}, 0.4);
    if (id == QLatin1String("transparent"))
        return gradientStyle(id, {black, black, QColor::fromRgbF(0, 0, 0, 0.8f)}, 0.1);
    if (animatedNotchBackgroundIds().contains(id))
        return {id, NotchBackgroundKind::animated, {}, 0};
    return {QStringLiteral("black"), NotchBackgroundKind::black, {}, 0};
}

double physicalNotchRatio(bool isExpanded, double height) {
    if (!isExpanded)
        return 1;
    // A height of 200 gives 0.285; from 60 downwards the cap of 0.95 applies. The test for zero
    // avoids a division by it.
    return height > 0 ? std::min(57 / height, 0.95) : 0.95;
}

// For the "gradient" style, a ratio of 0.285 and bounds 200 high, the line ends at 0.785 * 200 =
// 157. Its four colours sit at 0, 1/3, 2/3 and 1, so the fill stays black down to about 52. With a
// ratio of 1 the line ends below the bounds, and the last colour is not reached.
QLinearGradient notchBackgroundGradient(const NotchBackgroundStyle& style, const QRectF& bounds, double ratio) {
    const double x = bounds.center().x();
    QLinearGradient gradient(QPointF(x, bounds.top()),
                             QPointF(x, bounds.top() + (ratio + style.extent) * bounds.height()));
    const qsizetype n = style.colours.size();
    for (qsizetype i = 0; i < n; ++i)
        gradient.setColorAt(n > 1 ? double(i) / double(n - 1) : 0.0, style.colours.at(i));
    // Below the line's end the last colour continues to the bottom edge.
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

void paintNotchBackground(QPainter& painter, const QPainterPath& outline, const QRectF& bounds,
                          const NotchBackgroundStyle& style, double ratio) {
    painter.save();
    // Clipped to the outline with antialiasing: the fill is the outline's own.
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (style.kind == NotchBackgroundKind::gradient)
        painter.fillPath(outline, notchBackgroundGradient(style, bounds, ratio));
    else
        painter.fillPath(outline, Qt::black);
    painter.restore();
}

} // namespace orvanta::notch
