/*
 * Draws a symbol on a filled circle, repaints only when the symbol or a colour really changes, and
 * limits clicks to the circle.
 */
#include "terminal/ui/CircleIconButton.h"

#include "platform/Symbols.h"

#include <QPainter>

namespace orvanta::terminal::ui {

namespace {
constexpr double symbolPointSize = 12;
constexpr double disabledOpacity = 0.4;
} // namespace

CircleIconButton::CircleIconButton(const QString& symbolName, QWidget* parent)
    : QAbstractButton(parent), m_symbolName(symbolName) {
    setFixedSize(diameter, diameter);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CircleIconButton::setSymbolName(const QString& name) {
    if (m_symbolName == name)
        return;
    m_symbolName = name;
    update();
}

void CircleIconButton::setColors(const QColor& symbol, const QColor& background) {
    if (m_symbolColor == symbol && m_backgroundColor == background)
        return;
    m_symbolColor = symbol;
    m_backgroundColor = background;
    update();
}

bool CircleIconButton::hitButton(const QPoint& pos) const {
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    // Compares squared distances, so no root is needed: the limit is 24 × 24 / 4 = 144. The corner
    // (0, 0) lies 12 away on both axes, 144 + 144 = 288, and misses.
    return d.x() * d.x() + d.y() * d.y() <= diameter * diameter / 4.0;
}

void CircleIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(disabledOpacity);
    const QRectF circle(0, 0, diameter, diameter);
    p.setPen(Qt::NoPen);
    p.setBrush(m_backgroundColor);
    p.drawEllipse(circle);
    // Set after the circle is drawn, so a press dims only the symbol; multiplying keeps an opacity
    // set earlier.
    if (isDown())
        p.setOpacity(p.opacity() * 0.7);
    platform::drawSymbol(p, m_symbolName, circle, m_symbolColor, symbolPointSize, QFont::Medium);
}

} // namespace orvanta::terminal::ui
