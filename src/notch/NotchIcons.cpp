/*
 * Draws still versions of the animated notch icons with plain QPainter calls. paintPlainNotchIcon
 * looks the id up in a table of drawing functions, maps the icon's own coordinate frame onto the
 * target rectangle and runs the function. The drawing functions use fixed coordinates and freely
 * change clip, pen and brush, relying on the caller to save and restore the painter.
 */
#include "notch/NotchIcons.h"

#include "notch/NotchViewRegistry.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <functional>

namespace orvanta::notch {

namespace {

using Painter = std::function<void(QPainter&)>;

// Horizontal stripes over a 28 × 20 flag with softly rounded corners.
void stripes(QPainter& p, std::initializer_list<QRgb> colours) {
    // The clip rounds the outer corners of the whole flag while the stripes stay plain rectangles.
    // It remains set until the caller restores the painter.
    QPainterPath flag;
    flag.addRoundedRect(QRectF(1, 2, 26, 16), 2.5, 2.5);
    p.setClipPath(flag);
    // The 16 pt height is shared equally: five colours give stripes of 3.2, starting at 2, 5.2,
    // 8.4, 11.6 and 14.8.
    const double h = 16.0 / double(colours.size());
    double y = 2;
    for (QRgb colour : colours) {
        // Each stripe runs 0.05 into the next so that no seam shows between antialiased edges; the
        // clip cuts the last one's excess. QColor made from a QRgb ignores the alpha byte, so
        // 0xRRGGBB values come out opaque.
        p.fillRect(QRectF(1, y, 26, h + 0.05), QColor(colour));
        y += h;
    }
}

void ufo(QPainter& p) {
    // Beam, dome, saucer and its lights in a 56 × 56 frame.
    QLinearGradient beam(28, 34, 28, 54);
    // The beam keeps its colour and fades by alpha alone, from 90 at the saucer to 0 at the
    // bottom.
    beam.setColorAt(0, QColor(120, 255, 170, 90));
    beam.setColorAt(1, QColor(120, 255, 170, 0));
    QPainterPath cone;
    cone.moveTo(21, 34);
    cone.lineTo(35, 34);
    cone.lineTo(44, 54);
    cone.lineTo(12, 54);
    cone.closeSubpath();
    p.fillPath(cone, beam);

    QRadialGradient glass(26, 20, 11);
    glass.setColorAt(0, QColor(210, 250, 255));
    glass.setColorAt(1, QColor(70, 170, 210));
    p.setBrush(glass);
    p.setPen(Qt::NoPen);
    // Angles are in sixteenths of a degree, so this is the upper half of a circle centred on (28,
    // 24). Its flat edge at y = 24 disappears under the hull, which is drawn afterwards and starts
    // at y = 23.
    p.drawChord(QRectF(18, 14, 20, 20), 0, 180 * 16);

    QLinearGradient hull(28, 24, 28, 38);
    hull.setColorAt(0, QColor(225, 228, 235));
    hull.setColorAt(1, QColor(120, 125, 140));
    p.setBrush(hull);
    p.drawEllipse(QRectF(6, 23, 44, 13));
    p.setBrush(QColor(90, 95, 110));
    p.drawEllipse(QRectF(14, 31, 28, 5));
    p.setBrush(QColor(255, 214, 80));
    // With the 1.5 offset the centres are 14.5, 23.5, 32.5 and 41.5, symmetrical about the middle
    // at x = 28.
    for (double x : {13.0, 22.0, 31.0, 40.0})
        p.drawEllipse(QPointF(x + 1.5, 29.5), 1.8, 1.8);
}

void eye(QPainter& p) {
    QPainterPath almond;
    almond.moveTo(2, 10);
    // A quadratic curve reaches only halfway to its control point: from y = 10 with the control at
    // -2, the lid peaks at 4, and the lower one likewise at 16.
    almond.quadTo(14, -2, 26, 10);
    almond.quadTo(14, 22, 2, 10);
    p.fillPath(almond, QColor(245, 245, 245));
    // Trims the iris to the lids. Its radius of 6 just touches them at the centre, where the
    // opening is 12 high, but would stick out to either side.
    p.setClipPath(almond);
    QRadialGradient iris(14, 10, 6);
    iris.setColorAt(0, QColor(120, 200, 255));
    iris.setColorAt(1, QColor(30, 90, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(iris);
    p.drawEllipse(QPointF(14, 10), 6, 6);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(14, 10), 2.6, 2.6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(15.6, 8.4), 1, 1);
}

void flame(QPainter& p) {
    // Outlines a drop from its tip at (cx, top) down one side, round the bottom and back up the
    // other side; `half` is half its width.
    auto drop = [](double cx, double top, double bottom, double half) {
        QPainterPath path;
        path.moveTo(cx, top);
        path.cubicTo(cx + half * 0.4, top + (bottom - top) * 0.35, cx + half, bottom - half * 1.2, cx + half * 0.8,
                     bottom - half * 0.6);
        // Qt counts angles counter-clockwise, so -30 with a sweep of -120 goes clockwise through
        // the lowest point, from lower right to lower left. arcTo joins the curve's end to the arc
        // with a straight line.
        path.arcTo(QRectF(cx - half, bottom - 2 * half, 2 * half, 2 * half), -30, -120);
        path.cubicTo(cx - half, bottom - half * 1.2, cx - half * 0.4, top + (bottom - top) * 0.35, cx, top);
        return path;
    };
    QLinearGradient outer(14, 1, 14, 23);
    outer.setColorAt(0, QColor(255, 80, 30));
    outer.setColorAt(1, QColor(255, 160, 40));
    p.fillPath(drop(14, 1, 23, 8), outer);
    QLinearGradient inner(14, 9, 14, 22);
    inner.setColorAt(0, QColor(255, 210, 60));
    inner.setColorAt(1, QColor(255, 250, 190));
    p.fillPath(drop(14, 9, 22, 4.5), inner);
}

void nyanCat(QPainter& p) {
    // The rainbow trail, the pastry body and the grey head in a 56 × 28 frame.
    const QRgb rainbow[] = {0xFF0000, 0xFF9900, 0xFFFF00, 0x33FF00, 0x0099FF, 0x6633FF};
    // Six bands of 3 fill y = 5 to 23. They reach x = 22, and the body drawn next covers them from
    // 18 on, so no gap opens between the two.
    for (int i = 0; i < 6; ++i)
        p.fillRect(QRectF(2, 5 + i * 3, 20, 3), QColor(rainbow[i]));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xCC, 0x99));
    p.drawRoundedRect(QRectF(18, 4, 22, 19), 3, 3);
    p.setBrush(QColor(0xFF, 0x99, 0xFF));
    p.drawRoundedRect(QRectF(20, 6, 18, 15), 3, 3);
    p.setBrush(QColor(0xFF, 0x33, 0x99));
    for (QPointF sprinkle : {QPointF(23, 9), QPointF(30, 8), QPointF(26, 14), QPointF(34, 13), QPointF(29, 18)})
        p.drawEllipse(sprinkle, 0.9, 0.9);
    p.setBrush(QColor(0x99, 0x99, 0x99));
    QPainterPath head;
    head.addRoundedRect(QRectF(34, 10, 16, 12), 4, 4);
    head.moveTo(35, 12);
    head.lineTo(37, 6);
    head.lineTo(41, 11);
    head.moveTo(43, 11);
    head.lineTo(47, 6);
    head.lineTo(49, 12);
    // The ears are subpaths reaching into the head, and simplified() merges them with it before
    // the fill.
    p.drawPath(head.simplified());
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(39, 15), 1.2, 1.2);
    p.drawEllipse(QPointF(45, 15), 1.2, 1.2);
    p.setBrush(QColor(0xFF, 0x99, 0x99));
    p.drawEllipse(QPointF(37.5, 18), 1.2, 0.9);
    p.drawEllipse(QPointF(46.5, 18), 1.2, 0.9);
    p.setBrush(QColor(0x99, 0x99, 0x99));
    for (double x : {20.0, 25.0, 32.0, 37.0})
        p.drawRoundedRect(QRectF(x, 22, 3, 4), 1, 1);
}

// Maps an icon id to its drawing function and is built on the first call. An id missing here makes
// paintPlainNotchIcon return false.
const QHash<QString, Painter>& painters() {
    static const QHash<QString, Painter> table{
        {QStringLiteral("ufo"), ufo},
        {QStringLiteral("blinkingeye"), eye},
        {QStringLiteral("fireflame"), flame},
        {QStringLiteral("nyancat"), nyanCat},
        {QStringLiteral("transflag"),
         [](QPainter& p) {
             stripes(p, {0x5BCEFA, 0xF5A9B8, 0xFFFFFF, 0xF5A9B8, 0x5BCEFA});
         }},
        {QStringLiteral("lgbtflag"),
         [](QPainter& p) {
             stripes(p, {0xE40303, 0xFF8C00, 0xFFED00, 0x008026, 0x24408E, 0x732982});
         }},
        {QStringLiteral("femboyflag"),
         [](QPainter& p) {
             stripes(p, {0xD260A5, 0xE4AFCD, 0xFEFEFE, 0x57CEF8, 0xFEFEFE, 0xE4AFCD, 0xD260A5});
         }},
        {QStringLiteral("lesbianflag"),
         [](QPainter& p) {
             stripes(p, {0xD52D00, 0xFF9A56, 0xFFFFFF, 0xD362A4, 0xA30262});
         }},
    };
    return table;
}

} // namespace

bool paintPlainNotchIcon(QPainter& painter, const QString& id, const QRectF& frame) {
    const auto it = painters().constFind(id);
    if (it == painters().constEnd())
        return false;
    // Without a registered frame the target's own size is used, which makes the scale 1.
    const QSizeF size = NotchViewRegistry::animatedIconFrame(id).value_or(frame.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin first and scales second, so the icon's (0, 0) lands on the frame's top left
    // corner. A 56 × 56 icon in a 28 × 28 frame is drawn at 0.5.
    painter.translate(frame.topLeft());
    painter.scale(frame.width() / size.width(), frame.height() / size.height());
    (*it)(painter);
    // Undoes the transform along with any clip, pen or brush the drawing function left behind.
    painter.restore();
    return true;
}

} // namespace orvanta::notch
