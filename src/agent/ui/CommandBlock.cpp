#include "agent/ui/CommandBlock.h"

#include "agent/ui/ChatStyle.h"

#include <QFontMetricsF>
#include <QTextBlock>

#include <cmath>

namespace orvanta::agent::ui {

CommandBlock::CommandBlock(const QString& text, const QFont& font, const QColor& color, int maxLines,
                           text::LineFeeds lineFeeds, QWidget* parent)
    : CommandBlock(text::shownLines(text, lineFeeds), font, color, maxLines, parent) {}

CommandBlock::CommandBlock(const Lines& lines, const QFont& font, const QColor& color, int maxLines, QWidget* parent)
    : ReadOnlyTextView(font, color, parent), m_lines(lines), m_maxLines(maxLines) {
    setCursorWidth(0);
    document()->setDocumentMargin(0);
    show();
    connect(this, &ReadOnlyTextView::segmentsChanged, this, &CommandBlock::show);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CommandBlock::show() {
    // Each line between a left-to-right override and its end: letters of right-to-left scripts cannot move the
    // characters around them, so the line reads in the order it runs.
    clearText();
    QTextCursor cursor(document());
    // One change for the whole text: the view lays out what it shows, not each piece as it comes.
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    const QTextCharFormat mark = markFormat();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            insertLineBreak(cursor);
        cursor.insertText(QString(QChar(lineStart)), plain);
        for (const text::ShownPart& part : m_lines.at(i))
            insertSegmented(cursor, part.text, part.isMark ? mark : plain);
        cursor.insertText(QString(QChar(lineEnd)), plain);
    }
    cursor.endEditBlock();
    textEdited();
}

int CommandBlock::heightForWidth(int width) const {
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    const int cap = m_maxLines > 0 ? m_maxLines + 1 : std::numeric_limits<int>::max();
    const int lines = wrappedLineCount(width, cap);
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
