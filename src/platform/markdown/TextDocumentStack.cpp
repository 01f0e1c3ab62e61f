/*
 * Stacks laid-out text documents in one widget: it places them one under another, paints them with
 * their decorations, and maps mouse points back to text and links. Slots hold each document with
 * its top and height; ensureWidth and layoutFrom fill these, and painting, hit testing and repaint
 * regions all read them. Layout is lazy and cached for one width, so code that reads a top or the
 * total height must run ensureWidth first. Selection is a pair of item and offset positions that
 * can span documents. A click on a link passes the scheme check, then either opens it or puts a
 * question first.
 */
#include "platform/markdown/TextDocumentStack.h"

#include "platform/RoundedBox.h"
#include "platform/Symbols.h"
#include "platform/ToolTip.h"
#include "platform/markdown/DocumentDifference.h"
#include "platform/markdown/LinkQuestion.h"
#include "platform/markdown/LinkTarget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextTable>
#include <QToolTip>

#include <cmath>

namespace orvanta::platform::markdown {

namespace {
// Built on first use and returned by reference, so that setLinkOpener can swap the stored function
// in place.
LinkOpener& linkOpener() {
    static LinkOpener opener;
    return opener;
}

// Looks only at direct children of the root frame: a table nested in another frame is not found,
// and the result is then null.
QTextTable* firstTable(const QTextDocument& doc) {
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    return nullptr;
}

// What a column width given to a table of `format` adds to the distance from its last column's text to its right
// edge (the first columns' widths are the distances between their texts).
double lastColumnExtra(const QTextTableFormat& format) {
    // Measuring needs a whole document to be laid out, so the result is kept per combination of
    // the four format values in the key.
    static QHash<QString, double> known;
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(format.border())
                            .arg(format.cellPadding())
                            .arg(format.cellSpacing())
                            .arg(format.borderCollapse());
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    // Lays out a one-cell table with a column of known width and sees what is left over. With the
    // cell's text at x = 5 and the table's right edge at 110, the extra is 110 - 5 - 100 = 5.
    constexpr double probe = 100;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    QTextTableFormat fixed = format;
    // A left margin is no part of the key, so it must not influence the measurement.
    fixed.setLeftMargin(0);
    fixed.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, probe)});
    QTextTable* table = QTextCursor(&doc).insertTable(1, 1, fixed);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const double x = layout->blockBoundingRect(table->cellAt(0, 0).firstCursorPosition().block()).x();
    const double extra = layout->frameBoundingRect(table).right() - x - probe;
    known.insert(key, extra);
    return extra;
}

// Where `below` goes, in `above`'s coordinates, for the first row of its table to stand where a row after the
// last row of the table in `above` would.
double tableJoin(const QTextDocument& above, const QTextDocument& below) {
    // Without a row on both sides there is nothing to join, and `below` simply starts where
    // `above` ends.
    QTextTable* a = firstTable(above);
    QTextTable* b = firstTable(below);
    if (!a || !b || a->rows() == 0 || b->rows() == 0)
        return above.size().height();
    QAbstractTextDocumentLayout* layoutA = above.documentLayout();
    QAbstractTextDocumentLayout* layoutB = below.documentLayout();
    // Cells of a row can differ in height and alignment, so the join goes by the lowest text in
    // the last row and the highest text in the first one. Each search starts from the opposite
    // extreme.
    double bottom = 0, top = below.size().height();
    for (int c = 0; c < a->columns(); ++c) {
        const QTextBlock last = a->cellAt(a->rows() - 1, c).lastCursorPosition().block();
        const QTextBlockFormat format = last.blockFormat();
        const double distance =
            format.lineHeightType() == QTextBlockFormat::LineDistanceHeight ? format.lineHeight() : 0;
        bottom = std::max(bottom, layoutA->blockBoundingRect(last).bottom() + distance);
    }
    for (int c = 0; c < b->columns(); ++c)
        top = std::min(top, layoutB->blockBoundingRect(b->cellAt(0, c).firstCursorPosition().block()).top());
    // Between the text of two rows: a cell's padding twice and a border.
    const QTextTableFormat format = a->format();
    // With bottom = 200, padding 6, border 1 and top = 7, the result is 200 + 12 + 1 - 7 = 206:
    // the first text of `below` then stands at 213, which is 13 under the last text above.
    return bottom + 2 * format.cellPadding() + format.border() - top;
}

// The widths of the columns of the document's first table as laid out, as column width constraints that give
// another table of its format the same columns; empty without a table.
QList<double> tableColumnWidths(const QTextDocument& doc) {
    QTextTable* table = firstTable(doc);
    if (!table || table->rows() == 0)
        return {};
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    // Text positions stand in for column edges: with texts at 5, 65 and 145, a right edge at 200
    // and an extra of 5, the widths are 60, 80 and 200 - 145 - 5 = 50.
    QList<double> x;
    for (int c = 0; c < table->columns(); ++c)
        x << layout->blockBoundingRect(table->cellAt(0, c).firstCursorPosition().block()).x();
    QList<double> widths;
    for (int c = 0; c + 1 < table->columns(); ++c)
        widths << x[c + 1] - x[c];
    widths << layout->frameBoundingRect(table).right() - x.last() - lastColumnExtra(table->format());
    return widths;
}

// Where a text block's lines stand in its document.
QRectF textRect(const QTextBlock& block) {
    // The layout's rectangle is relative to its own position, hence the translation into document
    // coordinates. A block without a layout gives an empty rectangle.
    const QTextLayout* layout = block.layout();
    if (!layout)
        return {};
    return layout->boundingRect().translated(layout->position());
}
} // namespace

// A list of what is allowed, so a relative link, which has no scheme, is refused like an unlisted
// scheme.
bool isOpenableLink(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto";
}

LinkOpener setLinkOpener(LinkOpener opener) {
    return std::exchange(linkOpener(), std::move(opener));
}

// Strict parsing makes a malformed address invalid rather than repairing it, and isOpenableLink
// then refuses it. True means the link was handed on, not that a program opened it.
bool openLink(const QString& href) {
    const QUrl url(href, QUrl::StrictMode);
    if (!isOpenableLink(url))
        return false;
    if (const LinkOpener& opener = linkOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

TextDocumentStack::TextDocumentStack(MarkdownStyle style, QWidget* parent) : QWidget(parent), m_style(std::move(style)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Text added at the end repaints only itself; a new width repaints all (resizeEvent).
    setAttribute(Qt::WA_StaticContents);
    // Key events for copy and select all reach the widget only when it has focus, which a click
    // gives it.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, moves with no button held would not arrive and the cursor could not change
    // over a link.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TextDocumentStack::~TextDocumentStack() = default;

void TextDocumentStack::setTextColor(const QColor& color) {
    // Colour does not affect the layout, so a repaint is enough and the cached tops and heights
    // stay valid.
    if (m_style.textColor == color)
        return;
    m_style.textColor = color;
    update();
}

// Brings documents and slots to `width`, and does nothing when they already are. It is const
// because size queries need it, which is why the slots and cached sizes are mutable. A query at
// another width lays out everything again, and so does the next paint at the widget's own width.
void TextDocumentStack::ensureWidth(double width) const {
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    // Must run from first to last: a table that takes its columns from the item above measures
    // that item, which has to have its new width by then. Tops follow once all heights are known.
    for (size_t i = 0; i < m_slots.size(); ++i)
        setItemWidth(i, width);
    layoutFrom(0);
}

double TextDocumentStack::spacingAbove(const Slot& slot) const {
    return slot.item.spacingAbove.value_or(m_style.paragraphSpacing);
}

// The item above must already be laid out at the same width, since its columns are read from its
// layout. The first item has nothing above it and keeps its own columns.
void TextDocumentStack::setItemWidth(size_t index, double width) const {
    QTextDocument* doc = m_slots[index].item.document;
    const BlockDecorations* deco = m_slots[index].item.decorations;
    if (deco && deco->alignsColumnsAbove && index > 0) {
        const QList<double> widths = tableColumnWidths(*m_slots[index - 1].item.document);
        if (QTextTable* table = firstTable(*doc); table && !widths.isEmpty()) {
            QList<QTextLength> constraints;
            for (const double w : widths)
                constraints << QTextLength(QTextLength::FixedLength, w);
            QTextTableFormat format = table->format();
            // Setting a format changes the document and makes it lay out again, so it is done only
            // when the widths really differ.
            if (format.columnWidthConstraints() != constraints) {
                format.setColumnWidthConstraints(constraints);
                table->setFormat(format);
            }
        }
    }
    doc->setTextWidth(width);
}

// Recomputes tops, heights and the total from item `first` on, trusting the slot before it as the
// starting point. The documents must have their widths already. With `first` equal to the count,
// only the total is refreshed, as after removing items at the end.
void TextDocumentStack::layoutFrom(int first) const {
    double top = 0;
    first = std::max(0, first);
    if (first > 0 && first <= int(m_slots.size())) {
        const Slot& before = m_slots[size_t(first - 1)];
        top = before.top + before.height;
    }
    for (size_t i = size_t(first); i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        const BlockDecorations* deco = slot.item.decorations;
        // A continued table replaces the running top instead of adding to it: it is placed by its
        // rows, not by the document's edge, so it may start above the bottom of the item before
        // it.
        if (i > 0 && deco && deco->alignsColumnsAbove)
            top = m_slots[i - 1].top + tableJoin(*m_slots[i - 1].item.document, *slot.item.document);
        else if (i > 0)
            top += spacingAbove(slot);
        slot.top = top;
        slot.height = slot.item.document->size().height();
        top += slot.height;
    }
    m_height = m_slots.empty() ? 0 : top;
}

double TextDocumentStack::layoutHeight(double width) const {
    ensureWidth(width);
    return m_height;
}

// Lays the documents out at `width` as a side effect, so the cached layout afterwards is the one
// for that width.
double TextDocumentStack::idealWidth(double width) const {
    ensureWidth(width);
    double widest = 0;
    for (const Slot& slot : m_slots)
        widest = std::max(widest, slot.item.document->idealWidth());
    return std::min(widest, width);
}

int TextDocumentStack::heightForWidth(int width) const {
    // Rounded up so that the last line is not cut: 100.2 becomes 101.
    return int(std::ceil(layoutHeight(width)));
}

QSize TextDocumentStack::sizeHint() const {
    // Before the widget has a width, the hint is computed for 400 pixels.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QRectF TextDocumentStack::itemRect(int index) const {
    if (index < 0 || index >= int(m_slots.size()))
        return {};
    const Slot& slot = m_slots[size_t(index)];
    return {0, slot.top, m_layoutWidth, slot.height};
}

// The order matters here: selection and old geometry are dealt with before the slots change, new
// documents get their width before layoutFrom measures them, and the dirty region comes last
// because it needs both the old and the new heights.
void TextDocumentStack::replaceItems(int first, int removed, const std::vector<Item>& added,
                                     const std::vector<const QTextDocument*>& replaced) {
    // Out-of-range requests are trimmed: with 10 items, first = 8 and removed = 5 become a removal
    // of 2.
    first = std::clamp(first, 0, int(m_slots.size()));
    removed = std::clamp(removed, 0, int(m_slots.size()) - first);
    // A selection in replaced text goes.
    if ((m_anchor && m_anchor->item >= first) || (m_focus && m_focus->item >= first))
        clearSelection();
    // Taken before the erase, as the repaint must also cover what was there. When appending there
    // is no slot at `first`, and the old end of the stack is the top of the change.
    const double oldHeight = m_height;
    const double oldTop = first < int(m_slots.size()) ? m_slots[size_t(first)].top : m_height;
    m_slots.erase(m_slots.begin() + first, m_slots.begin() + first + removed);
    std::vector<Slot> fresh;
    fresh.reserve(added.size());
    for (const Item& item : added)
        fresh.push_back({item, 0, 0});
    m_slots.insert(m_slots.begin() + first, fresh.begin(), fresh.end());
    // Before the first layout the width is -1; the new items then wait for ensureWidth, which
    // handles all of them.
    if (m_layoutWidth >= 0) {
        for (size_t i = size_t(first); i < size_t(first) + added.size(); ++i)
            setItemWidth(i, m_layoutWidth);
    }
    if (m_layoutWidth >= 0)
        layoutFrom(first);
    // The parent layout is told only when the whole-pixel height changes: growing from 100.2 to
    // 100.7 keeps 101 and needs no new layout. Without a layout yet, the height is unknown, so it
    // is always told.
    if (m_layoutWidth < 0 || std::ceil(oldHeight) != std::ceil(m_height))
        updateGeometry();
    // Comparing lines makes sense only if the replaced document was laid out at the same width as
    // the new one; otherwise the repaint starts at the old top.
    double dirtyTop = oldTop;
    // A block that grew at its end (a streaming answer) repaints from its first changed line only.
    if (m_layoutWidth >= 0 && removed > 0 && !added.empty() && !replaced.empty() && replaced.front() &&
        replaced.front()->textWidth() == m_layoutWidth)
        dirtyTop = m_slots[size_t(first)].top + firstDifferenceY(*replaced.front(), *added.front().document);
    // A row of a long table reaches up over the last row above it.
    if (m_layoutWidth >= 0 && !added.empty())
        dirtyTop = std::min(dirtyTop, m_slots[size_t(first)].top);
    // Reaches down to the lower of the two ends, so text that is gone gets wiped too. From 300
    // down to 240 with dirtyTop = 200, the region is 300 - 200 + 1 = 101 high, the extra pixel
    // covering fractional edges.
    update(QRectF(0, dirtyTop, width(), std::max(oldHeight, m_height) - dirtyTop + 1).toAlignedRect());
}

// For a document edited in place, which keeps the width it was given; only positions from this
// item on are worked out again. A selection that reaches this item or a later one is dropped, as
// its offsets may no longer fit the text.
void TextDocumentStack::itemChanged(int index, int position) {
    if (index < 0 || index >= int(m_slots.size()))
        return;
    if ((m_anchor && m_anchor->item >= index) || (m_focus && m_focus->item >= index))
        clearSelection();
    if (m_layoutWidth < 0) {
        updateGeometry();
        return;
    }
    const double oldHeight = m_height;
    layoutFrom(index);
    if (std::ceil(oldHeight) != std::ceil(m_height))
        updateGeometry();
    const Slot& slot = m_slots[size_t(index)];
    // The repaint starts at the top of the block that holds `position`; if no block does, the
    // whole item is repainted from its top.
    const QTextBlock block = slot.item.document->findBlock(position);
    const double y = block.isValid() ? slot.item.document->documentLayout()->blockBoundingRect(block).top() : 0;
    const double dirtyTop = slot.top + y;
    update(QRectF(0, dirtyTop, width(), std::max(oldHeight, m_height) - dirtyTop + 1).toAlignedRect());
}

void TextDocumentStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Static contents would otherwise leave the old pixels in place and expose only the new area,
    // but a new width wraps the lines differently. A change of height alone keeps that saving.
    if (event->oldSize().width() != width())
        update();
    ensureWidth(width());
}

// Called twice for each painted slot, with the painter moved to its top: first without `markers`
// for boxes, bars and rules, which lie under the text, then with it for list markers.
void TextDocumentStack::paintDecorations(QPainter& p, const Slot& slot, bool markers) const {
    const BlockDecorations* deco = slot.item.decorations;
    if (!deco)
        return;
    QTextDocument* doc = slot.item.document;
    const double width = doc->textWidth();
    if (!markers) {
        p.setPen(Qt::NoPen);
        for (const BlockDecorations::Range& code : deco->codeBlocks) {
            const QRectF first = textRect(doc->findBlockByNumber(code.firstBlock));
            const QRectF last = textRect(doc->findBlockByNumber(code.lastBlock));
            const double pad = m_style.codePadding;
            // The padding goes outside the text: with lines from 20 to 60 and a padding of 8, the
            // box runs from 12 to 68. It extends to the right edge of the document's width.
            const QRectF box(code.left, first.top() - pad, width - code.left, last.bottom() + pad - (first.top() - pad));
            paintRoundedBox(p, box, m_style.codeCornerRadius, m_style.codeBackground);
        }
        for (const BlockDecorations::Range& quote : deco->quoteBars) {
            // A bar that goes on in the piece above or below fills the room between them.
            const double top =
                quote.joinsAbove ? -spacingAbove(slot) : textRect(doc->findBlockByNumber(quote.firstBlock)).top();
            const double bottom =
                quote.joinsBelow ? slot.height : textRect(doc->findBlockByNumber(quote.lastBlock)).bottom();
            p.setBrush(m_style.quoteBarColor);
            // Rounded at its free ends only: a joined end runs on past the clip.
            const QRectF bar(quote.left + 1, top, 3, bottom - top);
            // The clip differs for each bar, so it is undone before the next one is drawn.
            p.save();
            p.setClipRect(bar, Qt::IntersectClip);
            p.drawRoundedRect(bar.adjusted(0, quote.joinsAbove ? -3 : 0, 0, quote.joinsBelow ? 3 : 0), 1.5, 1.5);
            p.restore();
        }
        for (int rule : deco->rules) {
            const QRectF r = textRect(doc->findBlockByNumber(rule));
            const QTextBlock block = doc->findBlockByNumber(rule);
            const double left = block.blockFormat().leftMargin();
            p.setBrush(m_style.ruleColor);
            // Rounded down to a whole position in the document, so a centre of 30.7 puts the line
            // at 30.
            p.drawRect(QRectF(left, std::floor(r.center().y()), width - left, 1));
        }
        return;
    }
    for (const BlockDecorations::Marker& marker : deco->markers) {
        const QTextBlock block = doc->findBlockByNumber(marker.block);
        const QTextLayout* layout = block.layout();
        // A marker sits on the baseline of its block's first line; a block without lines offers
        // none, and its marker is skipped.
        if (!layout || layout->lineCount() == 0)
            continue;
        const QTextLine line = layout->lineAt(0);
        const QPointF origin = layout->position();
        const double baseline = origin.y() + line.y() + line.ascent();
        QColor color = m_style.textColor;
        const QTextCharFormat format = block.charFormat();
        // A colour set on the block's own format wins over the style's, so the marker matches it.
        if (format.hasProperty(QTextFormat::ForegroundBrush))
            color = format.foreground().color();
        using Kind = BlockDecorations::Marker::Kind;
        if (marker.kind == Kind::task || marker.kind == Kind::doneTask) {
            // The box is sized from the font and dips a little below the baseline: at 20 pixels it
            // is 22 high, starting 17 above and ending 5 below.
            const double side = m_style.fontPixels * 1.1;
            const QRectF box(marker.right - side, baseline - m_style.fontPixels * 0.85, side, side);
            QColor symbolColor = color;
            if (marker.kind == Kind::doneTask)
                symbolColor = m_style.linkColor;
            drawSymbol(p, marker.kind == Kind::doneTask ? "checkmark.square.fill" : "square", box, symbolColor,
                       m_style.fontPixels);
            continue;
        }
        p.setFont(m_style.font);
        p.setPen(color);
        const QFontMetricsF metrics(m_style.font);
        // Markers are aligned at their right edge, so "9." and "10." end at the same place: with
        // right = 24 and a width of 14, drawing starts at 10.
        const double w = metrics.horizontalAdvance(marker.text);
        p.drawText(QPointF(marker.right - w, baseline), marker.text);
    }
}

void TextDocumentStack::paintEvent(QPaintEvent* event) {
    // A paint can follow a size query made at some other width, so the layout is brought back to
    // the real one first.
    ensureWidth(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area = event->rect();
    const auto [from, to] = orderedSelection();
    const bool selecting = hasSelection();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& slot = m_slots[i];
        // Slots run from top to bottom, so the first one past the area ends the loop. The room
        // above counts as part of the slot because a joined quote bar is drawn up into it.
        if (slot.top - spacingAbove(slot) > area.bottom())
            break;
        if (slot.top + slot.height < area.top())
            continue;
        p.save();
        p.translate(0, slot.top);
        paintDecorations(p, slot, false);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, m_style.textColor);
        // The painter is translated to the slot's top, so the clip has to be given in the
        // document's own coordinates.
        ctx.clip = area.translated(0, -slot.top);
        if (selecting && int(i) >= from.item && int(i) <= to.item) {
            QTextCursor cursor(slot.item.document);
            cursor.setPosition(int(i) == from.item ? from.offset : 0);
            // The character count includes the final paragraph separator, so the last valid cursor
            // position is one less. Items between the two ends are selected whole.
            cursor.setPosition(int(i) == to.item ? to.offset : slot.item.document->characterCount() - 1,
                               QTextCursor::KeepAnchor);
            QAbstractTextDocumentLayout::Selection selection;
            selection.cursor = cursor;
            selection.format.setBackground(m_style.selectionColor);
            ctx.selections.append(selection);
        }
        slot.item.document->documentLayout()->draw(&p, ctx);
        paintDecorations(p, slot, true);
        p.restore();
    }
}

// Finds the text position nearest to a point, for selecting. It gives nothing only when the stack
// is empty.
std::optional<TextDocumentStack::Position> TextDocumentStack::hitTest(const QPointF& point) const {
    if (m_slots.empty())
        return std::nullopt;
    ensureWidth(width());
    size_t i = 0;
    // A point in the gap between two items belongs to the upper one; points above the first or
    // below the last item go to that item, so a drag can leave the text and still select.
    while (i + 1 < m_slots.size() && point.y() >= m_slots[i + 1].top)
        ++i;
    const Slot& slot = m_slots[i];
    // The fuzzy hit returns the nearest position, and a result of -1 for no hit becomes 0.
    const int offset = slot.item.document->documentLayout()->hitTest(point - QPointF(0, slot.top), Qt::FuzzyHit);
    return Position{int(i), std::max(0, offset)};
}

// Unlike hitTest this needs the point to be inside an item, so a click in a gap or below the text
// follows no link.
std::optional<TextDocumentStack::LinkHit> TextDocumentStack::linkAt(const QPointF& point) const {
    for (const Slot& slot : m_slots) {
        if (point.y() < slot.top || point.y() >= slot.top + slot.height)
            continue;
        QAbstractTextDocumentLayout* layout = slot.item.document->documentLayout();
        const QPointF local = point - QPointF(0, slot.top);
        const QTextCharFormat format = layout->formatAt(local).toCharFormat();
        if (!format.isAnchor() || format.anchorHref().isEmpty())
            return std::nullopt;
        LinkHit link{format.anchorHref(), format.boolProperty(linkAsksProperty),
                     format.property(linkShownHostsProperty).toStringList(), {}};
        // Where the link stands on the line under the point: the run of fragments with its target.
        const int position = layout->hitTest(local, Qt::ExactHit);
        const QTextBlock block = slot.item.document->findBlock(position);
        const QTextLayout* lines = block.layout();
        if (!lines)
            return link;
        // One link can be several fragments, for example when part of it is bold. With fragments
        // 10-14 and 14-20 sharing a target and position 16, the run is 10-20: the next fragment
        // with another target stops the search, as 20 lies past 16. A run that ends before the
        // position is discarded.
        int runStart = -1, runEnd = -1;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != link.href) {
                if (runEnd > position)
                    break;
                runStart = runEnd = -1;
                continue;
            }
            if (runStart < 0)
                runStart = fragment.position();
            runEnd = fragment.position() + fragment.length();
        }
        const QTextLine line = lines->lineForTextPosition(position - block.position());
        if (runStart < 0 || !line.isValid())
            return link;
        // A link can wrap, so the run is cut to the line under the point: for run 10-20 and a line
        // starting at 15, the part is 15-20. Fragment positions count from the document's start,
        // line positions from the block's.
        const int from = std::max(runStart - block.position(), line.textStart());
        const int to = std::min(runEnd - block.position(), line.textStart() + line.textLength());
        // In right-to-left text the end of the run lies left of its start, hence the minimum and
        // the absolute difference.
        const double left = line.cursorToX(from), right = line.cursorToX(to);
        link.rect = QRectF(std::min(left, right), line.y(), std::abs(right - left), line.height())
                        .translated(lines->position() + QPointF(0, slot.top));
        return link;
    }
    return std::nullopt;
}

// The cast holds because activateLink alone sets the pointer, and to a LinkQuestion. The guarded
// pointer turns null when that widget is destroyed.
LinkQuestion* TextDocumentStack::linkQuestion() const {
    return static_cast<LinkQuestion*>(m_linkQuestion.data());
}

// A link that may not be opened is dropped before a question is shown, so the user is never asked
// about one that would then be refused.
void TextDocumentStack::activateLink(const LinkHit& link) {
    const QUrl url(link.href, QUrl::StrictMode);
    if (!isOpenableLink(url))
        return;
    if (!link.asks) {
        openLink(link.href);
        return;
    }
    // At most one question is tracked at a time, so an earlier one is closed before its pointer is
    // overwritten.
    if (m_linkQuestion)
        m_linkQuestion->close();
    // The callback runs after this method has returned, when `link` may be gone, so it holds its
    // own copy of the target.
    const QString href = link.href;
    auto* question = new LinkQuestion(url, link.shownHosts, [href] { openLink(href); }, this);
    m_linkQuestion = question;
    const QRect anchor = link.rect.toAlignedRect();
    question->showBelow(QRect(mapToGlobal(anchor.topLeft()), anchor.size()));
}

bool TextDocumentStack::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const std::optional<LinkHit> link = linkAt(help->pos());
    // Moving from a link to plain text must take the old tip away; the event is ignored but still
    // reported as handled, so the base class does not act on it.
    if (!link) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The tip goes once the pointer leaves the link.
    QToolTip::showText(help->globalPos(), plainToolTip(linkToolTipText(link->href), ToolTipLines::asGiven), this,
                       link->rect.isEmpty() ? QRect() : link->rect.toAlignedRect());
    return true;
}

// A drag can go upwards, leaving the focus before the anchor; positions compare by item first and
// then by offset. Without a selection both are zero, so callers check hasSelection as well.
std::pair<TextDocumentStack::Position, TextDocumentStack::Position> TextDocumentStack::orderedSelection() const {
    if (!m_anchor || !m_focus)
        return {};
    return *m_anchor <= *m_focus ? std::pair(*m_anchor, *m_focus) : std::pair(*m_focus, *m_anchor);
}

// A plain press sets anchor and focus to the same position, which does not count as a selection.
bool TextDocumentStack::hasSelection() const {
    return m_anchor && m_focus && *m_anchor != *m_focus;
}

QString TextDocumentStack::selectedText() const {
    if (!hasSelection())
        return {};
    const auto [from, to] = orderedSelection();
    // Each item contributes its own part and the parts are joined by a line break: from the offset
    // in the first item, whole items between, up to the offset in the last.
    QStringList parts;
    for (int i = from.item; i <= to.item && i < int(m_slots.size()); ++i) {
        QTextDocument* doc = m_slots[size_t(i)].item.document;
        QTextCursor cursor(doc);
        cursor.setPosition(i == from.item ? from.offset : 0);
        cursor.setPosition(i == to.item ? to.offset : doc->characterCount() - 1, QTextCursor::KeepAnchor);
        parts << cursor.selection().toPlainText();
    }
    return parts.join(u'\n');
}

void TextDocumentStack::selectAll() {
    if (m_slots.empty())
        return;
    m_anchor = Position{0, 0};
    m_focus = Position{int(m_slots.size()) - 1, m_slots.back().item.document->characterCount() - 1};
    update();
}

void TextDocumentStack::clearSelection() {
    if (!m_anchor && !m_focus)
        return;
    // Both ends are reset together, so no code sees a selection with only one of them.
    m_anchor.reset();
    m_focus.reset();
    update();
}

void TextDocumentStack::copy() const {
    if (!hasSelection())
        return;
    QApplication::clipboard()->setText(selectedText());
}

void TextDocumentStack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressPoint = event->position();
    m_dragging = false;
    // Every left press starts a new, empty selection here; moves shift only the focus, while the
    // anchor stays.
    m_anchor = m_focus = hitTest(event->position());
    update();
}

void TextDocumentStack::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(linkAt(event->position()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return;
    }
    // Small jitters during a click stay below the drag distance and so do not select. Once passed,
    // the flag stays set until the next press, even if the pointer returns.
    if ((event->position() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        m_dragging = true;
    if (m_dragging && m_anchor) {
        m_focus = hitTest(event->position());
        update();
    }
}

void TextDocumentStack::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Only a press without a drag counts as a click, so selecting text across a link does not open
    // it.
    if (!m_dragging) {
        clearSelection();
        if (const std::optional<LinkHit> link = linkAt(event->position()))
            activateLink(*link);
        return;
    }
    // Platforms with a primary selection, such as X11, get the text as soon as the drag ends,
    // apart from the ordinary clipboard that copy() fills.
    if (hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TextDocumentStack::mouseDoubleClickEvent(QMouseEvent* event) {
    const std::optional<Position> at = hitTest(event->position());
    if (!at)
        return;
    QTextCursor cursor(m_slots[size_t(at->item)].item.document);
    cursor.setPosition(at->offset);
    cursor.select(QTextCursor::WordUnderCursor);
    m_anchor = Position{at->item, cursor.anchor()};
    m_focus = Position{at->item, cursor.position()};
    // Marked as a drag so that the release that follows keeps the word selected, instead of
    // clearing it and looking for a link as after a click.
    m_dragging = true;
    update();
}

void TextDocumentStack::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Other keys go to the base class, which ignores those it does not use so that the parent can
    // handle them.
    QWidget::keyPressEvent(event);
}

void TextDocumentStack::focusOutEvent(QFocusEvent* event) {
    // The selection is left as it is, so it stays visible and can still be copied through copy()
    // after focus moves on.
    QWidget::focusOutEvent(event);
}

} // namespace orvanta::platform::markdown
