#include "agent/ui/ClampedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace orvanta::agent::ui {

namespace {
QString forLayout(QString text) {
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar(0x2029))
            c = QChar::LineSeparator;
    return text;
}
} // namespace

ClampedText::ClampedText(const QFont& font, const QColor& color, double lineSpacing, int maxLines, QWidget* parent)
    : QWidget(parent), m_font(font), m_color(color), m_lineSpacing(lineSpacing), m_maxLines(std::max(1, maxLines)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text == m_text)
        return;
    const int before = heightForWidth(width());
    m_text = text;
    if (heightForWidth(width()) != before)
        updateGeometry();
    update();
}

void ClampedText::setMaxLines(int maxLines) {
    maxLines = std::max(1, maxLines);
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    updateGeometry();
    update();
}

QStringList ClampedText::shownLines(int width) const {
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    const QString text = forLayout(m_text);
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> made;
    while (made.size() <= m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        made.append(line);
    }
    layout.endLayout();
    const bool cut = made.size() > m_maxLines;
    const qsizetype shown = std::min<qsizetype>(made.size(), m_maxLines);
    const QFontMetricsF metrics(m_font);
    for (qsizetype i = 0; i < shown; ++i) {
        const QTextLine& line = made[i];
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        if (cut && i == shown - 1) {
            // More follows: the last line shown ends in an ellipsis, shortened until it fits.
            const QString ellipsis(QChar(0x2026));
            while (!part.isEmpty() && metrics.horizontalAdvance(part + ellipsis) > width)
                part.chop(1);
            part += ellipsis;
        }
        lines << part;
    }
    return lines;
}

int ClampedText::heightForWidth(int width) const {
    const qsizetype n = shownLines(std::max(1, width)).size();
    if (n == 0)
        return 0;
    const QFontMetricsF metrics(m_font);
    return int(std::ceil(double(n) * metrics.height() + double(n - 1) * m_lineSpacing));
}

QSize ClampedText::sizeHint() const {
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    p.setPen(m_color);
    const QFontMetricsF metrics(m_font);
    double y = metrics.ascent();
    for (const QString& line : shownLines(width())) {
        p.drawText(QPointF(0, y), line);
        y += metrics.height() + m_lineSpacing;
    }
}

} // namespace orvanta::agent::ui
