#include "agent/ui/CardParts.h"

#include "agent/AgentText.h"
#include "agent/ui/ChatStyle.h"
#include "platform/Symbols.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

CardSurface::CardSurface(const CardLook& look, QWidget* parent) : QAbstractButton(parent), m_look(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CardSurface::setLook(const CardLook& look) {
    m_look = look;
    update();
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QBrush fill = m_look.fill.isValid() ? QBrush(m_look.fill) : QBrush(Qt::NoBrush);
    if (m_look.fill.isValid() && m_look.fillEnd.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, m_look.fill);
        gradient.setColorAt(1, m_look.fillEnd);
        fill = QBrush(gradient);
    }
    paintRoundedBox(p, box, m_look.radius, fill, m_look.stroke, m_look.strokeWidth);
}

SymbolView::SymbolView(const QString& name, double size, const QColor& color, QFont::Weight weight, QWidget* parent)
    : QWidget(parent), m_name(name), m_size(size), m_color(color), m_weight(weight) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void SymbolView::setSymbol(const QString& name, const QColor& color) {
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

void SymbolView::setRotation(double degrees) {
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    update();
}

QSize SymbolView::sizeHint() const {
    const QSizeF box = platform::symbolSize(QStringLiteral("doc"), m_size);
    return {int(std::ceil(box.width())), int(std::ceil(box.height()))};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    p.translate(centre);
    p.rotate(m_rotation);
    p.translate(-centre);
    platform::drawSymbol(p, m_name, QRectF(rect()), m_color, m_size, m_weight);
}

ElidedText::ElidedText(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode,
                       QWidget* parent)
    : QWidget(parent), m_text(text), m_font(font), m_color(color), m_mode(mode),
      m_laidOut(singleLine(text::shownEnds(m_text, m_mode, keptLength))) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_laidOut = singleLine(text::shownEnds(m_text, m_mode, keptLength));
    m_advance = -1;
    m_shownWidth = -1;
    updateGeometry();
    update();
}

QString ElidedText::text() const {
    return singleLine(m_text);
}

void ElidedText::setColor(const QColor& color) {
    m_color = color;
    update();
}

QString ElidedText::shownText() const {
    return QFontMetricsF(m_font).elidedText(m_laidOut, m_mode, width());
}

QSize ElidedText::sizeHint() const {
    const QFontMetricsF metrics(m_font);
    if (m_advance < 0)
        m_advance = metrics.horizontalAdvance(m_laidOut);
    return {int(std::ceil(m_advance)) + 1, int(std::ceil(metrics.height()))};
}

QSize ElidedText::minimumSizeHint() const {
    return {std::min(sizeHint().width(), 24), sizeHint().height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    if (m_shownWidth != width()) {
        m_shown.setTextFormat(Qt::PlainText);
        m_shown.setText(shownText());
        m_shownWidth = width();
    }
    // Centred as one line of the font, as a text drawn centred in the rectangle would be.
    p.drawStaticText(QPointF(0, (height() - QFontMetricsF(m_font).height()) / 2), m_shown);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(label, color);
    return label;
}

void setTextColor(QLabel* label, const QColor& color) {
    // A style sheet, not the palette: the chat's ancestors may carry style sheets, which take over palettes.
    label->setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4); background: transparent;")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(color.alphaF(), 0, 'f', 3));
}

QString singleLine(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

} // namespace orvanta::agent::ui
