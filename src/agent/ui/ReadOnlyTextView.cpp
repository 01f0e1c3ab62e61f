#include "agent/ui/ReadOnlyTextView.h"

#include "agent/ui/ChatStyle.h"
#include "agent/ui/ColourGlyphs.h"
#include "platform/Fonts.h"
#include "platform/TextRuns.h"

#include <QFontMetricsF>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace orvanta::agent::ui {

namespace {

// Block states: a block that goes on with the line of the block before it.
constexpr int continuesLine = 1;
constexpr int startsLine = 0;

// The emoji of a block's stand-ins, by their place in the block. Kept beside the text rather than in the
// stand-ins' formats: stand-ins of different emoji share a format, so a line of them is laid out in few pieces.
class StandIns : public QTextBlockUserData {
  public:
    QHash<int, QString> emoji;
};

const StandIns* standInsIn(const QTextBlock& block) {
    return static_cast<const StandIns*>(block.userData());
}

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
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setTextColor(color);
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void ReadOnlyTextView::setTextColor(const QColor& color) {
    // In every state (a view in a disabled button too).
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
}

QTextCharFormat ReadOnlyTextView::markFormat() {
    QTextCharFormat format;
    format.setForeground(named(SystemColor::orange));
    format.setBackground(named(SystemColor::orange, 0.18));
    return format;
}

void ReadOnlyTextView::insertSegmented(QTextCursor& cursor, QStringView text, const QTextCharFormat& format) {
    // The mark that opens a block (in order, or with its line's direction) takes no column.
    const QChar openingMark(m_inOrder ? lineStart : m_lineMark);
    const int opening = openingMark.isNull() ? 0 : 1;
    const platform::TextLevels levels = m_inOrder                       ? platform::TextLevels::one
                                        : m_lineMark == rightToLeftMark ? platform::TextLevels::rightToLeft
                                                                        : platform::TextLevels::leftToRight;
    // Inserts `piece`, going on in a new block past the segment length; the stand-ins of `emoji` when it is given.
    const auto insert = [&](QStringView piece, const QTextCharFormat& pieceFormat, const QString* emoji) {
        while (!piece.isEmpty()) {
            if (const int block = cursor.blockNumber(); block != m_partsBlock) {
                m_partsBlock = block;
                m_parts = 0;
            }
            qsizetype room = m_segment + opening - cursor.positionInBlock();
            std::vector<qsizetype> runs;
            if (m_parts >= partsPerBlock) {
                // Full of pieces: the block ends with the wrapped line it is in.
                const qsizetype lineRoom = lineRoomAfter(cursor.block().text(), piece);
                if (lineRoom < room) {
                    room = lineRoom;
                    m_cutAtLines = true;
                }
            } else if (room > 0) {
                // Each run of one script and direction is a piece too: the piece that fills the block ends where
                // its run starts.
                const qsizetype allowed = partsPerBlock - m_parts;
                runs = platform::runStarts(piece.first(std::min(room, piece.size())), levels, allowed);
                if (qsizetype(runs.size()) >= allowed)
                    room = runs[size_t(allowed - 1)];
            }
            // A surrogate pair stays in one block.
            if (room > 0 && room < piece.size() && piece.at(room - 1).isHighSurrogate())
                --room;
            if (room <= 0) {
                // Bidirectional order is worked out per block: each goes between the marks that keep it in order.
                if (m_inOrder)
                    cursor.insertText(QString(QChar(lineEnd)), QTextCharFormat());
                cursor.insertBlock();
                cursor.block().setUserState(continuesLine);
                if (opening)
                    cursor.insertText(QString(openingMark), QTextCharFormat());
                m_continued = true;
                continue;
            }
            const qsizetype take = std::min(room, piece.size());
            const int at = cursor.positionInBlock();
            cursor.insertText(piece.left(take).toString(), pieceFormat);
            m_parts +=
                1 + int(std::count_if(runs.begin(), runs.end(), [take](qsizetype start) { return start < take; }));
            if (emoji) {
                QTextBlock block = cursor.block();
                if (!block.userData())
                    block.setUserData(new StandIns);
                QHash<int, QString>& standIns = static_cast<StandIns*>(block.userData())->emoji;
                for (qsizetype k = 0; k < take; ++k)
                    standIns.insert(at + int(k), *emoji);
            }
            piece = piece.mid(take);
        }
    };
    // Each colour emoji as its stand-in, drawn over once the text is painted.
    if (!m_glyphs || m_glyphsFont != font()) {
        m_glyphsFont = font();
        m_glyphs = &ColourGlyphs::forFont(m_glyphsFont);
    }
    const ColourGlyphs& glyphs = *m_glyphs;
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = glyphs.emojiAt(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        insert(text.sliced(plainFrom, i - plainFrom), format, nullptr);
        // A run of the same emoji in one go.
        const QString emoji = text.sliced(i, n).toString();
        qsizetype count = 1;
        while (i + (count + 1) * n <= text.size() && text.sliced(i + count * n, n) == emoji &&
               glyphs.emojiAt(text, i + count * n) == n)
            ++count;
        insert(QString(count, QChar(ColourGlyphs::standIn)), glyphs.standInFormat(emoji, format), &emoji);
        m_hasEmoji = true;
        i += count * n;
        plainFrom = i;
    }
    insert(text.mid(plainFrom), format, nullptr);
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
    m_cutAtLines = false;
    m_partsBlock = -1;
    m_hasEmoji = false;
    textEdited();
}

qsizetype ReadOnlyTextView::lineRoomAfter(QStringView text, QStringView next) const {
    if (m_lineWidth <= 0)
        return 0;
    // The line filled glyph by glyph as Qt fills one that does not break at a word: a glyph goes on it while its
    // advance, and what it draws past that, fit.
    const QFontMetricsF metrics(document()->defaultFont());
    double x = 0;
    const auto fits = [&](QStringView character) {
        const QChar c = character.front();
        if (c.category() == QChar::Other_Format)
            return true;
        const bool single = character.size() == 1;
        const double advance = single ? metrics.horizontalAdvance(c) : metrics.horizontalAdvance(character.toString());
        const double overhang = single ? std::max(0.0, -metrics.rightBearing(c)) : 0.0;
        if (x > 0 && x + advance + overhang > m_lineWidth)
            return false;
        x += advance;
        return true;
    };
    const auto length = [](QStringView s, qsizetype i) {
        return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = length(text, i);
        if (!fits(text.sliced(i, n))) {
            x = 0;
            fits(text.sliced(i, n));
        }
        i += n;
    }
    qsizetype room = 0;
    while (room < next.size()) {
        const qsizetype n = length(next, room);
        if (!fits(next.sliced(room, n)))
            break;
        room += n;
    }
    return room;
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
    const double lineWidth =
        viewport()->width() > 0 ? std::max(1.0, viewport()->width() - 2 * document()->documentMargin()) : 0.0;
    const bool moved = segment != m_segment || (m_cutAtLines && lineWidth != m_lineWidth);
    m_segment = segment;
    m_lineWidth = lineWidth;
    if (moved && m_continued)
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
        // Only formats that change the letters' sizes: one that only colours (a mark's) would cut the text into
        // pieces laid out one by one, each costing about as much as a line.
        QList<QTextLayout::FormatRange> formats = block.textFormats();
        formats.removeIf([](const QTextLayout::FormatRange& range) {
            const QTextCharFormat& f = range.format;
            return f.propertyCount() == int(f.hasProperty(QTextFormat::ForegroundBrush)) +
                                            int(f.hasProperty(QTextFormat::BackgroundBrush));
        });
        layout.setFormats(formats);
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
        // The characters within the selection; a colour emoji's stand-in as the emoji.
        const QString blockText = block.text();
        const int start = std::max(from - block.position(), 0);
        const int end = std::min<int>(to - block.position(), int(blockText.size()));
        const StandIns* standIns = standInsIn(block);
        for (int at = start; at < end; ++at) {
            const auto emoji = standIns ? standIns->emoji.constFind(at) : QHash<int, QString>::const_iterator();
            if (standIns && emoji != standIns->emoji.cend())
                text += *emoji;
            else
                text += blockText.at(at);
        }
    }
    for (const char16_t mark : {lineStart, lineEnd, leftToRightMark, rightToLeftMark})
        text.remove(QChar(mark));
    return text;
}

void ReadOnlyTextView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!m_hasEmoji)
        return;
    // The colour emoji over their stand-ins, in the blocks in view.
    QPainter painter(viewport());
    const ColourGlyphs& glyphs = *m_glyphs;
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > viewport()->height())
            break;
        const QTextLayout* layout = block.layout();
        const StandIns* standIns = standInsIn(block);
        if (!standIns)
            continue;
        for (auto it = standIns->emoji.cbegin(); it != standIns->emoji.cend(); ++it) {
            const QTextLine line = layout->lineForTextPosition(it.key());
            const double top = box.top() + layout->position().y() + (line.isValid() ? line.y() : 0);
            // Only those on lines in view.
            if (!line.isValid() || top > viewport()->height() || top + line.height() < 0)
                continue;
            glyphs.draw(painter, box.left() + layout->position().x() + ColourGlyphs::leftOf(line, it.key()),
                        top + line.ascent(), *it);
        }
    }
}

QHash<int, QString> ReadOnlyTextView::emojiOf(const QTextBlock& block) {
    const StandIns* standIns = standInsIn(block);
    return standIns ? standIns->emoji : QHash<int, QString>();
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
