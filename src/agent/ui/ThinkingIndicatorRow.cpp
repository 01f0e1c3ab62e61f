/*
 * Draws one line of text beside an animated icon, reading both text and colour from the phrase
 * table by the stored index whenever they are needed. The icon is a child widget that runs by
 * itself; paintEvent draws only the text to its right, and resizeEvent centres the icon
 * vertically. A new index goes through setPhraseIndex, which brings tint, height and picture up to
 * date together.
 */
#include "agent/ui/ThinkingIndicatorRow.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ThinkingAnimationView.h"
#include "agent/ui/ThinkingPhrases.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

ThinkingIndicatorRow::ThinkingIndicatorRow(int phraseIndex, Metrics metrics, QWidget* parent,
                                           platform::Scheduler* clock)
    : QWidget(parent), m_phraseIndex(phraseIndex), m_metrics(std::move(metrics)),
      m_icon(ThinkingAnimationView::create(thinkingPhrase(phraseIndex).animationType, this, clock)) {
    setAttribute(Qt::WA_TranslucentBackground);
    const int side = int(std::lround(m_metrics.iconSide));
    m_icon->setFixedSize(side, side);
    m_icon->setTint(accentColor());
    m_icon->startAnimation();
    setFixedHeight(sizeHint().height());
}

void ThinkingIndicatorRow::setPhraseIndex(int index) {
    if (index == m_phraseIndex)
        return;
    // Stored before the rest, because accentColor and sizeHint look the row up through it.
    m_phraseIndex = index;
    m_icon->setTint(accentColor());
    setFixedHeight(sizeHint().height());
    updateGeometry();
    update();
}

QString ThinkingIndicatorRow::text() const {
    return thinkingPhrase(m_phraseIndex).text;
}

QColor ThinkingIndicatorRow::accentColor() const {
    return thinkingPhrase(m_phraseIndex).accentColor;
}

QSize ThinkingIndicatorRow::sizeHint() const {
    const QFontMetricsF metrics(m_metrics.font);
    const double w = m_metrics.iconSide + m_metrics.spacing + metrics.horizontalAdvance(text());
    const double h = std::max(m_metrics.iconSide, metrics.height());
    // Rounded up, so that a fractional text width does not lose its last pixel.
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void ThinkingIndicatorRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A row 21 high with an icon of 18 leaves 1.5 above, which rounds to 2.
    m_icon->move(0, int(std::lround((height() - m_icon->height()) / 2.0)));
}

void ThinkingIndicatorRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_metrics.font);
    QColor color = accentColor();
    color.setAlphaF(0.7f);
    p.setPen(color);
    const QRectF text(m_metrics.iconSide + m_metrics.spacing, 0, width(), height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, this->text());
}

} // namespace orvanta::agent::ui
