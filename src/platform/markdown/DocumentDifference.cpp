/*
 * Finds the height from which two laid-out documents may draw differently, walking their blocks in
 * step from the top. For each pair it checks formats, then characters, then line geometry, and
 * stops at the first mismatch. Where the two sides disagree on a height the smaller is taken, so
 * the result errs towards repainting more. Documents with child frames are not compared and give
 * 0, the whole document.
 */
#include "platform/markdown/DocumentDifference.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace orvanta::platform::markdown {

namespace {

double blockTop(const QTextBlock& block) {
    const QTextLayout* layout = block.layout();
    return layout ? layout->position().y() : 0;
}

// The first offset within the blocks where their characters or character formats differ; none when alike.
std::optional<int> firstDifferentOffset(const QTextBlock& a, const QTextBlock& b) {
    // Fragments are compared pairwise, so the same text split differently into fragments counts as
    // a difference. After an equal fragment "abcd", "xyz" against "xyw" gives 4 + 2 = 6; a format
    // mismatch gives the fragment's start, 4.
    QTextBlock::iterator ia = a.begin(), ib = b.begin();
    int offset = 0;
    while (!ia.atEnd() && !ib.atEnd()) {
        const QTextFragment fa = ia.fragment(), fb = ib.fragment();
        const QString ta = fa.text(), tb = fb.text();
        const qsizetype common = std::min(ta.size(), tb.size());
        qsizetype i = 0;
        while (i < common && ta[i] == tb[i])
            ++i;
        if (fa.charFormat() != fb.charFormat() || i < common || ta.size() != tb.size())
            return offset + int(fa.charFormat() != fb.charFormat() ? 0 : i);
        offset += int(ta.size());
        ++ia;
        ++ib;
    }
    if (ia.atEnd() != ib.atEnd())
        return offset;
    return std::nullopt;
}

// The top of the line holding `offset` (the block's top when it has no lines yet).
double lineTopAt(const QTextBlock& block, int offset) {
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return blockTop(block);
    // A block's length counts its separator, so length() - 1 is the end of its text, the furthest
    // offset looked up.
    QTextLine line = layout->lineForTextPosition(std::min(offset, block.length() - 1));
    if (!line.isValid())
        line = layout->lineAt(layout->lineCount() - 1);
    return layout->position().y() + line.y();
}

// The top of the first line of the two blocks that stands differently; none when all stand alike.
std::optional<double> firstMovedLine(const QTextBlock& a, const QTextBlock& b, int upTo) {
    const QTextLayout* la = a.layout();
    const QTextLayout* lb = b.layout();
    if (!la || !lb)
        return std::min(blockTop(a), blockTop(b));
    if (la->position() != lb->position())
        return std::min(la->position().y(), lb->position().y());
    const int lines = std::min(la->lineCount(), lb->lineCount());
    for (int i = 0; i < lines; ++i) {
        const QTextLine x = la->lineAt(i), y = lb->lineAt(i);
        // Lines starting at or past the first differing character are left to lineTopAt().
        if (x.textStart() >= upTo)
            break;
        // A line's length counts only when it ends by `upTo`. With the change at 10, a first line
        // of 8 characters that now holds 12 has pulled a shortened word up, so the difference
        // starts on that line, above the changed text's old place.
        if (x.y() != y.y() || x.height() != y.height() || x.textStart() != y.textStart() ||
            (x.textStart() + x.textLength() <= upTo && x.textLength() != y.textLength()) ||
            x.position() != y.position())
            return la->position().y() + std::min(x.y(), y.y());
    }
    return std::nullopt;
}

} // namespace

double firstDifferenceY(const QTextDocument& before, const QTextDocument& after) {
    const double bottom = std::max(before.size().height(), after.size().height());
    // Frames (tables) lay their cells out in ways a block-by-block comparison does not follow.
    if (!before.rootFrame()->childFrames().isEmpty() || !after.rootFrame()->childFrames().isEmpty())
        return 0;
    QTextBlock a = before.begin(), b = after.begin();
    while (a.isValid() && b.isValid()) {
        if (a.blockFormat() != b.blockFormat() || a.charFormat() != b.charFormat())
            return std::min(blockTop(a), blockTop(b));
        const std::optional<int> offset = firstDifferentOffset(a, b);
        // With no differing character the limit lies past every line start, so all line pairs are
        // compared.
        const int upTo = offset.value_or(std::max(a.length(), b.length()));
        // Geometry goes before the text offset, because a change can move or rewrap a line above
        // the one holding it.
        if (const std::optional<double> moved = firstMovedLine(a, b, upTo))
            return *moved;
        if (offset)
            return std::min(lineTopAt(a, *offset), lineTopAt(b, *offset));
        a = a.next();
        b = b.next();
    }
    // One document has blocks left over: the first of them starts the difference, unless the
    // bottom is higher.
    if (a.isValid() || b.isValid())
        return std::min(a.isValid() ? blockTop(a) : bottom, b.isValid() ? blockTop(b) : bottom);
    return bottom;
}

} // namespace orvanta::platform::markdown
