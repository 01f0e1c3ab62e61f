#include "agent/ui/ThinkingIndicatorRow.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/LoadingIndicator.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace orvanta::agent::ui {

ThinkingIndicatorRow::ThinkingIndicatorRow(int phraseIndex, Metrics metrics, QWidget* parent,
                                           platform::Scheduler* clock)
    : QWidget(parent), m_phraseIndex(phraseIndex), m_metrics(std::move(metrics)),
      m_icon(new LoadingIndicator(m_metrics.iconSide, this, clock)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(sizeHint().height());
}

void ThinkingIndicatorRow::setPhraseIndex(int index) {
    if (index == m_phraseIndex)
        return;
    m_phraseIndex = index;
    update();
}

QString ThinkingIndicatorRow::text() const {
    return QStringLiteral("Thinking...");
}

QColor ThinkingIndicatorRow::accentColor() const {
    return named(SystemColor::purple);
}

QSize ThinkingIndicatorRow::sizeHint() const {
    const QFontMetricsF metrics(m_metrics.font);
    const double w = m_metrics.iconSide + m_metrics.spacing + metrics.horizontalAdvance(text());
    const double h = std::max(m_metrics.iconSide, metrics.height());
    return {int(std::ceil(w)), int(std::ceil(h))};
}

void ThinkingIndicatorRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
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
