/*
 * Draws a message as a rounded capsule and turns a left click on it into a callback. The symbol
 * and text sizes give the capsule's size, and the size hint, the painting and the click test all
 * derive from that, so they agree on one frame. Presence acts here only as opacity.
 */
#include "notch/ToastView.h"

#include "notch/NotchShadow.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta::notch {

namespace {
constexpr double symbolPixels = 16;
constexpr double spacing = 8;
constexpr double horizontalPadding = 16;
constexpr double verticalPadding = 12;
constexpr double cornerRadius = 24;
} // namespace

ToastView::ToastView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
}

QFont ToastView::messageFont() const {
    QFont font = QWidget::font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

void ToastView::setMessage(const QString& message) {
    if (message == m_message)
        return;
    m_message = message;
    // The size hint depends on the text, so the layout must hear of the change; a repaint alone
    // would keep the old size.
    updateGeometry();
    update();
}

void ToastView::setPresence(double presence) {
    if (presence == m_presence)
        return;
    m_presence = presence;
    update();
}

QSizeF ToastView::capsuleSize() const {
    const QSizeF symbol = platform::symbolSize("checkmark.circle.fill", symbolPixels);
    const QSizeF text = textSize();
    const double content = std::max(symbol.height(), text.height());
    // With a 16 × 16 symbol and 100 × 17 text: 32 + 16 + 8 + 100 = 156 wide, 24 + 17 = 41 high.
    return {2 * horizontalPadding + symbol.width() + spacing + text.width(), 2 * verticalPadding + content};
}

QSizeF ToastView::textSize() const {
    // The message sets no width or line limit of its own: one line per line of text, as wide as it is.
    const QFontMetricsF metrics(messageFont());
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, m_message);
    // The font's line height is the least, so an empty message still gets a capsule one line high.
    return {box.width(), std::max(box.height(), metrics.height())};
}

QRectF ToastView::capsuleRect() const {
    return {QPointF(shadowMargin, shadowMargin), capsuleSize()};
}

QSize ToastView::sizeHint() const {
    const QSizeF capsule = capsuleSize();
    // Rounded up, so a fractional size never cuts off the last pixel of the margin.
    return {int(std::ceil(capsule.width() + 2 * shadowMargin)), int(std::ceil(capsule.height() + 2 * shadowMargin))};
}

void ToastView::paintEvent(QPaintEvent*) {
    if (m_presence <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(std::clamp(m_presence, 0.0, 1.0));
    const QRectF capsule = capsuleRect();
    // Half the height is the limit: a capsule 41 high gets radius 20.5, one 58 high gets the full
    // 24.
    const double radius = std::min(cornerRadius, capsule.height() / 2);
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    m_shadow.paint(p, shape, QColor::fromRgbF(0, 0, 0, 0.3f), 8, QPointF(0, 4));
    p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.8f));
    QPainterPath outline;
    // Inset by half the pen's width, so the one-pixel line stays inside the filled shape; the
    // radius shrinks equally to keep the corners parallel.
    const QRectF inner = capsule.adjusted(0.5, 0.5, -0.5, -0.5);
    outline.addRoundedRect(inner, radius - 0.5, radius - 0.5);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(outline);

    const QSizeF symbol = platform::symbolSize("checkmark.circle.fill", symbolPixels);
    double x = capsule.left() + horizontalPadding;
    platform::drawSymbol(p, "checkmark.circle.fill",
                         QRectF(QPointF(x, capsule.center().y() - symbol.height() / 2), symbol),
                         platform::systemColor(platform::SystemColor::green), symbolPixels);
    x += symbol.width() + spacing;
    p.setFont(messageFont());
    p.setPen(Qt::white);
    // The extra pixel leaves slack for rounding between the measured and the drawn text width.
    p.drawText(QRectF(x, capsule.top(), capsule.right() - horizontalPadding - x + 1, capsule.height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_message);
}

void ToastView::mousePressEvent(QMouseEvent* event) {
    // The whole frame of the capsule counts, its transparent corners too.
    m_pressed = event->button() == Qt::LeftButton && capsuleRect().contains(event->position());
    // Accepting the press keeps it from the parent and brings the matching release here, even when
    // the pointer has left the capsule.
    event->accept();
}

void ToastView::mouseReleaseEvent(QMouseEvent* event) {
    const bool tap = m_pressed && event->button() == Qt::LeftButton && capsuleRect().contains(event->position());
    // Cleared before the callback, so every release ends the press, whether or not it counted as a
    // tap.
    m_pressed = false;
    if (tap && m_onTap)
        m_onTap();
}

} // namespace orvanta::notch
