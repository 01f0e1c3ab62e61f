/*
 * Measures and paints rows of symbols and texts, and puts such a row into a button with padding,
 * fill and outline. Measuring and painting both go by ChipPart::size(), so the space a row asks
 * for matches the steps it is drawn in. The button adds its padding to that size for its hint, and
 * when painting centres the row in the room inside the padding.
 */
#include "agent/ui/ChipButton.h"

#include "agent/ui/ChatStyle.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

ChipPart ChipPart::symbol(const QString& name, double size, const QColor& color, QFont::Weight weight) {
    ChipPart part;
    part.kind = Kind::symbol;
    part.value = name;
    part.symbolSize = size;
    part.color = color;
    part.weight = weight;
    return part;
}

ChipPart ChipPart::text(const QString& text, const QFont& font, const QColor& color, double maxWidth) {
    ChipPart part;
    part.kind = Kind::text;
    part.value = text;
    part.font = font;
    part.color = color;
    part.maxWidth = maxWidth;
    return part;
}

QSizeF ChipPart::size() const {
    if (kind == Kind::symbol)
        return platform::symbolSize(value, symbolSize);
    const QFontMetricsF metrics(font);
    double w = metrics.horizontalAdvance(value);
    // The limit caps the width but never pads it: with a limit of 60, a text of 80 takes 60 and
    // one of 40 takes 40.
    if (maxWidth > 0)
        w = std::min(w, maxWidth);
    return {w, metrics.height()};
}

QSizeF chipPartsSize(const QList<ChipPart>& parts, double spacing) {
    double w = 0, h = 0;
    for (const ChipPart& part : parts) {
        const QSizeF s = part.size();
        w += s.width();
        h = std::max(h, s.height());
    }
    // Gaps lie only between parts: three parts at spacing 4 add 8. The check keeps an empty list
    // from getting a negative width.
    if (parts.size() > 1)
        w += spacing * double(parts.size() - 1);
    return {w, h};
}

namespace {
// Draws the symbol in white on a transparent image, then fills it with the gradient through
// SourceIn, which keeps the symbol's alpha and replaces its colour. Doing this directly on `p`
// would also work on the background already painted there.
void paintGradientSymbol(QPainter& p, const ChipPart& part, const QRectF& box) {
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // toSize() rounds to the nearest pixel, so 12.3 becomes 12; the two extra pixels keep the
    // fraction from being cut off.
    QImage image((box.size() * dpr).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter ip(&image);
    ip.setRenderHint(QPainter::Antialiasing);
    const QRectF local(0, 0, box.width(), box.height());
    platform::drawSymbol(ip, part.value, local, Qt::white, part.symbolSize, part.weight);
    ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient gradient = *part.gradient;
    // Reads the gradient's coordinates as 0 to 1 across the filled box. It is set on a copy, so
    // the part's own gradient is unchanged.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    ip.fillRect(local, gradient);
    ip.end();
    p.drawImage(box.topLeft(), image);
}
} // namespace

void paintChipParts(QPainter& p, const QList<ChipPart>& parts, const QRectF& rect, double spacing) {
    double x = rect.left();
    for (const ChipPart& part : parts) {
        const QSizeF s = part.size();
        const QRectF box(x, rect.center().y() - s.height() / 2, s.width(), s.height());
        if (part.kind == ChipPart::Kind::symbol) {
            if (part.gradient)
                paintGradientSymbol(p, part, box);
            else
                platform::drawSymbol(p, part.value, box, part.color, part.symbolSize, part.weight);
        } else {
            p.setFont(part.font);
            p.setPen(part.color);
            const QFontMetricsF metrics(part.font);
            // A text over its limit loses its middle, so its start and end stay readable. The box
            // keeps the width from size(), even if the shortened text is narrower.
            const QString shown =
                part.maxWidth > 0 ? metrics.elidedText(part.value, Qt::ElideMiddle, part.maxWidth) : part.value;
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        }
        x += s.width() + spacing;
    }
}

ChipButton::ChipButton(QList<ChipPart> parts, ChipLook look, QWidget* parent)
    : QAbstractButton(parent), m_parts(std::move(parts)), m_look(std::move(look)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ChipButton::setParts(QList<ChipPart> parts) {
    m_parts = std::move(parts);
    // The size hint follows from the parts, so the layout has to ask for it again; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

void ChipButton::setLook(const ChipLook& look) {
    m_look = look;
    updateGeometry();
    update();
}

QString ChipButton::labelText() const {
    QStringList texts;
    for (const ChipPart& part : m_parts)
        if (part.kind == ChipPart::Kind::text)
            texts << part.value;
    return texts.join(u' ');
}

QSize ChipButton::sizeHint() const {
    const QSizeF content = chipPartsSize(m_parts, m_look.spacing);
    const QSizeF total(content.width() + m_look.padding.left() + m_look.padding.right(),
                       content.height() + m_look.padding.top() + m_look.padding.bottom());
    // Rounded up, since rounding 40.2 down to 40 would leave the row less room than it measured.
    return {int(std::ceil(total.width())), int(std::ceil(total.height()))};
}

void ChipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect());
    if (m_look.fill.style() != Qt::NoBrush || m_look.strokeWidth > 0)
        paintRoundedBox(p, box, m_look.radius, m_look.fill, m_look.stroke, m_look.strokeWidth);
    const QSizeF content = chipPartsSize(m_parts, m_look.spacing);
    const QRectF inner = box.marginsRemoved(m_look.padding);
    // With 100 points inside the padding and a row of 60, the row starts 20 in. A row wider than
    // the room starts at the left padding and runs over on the right.
    const double left = inner.left() + std::max(0.0, (inner.width() - content.width()) / 2);
    paintChipParts(p, m_parts, QRectF(left, inner.top(), content.width(), inner.height()), m_look.spacing);
}

} // namespace orvanta::agent::ui
