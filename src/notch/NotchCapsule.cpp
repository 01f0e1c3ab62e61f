/*
 * Draws a small rounded box with a symbol and one line of text, the text in one of two ways. With
 * a MarqueeText child, setText passes the text on and the child paints it; without one, paintEvent
 * draws it in the fixed-width font, shortened to fit. sizeHint and textRect use the same paddings
 * and have to stay in step, since resizeEvent places the child by textRect.
 */
#include "notch/NotchCapsule.h"

#include "notch/MarqueeText.h"
#include "platform/Symbols.h"
#include "platform/Text.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta::notch {

namespace {
constexpr double symbolPixels = 11;
constexpr double spacing = 4;
constexpr double horizontalPadding = 6;
constexpr double verticalPadding = 2;
} // namespace

NotchCapsule::NotchCapsule(Kind kind, bool withMarqueeText, QWidget* parent, platform::Scheduler* scheduler)
    : QWidget(parent), m_kind(kind), m_colour(Qt::green) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_monoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_monoFont.setPixelSize(10);
    // Only a command capsule gets the child; for a line the flag has no effect, and
    // withMarqueeText then returns false.
    if (kind == Kind::command && withMarqueeText) {
        m_marquee = new MarqueeText(this, scheduler);
        QFont font = QWidget::font();
        font.setPixelSize(10);
        font.setWeight(QFont::Normal);
        m_marquee->setFades(4, 4);
        m_marquee->setDuration(2.0);
        m_marquee->setDelay(0.0);
        m_marquee->setAnimationStyle(MarqueeAnimationStyle::continuous);
        m_marquee->setAlignment(Qt::AlignVCenter);
        m_marquee->setOpacity(0.5);
        // Comes last because setFades only stores its values: this call re-lays the text and so
        // puts them to use.
        m_marquee->setTextFont(font);
    }
}

QString NotchCapsule::symbolName() const {
    return m_kind == Kind::line ? QStringLiteral("waveform") : QStringLiteral("chevron.right");
}

// Only a command without a child is cut here. A line is returned whole and is shortened by
// paintEvent to the width there is.
QString NotchCapsule::shownText() const {
    if (m_kind == Kind::command && !m_marquee)
        return platform::graphemePrefix(m_text, commandPrefixLength);
    return m_text;
}

void NotchCapsule::setText(const QString& text) {
    const bool changed = text != m_text;
    m_text = text;
    if (m_marquee) {
        m_marquee->setText(text);
        // Each update of the capsule restarts the scroll, as every font assignment does.
        m_marquee->setTextFont(m_marquee->textFont());
    }
    if (changed) {
        updateGeometry();
        update();
    }
}

void NotchCapsule::setColour(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    update();
}

// The exact counterpart of textRect. If the symbol is 11 wide and the text 100, the width is 12 +
// 11 + 4 + 100 + 4 = 131, and textRect gives back 131 - 21 - 6 - 4 = 100. Changing a padding in
// just one of them would shorten the text or leave a gap.
QSize NotchCapsule::sizeHint() const {
    const double symbol = platform::symbolSize(symbolName(), symbolPixels).width();
    const double textHeight =
        m_marquee ? MarqueeText::lineHeight(m_marquee->textFont()) : QFontMetricsF(m_monoFont).height();
    const double textWidth =
        m_marquee ? m_marquee->sizeHint().width() : QFontMetricsF(m_monoFont).horizontalAdvance(shownText());
    const double height = std::max(symbol, textHeight) + 2 * verticalPadding;
    return {int(std::ceil(2 * horizontalPadding + symbol + spacing + textWidth + spacing)), int(std::ceil(height))};
}

QRectF NotchCapsule::textRect() const {
    const double symbol = platform::symbolSize(symbolName(), symbolPixels).width();
    const double left = horizontalPadding + symbol + spacing;
    // The flexible spacer after the text keeps 4 pt at least.
    return QRectF(left, verticalPadding, std::max(0.0, width() - left - horizontalPadding - spacing),
                  height() - 2 * verticalPadding);
}

void NotchCapsule::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A changed size makes the child re-lay its text, which also restarts its scroll.
    if (m_marquee)
        m_marquee->setGeometry(textRect().toAlignedRect());
}

void NotchCapsule::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 pixel wide border covers whole pixels and is not cut off at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, 4, 4);
    QColor fill = m_colour;
    // Scaled by the colour's own alpha, so a half-transparent colour gives a fill of 0.05 and a
    // border of 0.15.
    fill.setAlphaF(0.1f * m_colour.alphaF());
    QColor stroke = m_colour;
    stroke.setAlphaF(0.3f * m_colour.alphaF());
    p.fillPath(capsule, fill);
    p.setPen(QPen(stroke, 1));
    p.drawPath(capsule);

    const double symbol = platform::symbolSize(symbolName(), symbolPixels).width();
    const QRectF symbolRect(horizontalPadding, (height() - symbol) / 2, symbol, symbol);
    platform::drawSymbol(p, symbolName(), symbolRect, m_colour, symbolPixels,
                         m_kind == Kind::command ? QFont::Medium : QFont::Normal);
    // The child widget paints the text itself; going on would draw it a second time underneath.
    if (m_marquee)
        return;
    p.setFont(m_monoFont);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.4f));
    const QRectF text = textRect();
    const QString elided = QFontMetricsF(m_monoFont).elidedText(shownText(), Qt::ElideRight, text.width());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
}

} // namespace orvanta::notch
