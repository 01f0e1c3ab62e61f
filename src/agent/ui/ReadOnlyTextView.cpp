#include "agent/ui/ReadOnlyTextView.h"

#include "agent/ui/ChatStyle.h"
#include "platform/Fonts.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace orvanta::agent::ui {

namespace {

// Block states: a block that goes on with the line of the block before it.
constexpr int continuesLine = 1;
constexpr int startsLine = 0;

} // namespace

ReadOnlyTextView::ReadOnlyTextView(const QFont& font, const QColor& color, QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setFont(font);
    setLayoutDirection(Qt::LeftToRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setThinScrollBar(verticalScrollBar());
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QTextCharFormat ReadOnlyTextView::markFormat() {
    QTextCharFormat format;
    format.setForeground(named(SystemColor::orange));
    format.setBackground(named(SystemColor::orange, 0.18));
    return format;
}

void ReadOnlyTextView::insertSegmented(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    while (!text.isEmpty()) {
        qsizetype room = m_segment - cursor.positionInBlock();
        // A surrogate pair stays in one block.
        if (room > 0 && room < text.size() && text.at(room - 1).isHighSurrogate())
            --room;
        if (room <= 0) {
            cursor.insertBlock();
            cursor.block().setUserState(continuesLine);
            m_continued = true;
            continue;
        }
        const qsizetype take = std::min(room, text.size());
        cursor.insertText(text.left(take).toString(), format);
        text = text.mid(take);
    }
}

void ReadOnlyTextView::insertLineBreak(QTextCursor& cursor) {
    cursor.insertBlock();
    cursor.block().setUserState(startsLine);
}

void ReadOnlyTextView::textEdited(bool onlyGrew) {
    if (onlyGrew)
        m_heights.removeIf([](const QHash<qint64, Kept>::iterator& it) { return !it.value().capped; });
    else
        m_heights.clear();
}

void ReadOnlyTextView::clearText() {
    document()->clear();
    m_continued = false;
    textEdited();
}

int ReadOnlyTextView::segmentFor(int viewportWidth) const {
    if (!platform::isFixedPitch(font()) || viewportWidth <= 0)
        return segmentLength;
    // As many characters as one wrapped line holds, found the way the text is laid out.
    QTextLayout probe(QString(segmentLength, u'0'), document()->defaultFont());
    probe.setTextOption(document()->defaultTextOption());
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLineWidth(std::max(1.0, viewportWidth - 2 * document()->documentMargin()));
    probe.endLayout();
    const int columns = std::max(1, line.textLength());
    return columns * std::max(1, segmentLength / columns);
}

void ReadOnlyTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const int segment = segmentFor(viewport()->width());
    if (segment == m_segment)
        return;
    m_segment = segment;
    if (m_continued)
        emit segmentsChanged();
}

ReadOnlyTextView::Measure ReadOnlyTextView::measure(int width, double capHeight, int capLines) const {
    const QMargins margins = contentsMargins();
    const double margin = document()->documentMargin();
    const double lineWidth =
        std::max(1.0, double(width - margins.left() - margins.right() - 2 * frameWidth()) - 2 * margin);
    Measure m;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), document()->defaultFont());
        layout.setTextOption(document()->defaultTextOption());
        layout.setFormats(block.textFormats());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            m.height += line.height();
            if (line.leading() < 0)
                m.height += std::ceil(line.leading());
            if (++m.lines >= capLines || m.height > capHeight)
                break;
        }
        layout.endLayout();
        if (m.lines >= capLines || m.height > capHeight)
            break;
    }
    return m;
}

int ReadOnlyTextView::contentHeight(int width, int cap) const {
    const qint64 key = (qint64(width) << 32) | quint32(cap);
    if (const auto it = m_heights.constFind(key); it != m_heights.cend())
        return it->value;
    // The view scrolls unless its height passes the lines and both margins by a point or two.
    const double margin = document()->documentMargin();
    const int slack = 2;
    const Measure m = measure(width, cap - 2 * margin - slack, std::numeric_limits<int>::max());
    const int height = std::min(cap, int(std::ceil(m.height + 2 * margin)) + slack);
    m_heights.insert(key, {height, height >= cap});
    return height;
}

int ReadOnlyTextView::wrappedLineCount(int width, int cap) const {
    const qint64 key = -((qint64(width) << 32) | quint32(cap)) - 1;
    if (const auto it = m_heights.constFind(key); it != m_heights.cend())
        return it->value;
    const int lines = measure(width, std::numeric_limits<double>::infinity(), cap).lines;
    m_heights.insert(key, {lines, lines >= cap});
    return lines;
}

QString ReadOnlyTextView::readableText(const QTextCursor& selection) {
    const int from = selection.selectionStart();
    const int to = selection.selectionEnd();
    QString text;
    const QTextDocument* doc = selection.document();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        if (block.position() > from && block.userState() != continuesLine)
            text += QLatin1Char('\n');
        const int start = std::max(from - block.position(), 0);
        const int end = std::min(to - block.position(), block.length() - 1);
        if (end > start)
            text += block.text().mid(start, end - start);
    }
    text.remove(QChar(lineStart));
    text.remove(QChar(lineEnd));
    return text;
}

QString ReadOnlyTextView::shownText() const {
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    return readableText(all);
}

QMimeData* ReadOnlyTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(readableText(textCursor()));
    return data;
}

} // namespace orvanta::agent::ui
