/*
 * Draws the settings page's buttons by hand on top of QAbstractButton, which supplies the text,
 * the pressed state and the click signals. For the buttons sized by their text, the size hint and
 * the paint handler repeat the same paddings, gaps and symbol sizes, so change both together or
 * the text gets clipped or sits off its place. The tab's selection and the footer button's label
 * are set from outside; a click alone changes neither.
 */
#include "settings/page/SettingsButtons.h"

#include "agent/ui/LoadingIndicator.h"
#include "platform/BrandMark.h"
#include "platform/Fonts.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/page/SettingsRows.h"

#include <QFontMetricsF>
#include <QPainter>

namespace orvanta::settings::page {

using platform::SystemColor;

namespace {

constexpr double tabFontSize = 11;
constexpr double footerSymbolSize = 13;
// Used both as the indicator's size and as the width kept free for it, so the text beside it
// starts after the spinner.
constexpr double spinnerSize = 16;

// Replaces the colour's alpha, from 0 to 1, rather than multiplying it. The colour is taken by
// value, so the caller's own stays as it was.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

SectionTab::SectionTab(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol) {
    setText(title);
    setFont(platform::systemFont(tabFontSize, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only a repaint is needed, because the size hint does not depend on the selection; selecting a
// tab never shifts its neighbours.
void SectionTab::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize SectionTab::sizeHint() const {
    const QSizeF glyph = platform::symbolSize(m_symbol, tabFontSize);
    const QFontMetricsF metrics(font());
    // Padding, glyph, gap, title, padding: a glyph 12 wide and a title 40.3 wide give 77.3,
    // rounded up to 78 so the last letter is not cut.
    const double width = 10 + glyph.width() + 5 + metrics.horizontalAdvance(text()) + 10;
    const double height = 6 + std::max(glyph.height(), metrics.height()) + 6;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void SectionTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = platform::accentColor();
    const QColor ink = m_selected ? accent : platform::systemColor(SystemColor::secondaryLabel);
    if (m_selected) {
        p.setPen(QPen(withAlpha(accent, 0.5), 1));
        p.setBrush(withAlpha(accent, 0.18));
        // The half-pixel inset keeps the whole 1-pixel outline inside the widget; on the bare edge
        // half of it would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const QSizeF glyph = platform::symbolSize(m_symbol, tabFontSize);
    const QRectF glyphBox(10, (height() - glyph.height()) / 2, glyph.width(), glyph.height());
    platform::drawSymbol(p, m_symbol, glyphBox, ink, tabFontSize);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(glyphBox.right() + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

FooterButton::FooterButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(platform::systemFont(13));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Expects the symbol and text to be stored first, since the size hint used below reads both. The
// indicator is created on the first empty symbol and kept through further empty ones, so repeated
// calls do not replace it.
void FooterButton::setLabel(const QString& symbol, const QString& text) {
    m_symbol = symbol;
    setText(text);
    if (symbol.isEmpty() && !m_spinner) {
        m_spinner = new agent::ui::LoadingIndicator(spinnerSize, this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_spinner->show();
    } else if (!symbol.isEmpty() && m_spinner) {
        delete m_spinner;
        // Must be cleared after the delete: showsSpinner() and the next call both test this
        // pointer.
        m_spinner = nullptr;
    }
    if (m_spinner)
        m_spinner->move(6, (sizeHint().height() - m_spinner->sizeHint().height()) / 2);
    // The new label may have another width, so the layout has to ask for the size hint again;
    // update() alone would repaint at the old size.
    updateGeometry();
    update();
}

QSize FooterButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double icon = m_symbol.isEmpty() ? spinnerSize : platform::symbolSize(m_symbol, footerSymbolSize).width();
    // Without text the gap goes too. The spinner with a text 50 wide takes 6 + 16 + 5 + 50 + 6 =
    // 83, and alone 28.
    const double textWidth = text().isEmpty() ? 0 : 5 + metrics.horizontalAdvance(text());
    return {int(std::ceil(6 + icon + textWidth + 6)), int(std::ceil(std::max(metrics.height(), icon) + 8))};
}

void FooterButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(platform::systemColor(SystemColor::gray), isDown() ? 0.3 : 0.15));
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor ink = withAlpha(platform::systemColor(SystemColor::label), isEnabled() ? 1.0 : 0.35);
    double x = 6;
    if (m_symbol.isEmpty()) {
        // The spinner is a child widget that paints itself, so only its width is skipped here.
        x += spinnerSize;
    } else {
        const QSizeF glyph = platform::symbolSize(m_symbol, footerSymbolSize);
        platform::drawSymbol(p, m_symbol, QRectF(x, (height() - glyph.height()) / 2, glyph.width(), glyph.height()),
                             ink, footerSymbolSize);
        x += glyph.width();
    }
    if (!text().isEmpty()) {
        p.setPen(ink);
        p.setFont(font());
        p.drawText(QRectF(x + 5, 0, width() - x - 5, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(platform::systemFont(13));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProminentButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // The text is painted centred, so the 24 and 8 become 12 at each side and 4 above and below.
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 24)), int(std::ceil(metrics.height() + 8))};
}

void ProminentButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    // A factor of 120 divides the brightness by 1.2 while the button is held down.
    p.setBrush(isDown() ? platform::accentColor().darker(120) : platform::accentColor());
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

SymbolButton::SymbolButton(const QString& symbol, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_colour(colour) {
    // The size hint is a constant, so it can be fixed once here, whatever the symbol.
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor gray = platform::systemColor(SystemColor::gray);
    p.setPen(QPen(withAlpha(gray, 0.4), 1));
    p.setBrush(withAlpha(gray, isDown() ? 0.35 : 0.18));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    // In the 26 × 22 button the centre is (13, 11), so the symbol's frame runs from (4, 2) to (22,
    // 20).
    const QRectF frame(QRectF(rect()).center() - QPointF(9, 9), QSizeF(18, 18));
    platform::drawSymbol(p, m_symbol, frame, m_colour, 11);
}

AppIconButton::AppIconButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
}

void AppIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    platform::paintAppLogo(p, QRectF(rect()));
}

} // namespace orvanta::settings::page
