#include "agent/ui/CommandBlock.h"

#include "agent/ui/ChatStyle.h"

#include <QFontMetricsF>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>

namespace orvanta::agent::ui {

namespace {

// Characters of one piece read at a time, and of pieces read at once: a block of a long line holds about as much.
constexpr qsizetype pieceLength = ReadOnlyTextView::segmentLength;
constexpr qsizetype readLength = 4 * ReadOnlyTextView::segmentLength;
constexpr qsizetype partCost = 8;

QString partsText(const QList<text::ShownPart>& parts) {
    QString text;
    for (const text::ShownPart& part : parts)
        text += part.text;
    return text;
}

} // namespace

CommandBlock::CommandBlock(text::ShownLineReader reader, const QFont& font, const QColor& color, int maxLines,
                           QWidget* parent)
    : CommandBlock(std::move(reader), {}, font, color, maxLines, nullptr, parent) {}

CommandBlock::CommandBlock(const QString& text, const QFont& font, const QColor& color, int maxLines,
                           text::LineFeeds lineFeeds, QWidget* parent)
    : CommandBlock(text::ShownLineReader(text, lineFeeds, false), font, color, maxLines, parent) {}

CommandBlock::CommandBlock(const Lines& lines, const QFont& font, const QColor& color, int maxLines, QWidget* parent)
    : CommandBlock(std::nullopt, lines, font, color, maxLines, nullptr, parent) {}

CommandBlock* CommandBlock::words(const QString& text, const QFont& font, const QColor& color, Words how,
                                  QWidget* parent) {
    return new CommandBlock(text::ShownLineReader(text, text::LineFeeds::breakLine, false), {}, font, color,
                            linesShownOf(text), &how, parent);
}

CommandBlock::CommandBlock(std::optional<text::ShownLineReader> reader, const Lines& lines, const QFont& font,
                           const QColor& color, int maxLines, const Words* words, QWidget* parent)
    : ReadOnlyTextView(font, color, parent), m_reader(std::move(reader)), m_maxLines(maxLines),
      // A few lines of words are shown at a time, and nothing counts the lines out of view: one piece ahead is
      // enough to scroll on.
      m_readAhead(words ? pieceLength : readLength) {
    setCursorWidth(0);
    setKeepsLinesInOrder(!words || words->inOrder);
    if (!keepsLinesInOrder()) {
        // Each block runs the way its opening mark does.
        QTextOption option = document()->defaultTextOption();
        option.setTextDirection(Qt::LayoutDirectionAuto);
        document()->setDefaultTextOption(option);
    }
    if (words && words->inButton) {
        // A press is not taken for a selection: it goes on to the button. A long text still scrolls.
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setCursor(Qt::PointingHandCursor);
    }
    document()->setDocumentMargin(0);
    for (const QList<text::ShownPart>& line : lines)
        m_pieces.append({text::foldedMarks(line), true});
    if (m_maxLines > 0) {
        readMore();
    } else {
        while (!isFullyRead())
            readPiece();
    }
    show();
    connect(this, &ReadOnlyTextView::segmentsChanged, this, &CommandBlock::show);
    // Scrolled to within a page of the end of what is read, the next lines come: looked at once the view has
    // settled, as laying out what comes into view moves the scroll bar's range and value again.
    const auto readOn = [this] {
        if (m_readOnPending || isFullyRead())
            return;
        m_readOnPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_readOnPending = false;
                const QScrollBar* bar = verticalScrollBar();
                if (!isFullyRead() && bar->value() >= bar->maximum() - bar->pageStep())
                    readFurther();
            },
            Qt::QueuedConnection);
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, readOn);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, readOn);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qsizetype CommandBlock::readPiece() {
    text::ShownLineReader::Piece piece = m_reader->next(pieceLength);
    piece.parts = text::foldedMarks(piece.parts);
    // Each part is laid out as a fragment of its own, which costs about as much as a few characters: text that
    // turns from plain to mark and back at every character is read that much less far ahead.
    qsizetype characters = 0;
    for (const text::ShownPart& part : piece.parts)
        characters += part.text.size() + partCost;
    m_pieces.append(std::move(piece));
    return characters;
}

void CommandBlock::readMore() {
    qsizetype characters = 0;
    for (int i = 0; i < m_maxLines + linesAhead && characters < m_readAhead && !isFullyRead(); ++i)
        characters += readPiece();
}

void CommandBlock::insertPieces(qsizetype from) {
    // In order, each line (and each block of a long one) between a left-to-right override and its end: letters of
    // right-to-left scripts cannot move the characters around them, so the line reads in the order it runs.
    const bool inOrder = keepsLinesInOrder();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One change for the whole text: the view lays out what it shows, not each piece as it comes.
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    const QTextCharFormat mark = markFormat();
    for (qsizetype i = from; i < m_pieces.size(); ++i) {
        const text::ShownLineReader::Piece& piece = m_pieces.at(i);
        if (i > 0 && !piece.startsLine) {
            if (inOrder)
                cursor.deletePreviousChar(); // the line goes on before its end mark
        } else {
            if (i > 0)
                insertLineBreak(cursor);
            if (inOrder) {
                cursor.insertText(QString(QChar(lineStart)), plain);
            } else {
                // Words take the direction of their line's first letter, looked for once here and given to each
                // block as its opening mark: a block left to find it would look again through the line at every
                // layout.
                const char16_t direction = partsText(piece.parts).isRightToLeft() ? rightToLeftMark
                                                                                   : leftToRightMark;
                setLineMark(direction);
                cursor.insertText(QString(QChar(direction)), plain);
            }
        }
        for (const text::ShownPart& part : piece.parts)
            insertSegmented(cursor, part.text, part.isMark ? mark : plain);
        if (inOrder)
            cursor.insertText(QString(QChar(lineEnd)), plain);
    }
    cursor.endEditBlock();
}

void CommandBlock::show() {
    clearText();
    insertPieces(0);
    textEdited();
}

bool CommandBlock::showsAll(int width) const {
    return m_maxLines <= 0 || (isFullyRead() && wrappedLineCount(width, m_maxLines + 1) <= m_maxLines);
}

void CommandBlock::readFurther() {
    const qsizetype from = m_pieces.size();
    readMore();
    insertPieces(from);
    textEdited(true);
}

int CommandBlock::countLines(int width, int cap) {
    for (;;) {
        const int lines = wrappedLineCount(width, cap);
        if (lines >= cap || isFullyRead())
            return lines;
        readFurther();
    }
}

QMimeData* CommandBlock::createMimeDataFromSelection() const {
    QMimeData* data = ReadOnlyTextView::createMimeDataFromSelection();
    if (isFullyRead() || textCursor().selectionEnd() < document()->characterCount() - 1)
        return data;
    QString rest;
    for (text::ShownLineReader reader = *m_reader; !reader.atEnd();) {
        const text::ShownLineReader::Piece piece = reader.next(pieceLength);
        if (piece.startsLine)
            rest += QLatin1Char('\n');
        rest += partsText(text::foldedMarks(piece.parts));
    }
    data->setText(data->text() + rest);
    return data;
}

int CommandBlock::heightForWidth(int width) const {
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    const int cap = m_maxLines > 0 ? m_maxLines + 1 : std::numeric_limits<int>::max();
    const int lines = wrappedLineCount(width, cap);
    // A cut block ends exactly at its last whole line: any more would show the top of the next one.
    if (m_maxLines > 0 && (lines > m_maxLines || !isFullyRead()))
        return int(std::floor(m_maxLines * lineHeight));
    // All of it, as tall as its lines are laid out: a line of letters the font lacks may be taller.
    return contentHeight(width, std::numeric_limits<int>::max());
}

QSize CommandBlock::sizeHint() const {
    const int w = width() > 0 ? width() : 300;
    return {w, heightForWidth(w)};
}

QSize CommandBlock::minimumSizeHint() const {
    return {40, int(std::ceil(QFontMetricsF(font()).lineSpacing())) + 2};
}

} // namespace orvanta::agent::ui
