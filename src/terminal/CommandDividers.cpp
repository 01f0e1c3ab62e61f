/*
 * Decides what divider a terminal row gets and draws it. rowDecoration() turns the row's marker,
 * exit code and geometry into a plain description without painting, and paintRowDecoration() draws
 * that description: first the fading strip, then the badge if there is one. Position and colour
 * rules therefore belong in the first step, and the second only follows them.
 */
#include "terminal/CommandDividers.h"

#include "platform/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace orvanta::terminal {

using platform::withAlpha;

using emulator::LineFields;
using emulator::LineMarker;

namespace {
const QColor successFill = QColor::fromRgbF(0.2f, 0.8f, 0.3f);
const QColor successRing = QColor::fromRgbF(0.15f, 0.6f, 0.2f);
const QColor failureFill = QColor::fromRgbF(0.95f, 0.3f, 0.3f);
const QColor failureRing = QColor::fromRgbF(0.8f, 0.2f, 0.2f);

double alignToPixels(double y, double scale) {
    return std::round(y * scale) / scale;
}

} // namespace

// A cell of 8 × 20 gives a circle 14 wide that starts at x = 4 and ends at 18, reaching past the
// first column.
QRectF statusBadgeRect(double centreY, QSizeF cell) {
    const double d = 0.7 * cell.height();
    return {0.5 * cell.width(), centreY - d / 2, d, d};
}

RowDecoration rowDecoration(const LineFields& fields, bool hasContent, bool isFirstCommandEnd,
                            const RowGeometry& geometry, const DividerStyle& style) {
    RowDecoration out;
    if (!style.showCommandDividers)
        return out;
    // Thinner settings are raised to 1.
    const double t = std::max(style.commandDividerThickness, 1.0);
    const QRectF& row = geometry.rect;
    switch (fields.marker) {
    case LineMarker::none:
        return out;
    case LineMarker::commandStart:
    case LineMarker::promptStart: {
        // A line whose lower side lies on the row's upper edge.
        const QColor& color =
            fields.marker == LineMarker::commandStart ? style.commandDividerColor : style.commandEndDividerColor;
        const double y = alignToPixels(row.top(), geometry.scale);
        out.visible = true;
        // With the row's top at 40 and a thickness of 2 the strip covers 38 to 40, so it lies over
        // the row above and not over this row's text.
        out.strip = QRectF(0, y - t, geometry.viewWidth, t);
        out.color = color;
        out.alpha = color.alphaF();
        out.fallbackColor = color;
        return out;
    }
    case LineMarker::commandEnd:
        break;
    }
    // The first command end gets no divider, whatever its exit code.
    if (isFirstCommandEnd)
        return out;
    // On the row's lower edge when it shows something, through its middle when it is blank.
    const double y = alignToPixels(hasContent ? row.bottom() : row.top() + geometry.cell.height() / 2, geometry.scale);
    double x0 = 0;
    QColor base = style.commandEndDividerColor;
    if (fields.exitCode) {
        out.badge = statusBadgeRect(y, geometry.cell);
        out.exitCode = *fields.exitCode;
        // The line begins a quarter cell right of the badge: for an 8 × 20 cell at 18 + 2 = 20.
        // Without an exit code it begins at 0.
        x0 = out.badge->right() + geometry.cell.width() / 4;
        base = *fields.exitCode == 0 ? successFill : failureFill;
    }
    out.visible = true;
    // Centred on y, unlike the start markers. The width is held at 0 when the view is narrower
    // than the badge, in which case only the badge is drawn.
    out.strip = QRectF(x0, y - t / 2, std::max(0.0, geometry.viewWidth - x0), t);
    out.color = base;
    // The exit code changes the hue only; the opacity still comes from the configured divider
    // colour.
    out.alpha = style.commandEndDividerColor.alphaF();
    out.fallbackColor = style.commandEndDividerColor;
    return out;
}

void paintRowDecoration(QPainter& painter, const RowDecoration& decoration) {
    if (!decoration.visible)
        return;
    const QRectF& strip = decoration.strip;
    if (strip.width() > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Intersecting keeps a clip the caller has already set.
        painter.setClipRect(strip, Qt::IntersectClip);
        const double a = decoration.alpha;
        QLinearGradient gradient(strip.left(), strip.center().y(), strip.right(), strip.center().y());
        // The strip fades from full opacity at the left to nothing at the right edge.
        gradient.setColorAt(0, withAlpha(decoration.color, a));
        gradient.setColorAt(0.5, withAlpha(decoration.color, 0.7 * a));
        gradient.setColorAt(0.8, withAlpha(decoration.color, 0.3 * a));
        gradient.setColorAt(1, withAlpha(decoration.color, 0));
        painter.fillRect(strip, gradient);
        painter.restore();
    }
    if (decoration.badge)
        paintStatusBadge(painter, *decoration.badge, decoration.exitCode, decoration.alpha);
}

void paintStatusBadge(QPainter& painter, const QRectF& rect, int exitCode, double opacity) {
    const bool success = exitCode == 0;
    const QColor fill = success ? successFill : failureFill;
    const QColor ring = success ? successRing : failureRing;
    const double d = rect.width();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(fill, opacity));
    painter.drawEllipse(rect);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(ring, opacity), 1.5));
    painter.drawEllipse(rect);

    // The mark sits in the inner half of the circle: a diameter of 14 leaves 3.5 on each side and
    // a square of 7.
    const QRectF i = rect.adjusted(d / 4, d / 4, -d / 4, -d / 4);
    QPen mark(withAlpha(Qt::white, opacity), 2);
    mark.setCapStyle(Qt::RoundCap);
    mark.setJoinStyle(Qt::RoundJoin);
    painter.setPen(mark);
    if (success) {
        QPainterPath check;
        check.moveTo(i.left(), i.center().y() - 0.1 * i.height());
        check.lineTo(i.left() + 0.35 * i.width(), i.bottom() - 0.15 * i.height());
        check.lineTo(i.right(), i.top() + 0.1 * i.height());
        painter.drawPath(check);
    } else {
        painter.drawLine(i.bottomLeft(), i.topRight());
        painter.drawLine(i.bottomRight(), i.topLeft());
    }

    // A soft glow around the circle, then a faint second fill.
    const double radius = d / 2;
    constexpr double blur = 4;
    QRadialGradient glow(rect.center(), radius + blur);
    // The first stop lies on the circle's edge, at 7 / 11 for a diameter of 14, and the colour
    // fades to nothing 4 units outside it.
    glow.setColorAt(radius / (radius + blur), withAlpha(fill, 0.6 * opacity));
    glow.setColorAt(1, withAlpha(fill, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(rect.center(), radius + blur, radius + blur);
    painter.setBrush(withAlpha(fill, 0.3 * opacity));
    painter.drawEllipse(rect);
    painter.restore();
}

} // namespace orvanta::terminal
