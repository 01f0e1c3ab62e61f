/*
 * Lays out and paints the card around a dialog's content. The layout margins and cardShape() use
 * the same shadow constants, so the content stays inside the painted outline and the shadow inside
 * the widget; change them together.
 */
#include "updates/DialogCard.h"

#include <QPainter>
#include <QVBoxLayout>

namespace orvanta::updates {
namespace {

constexpr int horizontalPadding = 25;
constexpr int verticalPadding = 20;
constexpr int materialInset = 10;
constexpr qreal cornerRadius = 16;
// Room for the shadow above and below the card, which takes the content's full height.
constexpr int shadowRadius = 8;
constexpr int shadowOffset = 4;
// The shadow reaches 8 pixels out and sits 4 lower, so it needs 4 above and 12 below: a 300 x 200
// widget gets a 280 x 184 card.
constexpr int shadowAbove = shadowRadius - shadowOffset;
constexpr int shadowBelow = shadowRadius + shadowOffset;

} // namespace

void BlurredWindowBackground::paint(QPainter& painter, const QPainterPath& shape) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
    painter.setBrush(QColor(30, 30, 32, 232));
    painter.drawPath(shape);
    painter.restore();
}

DialogCard::DialogCard(int spacing, QWidget* parent) : QWidget(parent), m_stack(new QVBoxLayout(this)) {
    m_stack->setSpacing(spacing);
    m_stack->setAlignment(Qt::AlignHCenter);
    m_stack->setContentsMargins(horizontalPadding, verticalPadding + shadowAbove, horizontalPadding,
                                verticalPadding + shadowBelow);
}

QPainterPath DialogCard::cardShape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(materialInset, shadowAbove, -materialInset, -shadowBelow), cornerRadius,
                        cornerRadius);
    return path;
}

QRegion DialogCard::cardRegion() const {
    // A region holds whole pixels, so the curved outline is flattened to a polygon and rounded;
    // the shadow is left out.
    return QRegion(cardShape().toFillPolygon().toPolygon());
}

void DialogCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = cardShape();
    // Rings of a faint black, widest first, approximate the blurred shadow.
    painter.setPen(Qt::NoPen);
    // The rings overlap, so this alpha adds up from under 2 % at the rim to about 12 % where all
    // eight cover each other.
    painter.setBrush(QColor(0, 0, 0, 4));
    for (int ring = shadowRadius; ring >= 1; --ring) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.boundingRect().adjusted(-ring, -ring, ring, ring).translated(0, shadowOffset),
                              cornerRadius + ring, cornerRadius + ring);
        painter.drawPath(shadow);
    }
    m_background.paint(painter, card);
}

} // namespace orvanta::updates
