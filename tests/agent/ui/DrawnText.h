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
        drawn.lines << shown.remove(QChar(ReadOnlyTextView::lineStart)).remove(QChar(ReadOnlyTextView::lineEnd));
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

} // namespace orvanta::agent::ui::test
