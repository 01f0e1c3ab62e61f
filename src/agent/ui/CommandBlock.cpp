#include "agent/ui/CommandBlock.h"

#include "agent/AgentText.h"
#include "agent/ui/ChatStyle.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

namespace orvanta::agent::ui {

CommandBlock::CommandBlock(const QString& text, const QFont& font, const QColor& color, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), m_maxLines(maxLines) {
    setReadOnly(true);
    setCursorWidth(0);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setFont(font);
    setLayoutDirection(Qt::LeftToRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setThinScrollBar(verticalScrollBar());
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    document()->setDocumentMargin(0);
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setPlainText(shownText(text));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString CommandBlock::shownText(const QString& text) {
    // Line breaks stay breaks, so a script keeps its lines; everything else invisible gets a visible form.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = text::visibleControls(line);
    return lines.join(QLatin1Char('\n'));
}

int CommandBlock::wrappedLineCount(int width) const {
    const QString text = toPlainText();
    int lines = 0;
    const double room = std::max(1, width);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(document()->defaultTextOption());
        layout.beginLayout();
        int made = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room);
            ++made;
        }
        layout.endLayout();
        lines += std::max(1, made);
    }
    return lines;
}

int CommandBlock::heightForWidth(int width) const {
    // Measured without the scroll bar first; when the limit cuts the text the bar takes its room.
    const int lines = wrappedLineCount(width);
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    // A cut block ends exactly at its last whole line: any more would show the top of the next one.
    if (m_maxLines > 0 && lines > m_maxLines)
        return int(std::floor(m_maxLines * lineHeight));
    return int(std::ceil(lines * lineHeight)) + 2;
}

QSize CommandBlock::sizeHint() const {
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

QSize CommandBlock::minimumSizeHint() const {
    return {40, int(std::ceil(QFontMetricsF(font()).lineSpacing())) + 2};
}

} // namespace orvanta::agent::ui
