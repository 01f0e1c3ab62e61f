#pragma once
// What a card's text draws, read back from its layout: its lines as they read, the runs of marks among them, and
// whether every line places its characters left to right in the order they run.
#include "agent/ui/CardParts.h"
#include "agent/ui/ClampedText.h"
#include "agent/ui/ColourGlyphs.h"
#include "agent/ui/CommandBlock.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

namespace orvanta::agent::ui::test {

// What a block draws: its lines as they read, the runs of marks among them, and whether every line's characters
// are placed left to right in the order they run.
struct Drawn {
    QStringList lines;
    QStringList marks;
    bool inOrder = true;
};

// Whether each line of the layout of `text` has its characters placed left to right in the order they run.
inline bool placedInOrder(const QTextLayout& layout, const QString& text) {
    double lastX = -1;
    int lastLine = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Marks within a character have no place of their own.
        if (c == QChar(ReadOnlyTextView::lineStart) || c == QChar(ReadOnlyTextView::lineEnd) ||
            !layout.isValidCursorPosition(i))
            continue;
        const QTextLine line = layout.lineForTextPosition(i);
        const double x = line.cursorToX(i);
        if (line.lineNumber() == lastLine && x <= lastX)
            return false;
        lastLine = line.lineNumber();
        lastX = x;
    }
    return true;
}

inline Drawn drawnBy(CommandBlock* block) {
    Drawn drawn;
    const QBrush markGround = CommandBlock::markFormat().background();
    for (QTextBlock b = block->document()->firstBlock(); b.isValid(); b = b.next()) {
        block->document()->documentLayout()->blockBoundingRect(b); // lays the block out
        drawn.inOrder = drawn.inOrder && placedInOrder(*b.layout(), b.text());
        // Its text as it reads (a colour emoji stands as one character it draws over), and its runs of marks.
        QString shown;
        bool inMark = false;
        const QHash<int, QString> emoji = ReadOnlyTextView::emojiOf(b);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QString text;
            for (int at = 0; at < fragment.length(); ++at)
                text += emoji.value(fragment.position() - b.position() + at, fragment.text().at(at));
            shown += text;
            const bool isMark = fragment.charFormat().background() == markGround;
            if (isMark && inMark)
                drawn.marks.last() += text;
            else if (isMark)
                drawn.marks << text;
            inMark = isMark;
        }
        drawn.lines << shown.remove(QChar(ReadOnlyTextView::lineStart))
                           .remove(QChar(ReadOnlyTextView::lineEnd))
                           .remove(QChar(ReadOnlyTextView::leftToRightMark))
                           .remove(QChar(ReadOnlyTextView::rightToLeftMark));
    }
    return drawn;
}

// The same for a line of text (as a card's header draws it).
inline Drawn drawnBy(ElidedText* text) {
    Drawn drawn;
    const QTextLayout& layout = text->shownLayout();
    drawn.inOrder = placedInOrder(layout, layout.text());
    drawn.lines << text->shownText();
    for (const QTextLayout::FormatRange& range : layout.formats())
        if (range.format.background() == CommandBlock::markFormat().background())
            drawn.marks << layout.text().mid(range.start, range.length);
    return drawn;
}

// The same for a wrapping text at `width`.
inline Drawn drawnBy(ClampedText* text, int width) {
    Drawn drawn;
    const QTextLayout& layout = text->shownLayout(width);
    drawn.inOrder = placedInOrder(layout, layout.text());
    drawn.lines = text->shownLines(width);
    for (const QTextLayout::FormatRange& range : layout.formats())
        if (range.format.background() == CommandBlock::markFormat().background())
            drawn.marks << layout.text().mid(range.start, range.length);
    return drawn;
}

// Where the first `what` of a text is drawn, from its left to its right edge, in the view's own coordinates (a
// colour emoji as its stand-in).
struct Span {
    double left = 0;
    double right = 0;
    double centre() const { return (left + right) / 2; }
};

inline Span spanOf(const QTextLine& line, int from, int to) {
    const double a = line.cursorToX(from);
    const double b = line.cursorToX(to);
    return {std::min(a, b), std::max(a, b)};
}

inline Span spanIn(CommandBlock* block, const QString& what) {
    const QTextCursor found = block->document()->find(what);
    QTextCursor from(block->document());
    from.setPosition(found.selectionStart());
    QTextCursor to(block->document());
    to.setPosition(found.selectionEnd());
    const double a = block->viewport()->mapTo(block, block->cursorRect(from).topLeft()).x();
    const double b = block->viewport()->mapTo(block, block->cursorRect(to).topLeft()).x();
    return {std::min(a, b), std::max(a, b)};
}

inline Span spanIn(ClampedText* text, const QString& what) {
    const QTextLayout& layout = text->shownLayout(text->width());
    const int at = int(layout.text().indexOf(what));
    return spanOf(layout.lineForTextPosition(at), at, at + int(what.size()));
}

// The middle, across, of the pixels of a view drawn in colour (its text is white or grey); -1 for none.
inline double colourCentre(QWidget* w) {
    const QImage picture = w->grab().toImage();
    const double scale = picture.devicePixelRatio();
    double sum = 0;
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.hsvSaturation() > 120 && c.value() > 120) {
                sum += x / scale;
                ++count;
            }
        }
    return count ? sum / count : -1;
}

} // namespace orvanta::agent::ui::test
