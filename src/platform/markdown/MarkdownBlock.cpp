#include "platform/markdown/MarkdownBlock.h"

#include "platform/Fonts.h"
#include "platform/TextRuns.h"
#include "platform/markdown/LinkTarget.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>

#include <cstring>
#include <vector>

namespace orvanta::platform::markdown {

namespace {

// Containers nested deeper than this are drawn flat, at the indent of the last level.
constexpr int maxNesting = 12;
constexpr double bulletColumn = 18;
constexpr double markerGap = 6;
constexpr double quoteIndent = 14;
constexpr double tightSpacing = 2;
constexpr double ruleHeight = 9;
// An empty block that only holds a place (before or after a table) takes no room.
constexpr double collapsedHeight = 0.01;

bool isTaskItem(cmark_node* item) {
    const char* type = cmark_node_get_type_string(item);
    return type && std::strcmp(type, "tasklist") == 0;
}

// The node kinds cmark's iterator enters without leaving.
bool isInlineLeaf(cmark_node_type t) {
    return t == CMARK_NODE_TEXT || t == CMARK_NODE_SOFTBREAK || t == CMARK_NODE_LINEBREAK || t == CMARK_NODE_CODE ||
           t == CMARK_NODE_HTML_INLINE || t == CMARK_NODE_FOOTNOTE_REFERENCE;
}

bool isContainer(cmark_node* node) {
    const cmark_node_type t = cmark_node_get_type(node);
    return t == CMARK_NODE_BLOCK_QUOTE || t == CMARK_NODE_LIST || t == CMARK_NODE_ITEM ||
           t == CMARK_NODE_CUSTOM_BLOCK || t == CMARK_NODE_DOCUMENT;
}

QString utf8Literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

// A paragraph (a heading, a table cell) as drawn, and where each of its links stands in it, in order.
struct ShownInlines {
    QString text;
    std::vector<std::pair<qsizetype, qsizetype>> links;
};

ShownInlines shownInlines(cmark_node* parent) {
    ShownInlines shown;
    std::vector<size_t> open;
    cmark_iter* it = cmark_iter_new(parent);
    cmark_event_type event;
    while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(node);
        if (type == CMARK_NODE_LINK && node != parent) {
            if (event == CMARK_EVENT_ENTER) {
                open.push_back(shown.links.size());
                shown.links.emplace_back(shown.text.size(), shown.text.size());
            } else if (!open.empty()) {
                shown.links[open.back()].second = shown.text.size();
                open.pop_back();
            }
        }
        if (event != CMARK_EVENT_ENTER)
            continue;
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE || type == CMARK_NODE_HTML_INLINE)
            shown.text += utf8Literal(node);
        else if (type == CMARK_NODE_SOFTBREAK)
            shown.text += u' ';
        else if (type == CMARK_NODE_LINEBREAK)
            shown.text += QChar::LineSeparator;
    }
    cmark_iter_free(it);
    return shown;
}

// A link's format: its target, and whether a click on it asks first and what the question names. `at`: where its
// text stands in `paragraph`.
void setLinkFormat(QTextCharFormat& format, cmark_node* link, const QColor& color, const LinkParagraph& paragraph,
                   const std::pair<qsizetype, qsizetype>& at) {
    const char* url = cmark_node_get_url(link);
    const QString href = url ? QString::fromUtf8(url) : QString();
    format.setAnchor(true);
    format.setAnchorHref(href);
    format.setForeground(color);
    const LinkReading reading = paragraph.read(at.first, at.second, QUrl(href, QUrl::StrictMode));
    if (!reading.asks)
        return;
    format.setProperty(linkAsksProperty, true);
    format.setProperty(linkShownHostsProperty, reading.shownHosts.mid(0, linkShownHostsKept));
}

QString withoutFinalNewline(QString text) {
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

StyledText styledCode(const MarkdownStyle& style, const QString& code, const std::optional<QString>& language) {
    return style.codeHook ? style.codeHook(code, language) : StyledText{{code, {}}};
}

// Where a code block may be styled again alone, and what goes before it then: after its last line break when
// that lies in a run without a colour of its own, or inside a token that spans lines and that the style can
// reopen; else after the last line break outside any coloured run, or where it was styled from (`from`) when
// there is none.
struct CodeRestart {
    qsizetype offset = 0;
    QString opener;
};

CodeRestart restartOf(const MarkdownStyle& style, const StyledText& styled, CodeRestart from = {}) {
    qsizetype offset = 0;
    CodeRestart restart = std::move(from);
    std::optional<CodeRestart> inToken;
    for (const StyledRun& run : styled) {
        const qsizetype nl = run.text.lastIndexOf(u'\n');
        if (nl >= 0) {
            inToken.reset();
            if (!run.colour)
                restart = {offset + nl + 1, {}};
            else if (QString opener = style.codeTokenOpener ? style.codeTokenOpener(run.text) : QString();
                     !opener.isEmpty())
                inToken = CodeRestart{offset + nl + 1, std::move(opener)};
        }
        offset += run.text.size();
    }
    return inToken ? *inToken : restart;
}

// `styled` without its first `count` characters.
StyledText withoutFirst(StyledText styled, qsizetype count) {
    while (count > 0 && !styled.isEmpty()) {
        StyledRun& first = styled.front();
        if (first.text.size() > count) {
            first.text.remove(0, count);
            break;
        }
        count -= first.text.size();
        styled.removeFirst();
    }
    return styled;
}

struct CodeFormats {
    QTextBlockFormat first; // the block's first line
    QTextBlockFormat inner; // the others
    QTextCharFormat text;
    double padding = 0; // below the last line
};

CodeFormats codeFormats(const MarkdownStyle& style, const QTextCharFormat& base, double indent) {
    CodeFormats f;
    const double pad = style.codePadding;
    f.inner.setLeftMargin(indent + pad);
    f.inner.setRightMargin(pad);
    f.inner.setNonBreakableLines(false);
    f.first = f.inner;
    f.first.setTopMargin(pad);
    f.text = base;
    f.text.setFont(style.codeFont, QTextCharFormat::FontPropertiesSpecifiedOnly);
    f.padding = pad;
    return f;
}

// Inserts styled code at the cursor, which stands in the block's first line, one text block per line; the last
// line gets the bottom padding. Returns the document position where code offset `mark` (a line start) begins.
int insertCode(QTextCursor& cursor, const StyledText& styled, const CodeFormats& formats, qsizetype mark) {
    int markPosition = cursor.position();
    qsizetype offset = 0;
    for (const StyledRun& run : styled) {
        QTextCharFormat format = formats.text;
        if (run.colour)
            format.setForeground(*run.colour);
        qsizetype from = 0;
        while (true) {
            const qsizetype nl = run.text.indexOf(u'\n', from);
            insertBoundedText(cursor, run.text.mid(from, nl < 0 ? -1 : nl - from), format);
            if (nl < 0)
                break;
            cursor.insertBlock(formats.inner, formats.text);
            if (offset + nl + 1 == mark)
                markPosition = cursor.position();
            from = nl + 1;
        }
        offset += run.text.size();
    }
    QTextBlockFormat last = cursor.blockFormat();
    last.setBottomMargin(formats.padding);
    cursor.setBlockFormat(last);
    return markPosition;
}

// The shape of a list that its items are drawn by: markers, their column and the room between items depend on the
// whole list.
struct ListShape {
    bool ordered = false;
    QChar delim = u'.';
    int start = 1;
    int count = 0;
    bool tight = true;
    double column = 0;
};

struct Context {
    double indent = 0;
    int depth = 0;
    std::optional<QColor> color; // text inside quotes is dimmer
};

// How a part of a long table differs from a whole table.
struct TablePart {
    bool fullWidth = false;
    bool openTop = false;
    std::optional<double> textSpacing; // above rows past the budget, by default a little below table rows
};

class Renderer {
  public:
    Renderer(const MarkdownStyle& style, const RenderBudget& budget) : m_style(style), m_left(budget) {}

    std::shared_ptr<RenderedBlock> run(cmark_node* block, quint64 fingerprint) {
        beginPiece(fingerprint, true);
        m_topLevelCode = cmark_node_get_type(block) == CMARK_NODE_CODE_BLOCK;
        renderNode(block, Context{}, 0);
        return endPiece();
    }

    // ---- Pieces of a long top-level list, quote or table ----

    // `count` items from `item` on, `index` the first's, of a top-level list of `shape`, as the whole list draws
    // them.
    std::shared_ptr<RenderedBlock> runItems(cmark_node* item, int count, const ListShape& shape, int index,
                                            quint64 fingerprint) {
        beginPiece(fingerprint, index == 0);
        for (; item && count > 0; item = cmark_node_next(item), --count, ++index)
            renderItem(item, shape, index, Context{}, index == 0 ? 0 : between(shape));
        return endPiece();
    }

    // Child `childIndex` of item `index` of a top-level list of `shape`, as the whole list draws it (a child that
    // is a list goes by its items: runNestedItems); the item's marker stands before its first child.
    std::shared_ptr<RenderedBlock> runItemChild(cmark_node* item, const ListShape& shape, int index, cmark_node* child,
                                                int childIndex, quint64 fingerprint) {
        beginPiece(fingerprint, index == 0 && childIndex == 0);
        const Context inner = itemContext(Context{}, shape);
        if (childIndex == 0)
            m_pendingMarker = itemMarker(item, shape, index, inner);
        ++m_listDepth;
        renderNode(child, inner, childSpacing(shape, index, childIndex));
        --m_listDepth;
        return endPiece();
    }

    // `count` items from `nested` on, `nestedIndex` the first's, of the list of `nestedShape` that is child
    // `childIndex` of item `index` of a top-level list of `shape`.
    std::shared_ptr<RenderedBlock> runNestedItems(cmark_node* item, const ListShape& shape, int index, int childIndex,
                                                  cmark_node* nested, const ListShape& nestedShape, int nestedIndex,
                                                  int count, quint64 fingerprint) {
        beginPiece(fingerprint, index == 0 && childIndex == 0 && nestedIndex == 0);
        const Context inner = itemContext(Context{}, shape);
        if (childIndex == 0 && nestedIndex == 0)
            m_pendingMarker = itemMarker(item, shape, index, inner);
        ++m_listDepth;
        const double listSpacing = childSpacing(shape, index, childIndex);
        for (; nested && count > 0; nested = cmark_node_next(nested), --count, ++nestedIndex)
            renderItem(nested, nestedShape, nestedIndex, inner, nestedIndex == 0 ? listSpacing : between(nestedShape));
        --m_listDepth;
        return endPiece();
    }

    // `count` children of a top-level quote from `child` on, `index` the first's, its bar joined to the bars of
    // the pieces around them.
    std::shared_ptr<RenderedBlock> runQuoteChildren(cmark_node* child, int count, int index, quint64 fingerprint) {
        beginPiece(fingerprint, index == 0);
        const Context inner = quoteContext(Context{});
        for (int i = 0; child && i < count; child = cmark_node_next(child), ++i)
            renderNode(child, inner, index + i == 0 ? 0 : m_style.paragraphSpacing);
        BlockDecorations::Range bar{0, m_lastBlock, 0};
        bar.joinsAbove = index > 0;
        bar.joinsBelow = child != nullptr;
        m_decorations->quoteBars.append(bar);
        return endPiece();
    }

    // `count` items from `item` on, `itemIndex` the first's, of the list of `shape` that is child `childIndex` of a
    // top-level quote, as the whole quote draws them, its bar joined to the bars of the pieces around them.
    std::shared_ptr<RenderedBlock> runQuoteListItems(cmark_node* item, int count, const ListShape& shape, int itemIndex,
                                                     int childIndex, bool joinsBelow, quint64 fingerprint) {
        const bool first = childIndex == 0 && itemIndex == 0;
        beginPiece(fingerprint, first);
        const Context inner = quoteContext(Context{});
        const double listSpacing = childIndex == 0 ? 0 : m_style.paragraphSpacing;
        for (; item && count > 0; item = cmark_node_next(item), --count, ++itemIndex)
            renderItem(item, shape, itemIndex, inner, itemIndex == 0 ? listSpacing : between(shape));
        BlockDecorations::Range bar{0, m_lastBlock, 0};
        bar.joinsAbove = !first;
        bar.joinsBelow = joinsBelow;
        m_decorations->quoteBars.append(bar);
        return endPiece();
    }

    // `count` rows of a top-level table from `row` on; the header row when `row` is the table's first. Rows after
    // the first piece line their columns up with the piece above.
    std::shared_ptr<RenderedBlock> runTableRows(cmark_node* table, cmark_node* row, int count, bool first,
                                                quint64 fingerprint) {
        beginPiece(fingerprint, first);
        // The first piece spans the width, which leaves its columns room for longer cells in later rows; a later
        // row has no top border of its own, the row above draws it.
        TablePart part;
        part.fullWidth = first;
        part.openTop = !first;
        if (!first)
            part.textSpacing = tightSpacing;
        tableRows(table, row, count, Context{}, 0, part);
        m_decorations->alignsColumnsAbove = !first && m_used.cells > 0;
        return endPiece();
    }

    // A piece kept from before takes from the budget what it took then.
    void keep(const RenderedBlock& piece) {
        m_left.spans -= piece.used.spans;
        m_left.cells -= piece.used.cells;
    }

    const RenderBudget& left() const { return m_left; }

    ListShape listShape(cmark_node* node) const {
        ListShape shape;
        shape.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        shape.tight = cmark_node_get_list_tight(node) != 0;
        shape.start = cmark_node_get_list_start(node);
        shape.delim = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM ? u')' : u'.';
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item))
            ++shape.count;
        shape.column = markerColumn(shape);
        return shape;
    }

    double markerColumn(const ListShape& shape) const {
        if (!shape.ordered)
            return bulletColumn;
        const QFontMetricsF metrics(m_style.font);
        const double widest = std::max(
            metrics.horizontalAdvance(QString::number(shape.start) + shape.delim),
            metrics.horizontalAdvance(QString::number(shape.start + std::max(1, shape.count) - 1) + shape.delim));
        return std::max(bulletColumn, widest + markerGap);
    }

  private:
    void beginPiece(quint64 fingerprint, bool firstOfBlock) {
        m_piece = std::make_shared<RenderedBlock>();
        m_piece->fingerprint = fingerprint;
        m_piece->budget = m_left;
        m_piece->document = std::make_unique<QTextDocument>();
        QTextDocument* doc = m_piece->document.get();
        doc->setUndoRedoEnabled(false);
        doc->setDocumentMargin(0);
        doc->setDefaultFont(m_style.font);
        QTextOption option = doc->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTabStopDistance(4 * QFontMetricsF(m_style.codeFont).horizontalAdvance(u' '));
        doc->setDefaultTextOption(option);
        m_decorations = &m_piece->decorations;
        m_cursor = QTextCursor(doc);
        m_blockIsEmpty = true;
        m_firstBlock = firstOfBlock;
        m_pieceTop = true;
        m_lastBlock = 0;
        m_used = RenderBudget{0, 0};
        m_limited = false;
        m_growth.reset();
        // One edit for the whole piece: outside an edit, every insertion lays the cursor's paragraph out again to
        // find its x, which makes a paragraph of many format changes cost the square of their number.
        m_cursor.beginEditBlock();
    }

    std::shared_ptr<RenderedBlock> endPiece() {
        finish();
        m_cursor.endEditBlock();
        platform::wrapLongStretchesAnywhere(*m_piece->document);
        m_piece->growth = m_growth;
        m_piece->used = m_used;
        m_piece->limited = m_limited;
        return std::exchange(m_piece, nullptr);
    }

  private:
    // ---- Blocks ----

    void renderNode(cmark_node* node, const Context& ctx, double spacing) {
        const cmark_node_type type = cmark_node_get_type(node);
        if (isContainer(node) && ctx.depth >= maxNesting)
            return renderFlat(node, ctx, spacing);
        if (type == CMARK_NODE_PARAGRAPH)
            paragraph(node, ctx, spacing);
        else if (type == CMARK_NODE_HEADING)
            heading(node, ctx, spacing);
        else if (type == CMARK_NODE_CODE_BLOCK)
            codeBlock(node, ctx, spacing);
        else if (type == CMARK_NODE_HTML_BLOCK)
            plainBlock(withoutFinalNewline(utf8Literal(node)), ctx, spacing);
        else if (type == CMARK_NODE_THEMATIC_BREAK)
            rule(ctx, spacing);
        else if (type == CMARK_NODE_BLOCK_QUOTE)
            quote(node, ctx, spacing);
        else if (type == CMARK_NODE_LIST)
            list(node, ctx, spacing);
        else if (type == CMARK_NODE_TABLE)
            table(node, ctx, spacing);
        else
            children(node, ctx, spacing, m_style.paragraphSpacing);
    }

    void children(cmark_node* parent, const Context& ctx, double firstSpacing, double nextSpacing) {
        bool first = true;
        for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child)) {
            renderNode(child, ctx, first ? firstSpacing : nextSpacing);
            first = false;
        }
    }

    // Beyond the nesting limit: the leaf blocks in order, no further indent, no markers, no recursion.
    void renderFlat(cmark_node* container, const Context& ctx, double spacing) {
        cmark_iter* it = cmark_iter_new(container);
        cmark_event_type event;
        bool first = true;
        while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(it);
            if (event != CMARK_EVENT_ENTER || node == container || isContainer(node))
                continue;
            if ((cmark_node_get_type(node) & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_INLINE)
                continue;
            Context flat = ctx;
            flat.depth = 0; // leaves only
            renderNode(node, flat, first ? spacing : m_style.paragraphSpacing);
            first = false;
            cmark_iter_reset(it, node, CMARK_EVENT_EXIT);
        }
        cmark_iter_free(it);
        m_pendingMarker.reset();
    }

    QTextBlockFormat textBlockFormat(const Context& ctx) const {
        QTextBlockFormat f;
        f.setLeftMargin(ctx.indent);
        f.setLineHeight(m_style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        return f;
    }

    QTextCharFormat baseCharFormat(const Context& ctx) const {
        QTextCharFormat f;
        if (ctx.color)
            f.setForeground(*ctx.color);
        return f;
    }

    // Starts a text block (reusing the empty one the cursor stands in, if any) and returns its number.
    int newBlock(QTextBlockFormat format, const QTextCharFormat& charFormat, double spacing) {
        if (!m_firstBlock) {
            format.setTopMargin(format.topMargin() + spacing);
            // A document's first block takes no margin: in a piece of a long block, the view leaves that room.
            if (m_pieceTop)
                m_piece->spacingAbove = format.topMargin();
        }
        m_pieceTop = false;
        if (m_blockIsEmpty) {
            m_cursor.setBlockFormat(format);
            m_cursor.setBlockCharFormat(charFormat);
            m_blockIsEmpty = false;
        } else {
            m_cursor.insertBlock(format, charFormat);
        }
        m_firstBlock = false;
        const int number = m_cursor.block().blockNumber();
        if (m_pendingMarker) {
            m_pendingMarker->block = number;
            m_decorations->markers.append(*m_pendingMarker);
            m_pendingMarker.reset();
        }
        m_lastBlock = number;
        return number;
    }

    int nextBlockNumber() const { return m_blockIsEmpty ? m_cursor.block().blockNumber() : m_lastBlock + 1; }

    void paragraph(cmark_node* node, const Context& ctx, double spacing) {
        const QTextCharFormat base = baseCharFormat(ctx);
        newBlock(textBlockFormat(ctx), base, spacing);
        inlines(node, base);
    }

    void heading(cmark_node* node, const Context& ctx, double spacing) {
        static constexpr double scale[] = {1.45, 1.28, 1.14, 1.0, 1.0, 1.0};
        const int level = std::clamp(cmark_node_get_heading_level(node), 1, 6);
        QTextCharFormat base = baseCharFormat(ctx);
        QFont font = m_style.font;
        setFontPixelSize(font, m_style.fontPixels * scale[level - 1]);
        font.setWeight(level <= 3 ? QFont::Bold : QFont::DemiBold);
        base.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
        QTextBlockFormat block = textBlockFormat(ctx);
        if (!m_firstBlock)
            block.setTopMargin(4);
        newBlock(block, base, spacing);
        inlines(node, base);
    }

    void plainBlock(const QString& text, const Context& ctx, double spacing) {
        const QTextCharFormat base = baseCharFormat(ctx);
        newBlock(textBlockFormat(ctx), base, spacing);
        insertText(text, base);
    }

    void codeBlock(cmark_node* node, const Context& ctx, double spacing) {
        const QString code = codeOf(node);
        const std::optional<QString> language = fenceLanguage(node);
        const StyledText styled = styledCode(m_style, code, language);
        const CodeFormats formats = codeFormats(m_style, baseCharFormat(ctx), ctx.indent);
        const int firstBlock = newBlock(formats.first, formats.text, spacing);
        const CodeRestart restart = restartOf(m_style, styled);
        const int restartPosition = insertCode(m_cursor, styled, formats, restart.offset);
        m_lastBlock = m_cursor.block().blockNumber();
        m_decorations->codeBlocks.append({firstBlock, m_lastBlock, ctx.indent});
        if (m_topLevelCode)
            m_growth = CodeGrowth{language, code, restart.offset, restartPosition, restart.opener};
    }

    void rule(const Context& ctx, double spacing) {
        QTextBlockFormat f;
        f.setLeftMargin(ctx.indent);
        f.setLineHeight(ruleHeight, QTextBlockFormat::FixedHeight);
        m_decorations->rules.append(newBlock(f, baseCharFormat(ctx), spacing));
    }

    Context quoteContext(const Context& ctx) const {
        Context inner = ctx;
        inner.indent += quoteIndent;
        inner.depth += 1;
        QColor dim = m_style.textColor;
        dim.setAlphaF(dim.alphaF() * 0.7f);
        inner.color = dim;
        return inner;
    }

    void quote(cmark_node* node, const Context& ctx, double spacing) {
        const Context inner = quoteContext(ctx);
        const int first = nextBlockNumber();
        children(node, inner, spacing, m_style.paragraphSpacing);
        if (nextBlockNumber() == first)
            newBlock(textBlockFormat(inner), baseCharFormat(inner), spacing);
        m_decorations->quoteBars.append({first, m_lastBlock, ctx.indent});
    }

    double between(const ListShape& shape) const { return shape.tight ? tightSpacing : m_style.paragraphSpacing; }

    void list(cmark_node* node, const Context& ctx, double spacing) {
        const ListShape shape = listShape(node);
        int index = 0;
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item), ++index)
            renderItem(item, shape, index, ctx, index == 0 ? spacing : between(shape));
    }

    Context itemContext(const Context& ctx, const ListShape& shape) const {
        Context inner = ctx;
        inner.indent += shape.column;
        inner.depth += 1;
        return inner;
    }

    // The room above child `childIndex` of item `index` of a list of `shape` that stands first in its document.
    double childSpacing(const ListShape& shape, int index, int childIndex) const {
        return childIndex == 0 && index == 0 ? 0 : between(shape);
    }

    BlockDecorations::Marker itemMarker(cmark_node* item, const ListShape& shape, int index,
                                        const Context& inner) const {
        static const QString bullets[] = {QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("▪")};
        BlockDecorations::Marker marker;
        marker.right = inner.indent - markerGap;
        if (isTaskItem(item)) {
            marker.kind = cmark_gfm_extensions_get_tasklist_item_checked(item)
                              ? BlockDecorations::Marker::Kind::doneTask
                              : BlockDecorations::Marker::Kind::task;
        } else if (shape.ordered) {
            marker.kind = BlockDecorations::Marker::Kind::ordered;
            marker.text = QString::number(shape.start + index) + shape.delim;
        } else {
            marker.text = bullets[std::min(m_listDepth, 2)];
        }
        return marker;
    }

    // Item `index` of a list of `shape` whose context is `ctx`.
    void renderItem(cmark_node* item, const ListShape& shape, int index, const Context& ctx, double itemSpacing) {
        const Context inner = itemContext(ctx, shape);
        m_pendingMarker = itemMarker(item, shape, index, inner);
        ++m_listDepth;
        if (inner.depth >= maxNesting)
            renderFlat(item, inner, itemSpacing);
        else
            children(item, inner, itemSpacing, between(shape));
        --m_listDepth;
        if (m_pendingMarker) // an empty item still shows its marker
            newBlock(textBlockFormat(inner), baseCharFormat(inner), itemSpacing);
    }

    void table(cmark_node* node, const Context& ctx, double spacing) {
        tableRows(node, cmark_node_first_child(node), std::numeric_limits<int>::max(), ctx, spacing);
    }

    // At most `count` rows of `node` from `row` on. Rows past the budget are text.
    void tableRows(cmark_node* node, cmark_node* row, int count, const Context& ctx, double spacing,
                   const TablePart& part = TablePart()) {
        const int columns = std::max<int>(1, cmark_gfm_extensions_get_table_columns(node));
        const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);
        int rows = 0;
        for (cmark_node* r = row; r && rows < count; r = cmark_node_next(r))
            ++rows;
        if (rows == 0)
            return;
        // Whole rows while the budget lasts; the rest are lines of text below.
        const int tableRows = std::min(rows, m_left.cells / columns);
        m_left.cells -= tableRows * columns;
        m_used.cells += tableRows * columns;
        if (tableRows > 0) {
            // The table goes after a block of its own, which holds the spacing and takes no room.
            QTextBlockFormat holder;
            holder.setLineHeight(collapsedHeight, QTextBlockFormat::FixedHeight);
            newBlock(holder, baseCharFormat(ctx), spacing);

            QTextTableFormat format;
            format.setLeftMargin(ctx.indent);
            format.setBorder(1);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(m_style.tableBorderColor);
            format.setBorderCollapse(true);
            format.setCellPadding(5);
            format.setCellSpacing(0);
            format.setHeaderRowCount(cmark_gfm_extensions_get_table_row_is_header(row) ? 1 : 0);
            if (part.fullWidth)
                format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            QTextTable* table = m_cursor.insertTable(tableRows, columns, format);
            for (int r = 0; r < tableRows; row = cmark_node_next(row), ++r) {
                int c = 0;
                for (cmark_node* cell = cmark_node_first_child(row); cell && c < columns;
                     cell = cmark_node_next(cell), ++c) {
                    QTextCursor cellCursor = table->cellAt(r, c).firstCursorPosition();
                    QTextBlockFormat block;
                    block.setLineHeight(m_style.lineSpacing / 2, QTextBlockFormat::LineDistanceHeight);
                    switch (alignments ? alignments[c] : 0) {
                    case 'c':
                        block.setAlignment(Qt::AlignHCenter);
                        break;
                    case 'r':
                        block.setAlignment(Qt::AlignRight);
                        break;
                    default:
                        block.setAlignment(Qt::AlignLeft);
                    }
                    cellCursor.setBlockFormat(block);
                    if (part.openTop && r == 0) {
                        QTextTableCellFormat open = table->cellAt(r, c).format().toTableCellFormat();
                        open.setTopBorderStyle(QTextFrameFormat::BorderStyle_None);
                        table->cellAt(r, c).setFormat(open);
                    }
                    std::swap(cellCursor, m_cursor);
                    inlines(cell, rowFormat(row, ctx));
                    std::swap(cellCursor, m_cursor);
                }
            }
            m_cursor.movePosition(QTextCursor::End);
            m_lastBlock = m_cursor.block().blockNumber();
            m_blockIsEmpty = true; // the block after the table
        }
        if (tableRows == rows)
            return;
        m_limited = true;
        rowsAsText(row, rows - tableRows, ctx, part.textSpacing.value_or(tableRows > 0 ? tightSpacing : spacing));
    }

    QTextCharFormat rowFormat(cmark_node* row, const Context& ctx) const {
        QTextCharFormat base = baseCharFormat(ctx);
        if (cmark_gfm_extensions_get_table_row_is_header(row))
            base.setFontWeight(QFont::DemiBold);
        return base;
    }

    // `count` table rows from `row` on as lines of one paragraph, their cells apart by " | ". The parser fills short
    // rows with empty cells: those at a row's end are left out.
    void rowsAsText(cmark_node* row, int count, const Context& ctx, double spacing) {
        newBlock(textBlockFormat(ctx), baseCharFormat(ctx), spacing);
        for (bool first = true; row && count > 0; row = cmark_node_next(row), first = false, --count) {
            const QTextCharFormat format = rowFormat(row, ctx);
            if (!first)
                insertText(QString(QChar::LineSeparator), format);
            cmark_node* last = nullptr;
            for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell))
                if (cmark_node_first_child(cell))
                    last = cell;
            for (cmark_node* cell = cmark_node_first_child(row); last; cell = cmark_node_next(cell)) {
                if (cell != cmark_node_first_child(row))
                    insertText(QStringLiteral(" | "), format);
                inlines(cell, format);
                if (cell == last)
                    break;
            }
        }
    }

    void finish() {
        if (m_blockIsEmpty && !m_firstBlock) {
            // The empty block left after a table takes no room.
            QTextBlockFormat f;
            f.setLineHeight(collapsedHeight, QTextBlockFormat::FixedHeight);
            m_cursor.setBlockFormat(f);
        }
        // A block's margin at the very top or bottom of a document counts for nothing: a code block there gets
        // its padding from the document's frame.
        QTextDocument* doc = m_cursor.document();
        QTextFrameFormat root = doc->rootFrame()->frameFormat();
        const auto isCode = [&](int block) {
            for (const BlockDecorations::Range& code : m_decorations->codeBlocks)
                if (block >= code.firstBlock && block <= code.lastBlock)
                    return true;
            return false;
        };
        if (isCode(0)) {
            root.setTopMargin(m_style.codePadding);
            if (m_piece->spacingAbove)
                *m_piece->spacingAbove -= m_style.codePadding;
        }
        if (isCode(doc->blockCount() - 1))
            root.setBottomMargin(m_style.codePadding);
        doc->rootFrame()->setFrameFormat(root);
    }

    // ---- Inlines ----

    bool takeSpan() {
        if (m_left.spans <= 0) {
            m_limited = true;
            return false;
        }
        --m_left.spans;
        ++m_used.spans;
        return true;
    }

    void insertText(const QString& text, const QTextCharFormat& format) {
        insertBoundedText(m_cursor, text, format);
        m_lastBlock = m_cursor.block().blockNumber();
    }

    QTextCharFormat inlineCodeFormat(const QTextCharFormat& around) const {
        QTextCharFormat f = around;
        f.setFont(m_style.codeFont, QTextCharFormat::FontPropertiesSpecifiedOnly);
        f.setFontWeight(around.hasProperty(QTextFormat::FontWeight) ? around.fontWeight() : QFont::Normal);
        f.setBackground(m_style.inlineCodeBackground);
        return f;
    }

    void inlines(cmark_node* parent, const QTextCharFormat& base) {
        std::vector<QTextCharFormat> stack{base};
        // Text goes in a run at a time: consecutive pieces in one format are inserted together.
        QString pending;
        QTextCharFormat pendingFormat;
        const auto put = [&](const QString& text, const QTextCharFormat& format) {
            if (!pending.isEmpty() && format != pendingFormat) {
                insertText(pending, pendingFormat);
                pending.clear();
            }
            if (pending.isEmpty())
                pendingFormat = format;
            pending += text;
        };
        // Read once the first link comes: the links' texts and the words around them.
        std::optional<ShownInlines> shown;
        std::optional<LinkParagraph> paragraph;
        size_t links = 0;
        cmark_iter* it = cmark_iter_new(parent);
        cmark_event_type event;
        while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(it);
            if (node == parent)
                continue;
            const cmark_node_type type = cmark_node_get_type(node);
            if (event == CMARK_EVENT_EXIT) {
                if (stack.size() > 1)
                    stack.pop_back();
                continue;
            }
            const QTextCharFormat& top = stack.back();
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_HTML_INLINE) {
                put(utf8Literal(node), top);
            } else if (type == CMARK_NODE_SOFTBREAK) {
                put(QStringLiteral(" "), top);
            } else if (type == CMARK_NODE_LINEBREAK) {
                put(QString(QChar::LineSeparator), top);
            } else if (type == CMARK_NODE_CODE) {
                put(utf8Literal(node), takeSpan() ? inlineCodeFormat(top) : top);
            } else if (!isInlineLeaf(type)) {
                // A span: its format applies until its exit event; past the budget, the format around it does.
                QTextCharFormat f = top;
                const size_t link = type == CMARK_NODE_LINK ? links++ : 0;
                if (type == CMARK_NODE_LINK && !shown) {
                    shown = shownInlines(parent);
                    paragraph.emplace(shown->text);
                }
                const bool styled = type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG ||
                                    type == CMARK_NODE_STRIKETHROUGH || type == CMARK_NODE_LINK ||
                                    type == CMARK_NODE_IMAGE;
                if (styled && takeSpan()) {
                    if (type == CMARK_NODE_EMPH || type == CMARK_NODE_IMAGE) // an image's alt text: never fetched
                        f.setFontItalic(true);
                    else if (type == CMARK_NODE_STRONG)
                        f.setFontWeight(QFont::Bold);
                    else if (type == CMARK_NODE_STRIKETHROUGH)
                        f.setFontStrikeOut(true);
                    else
                        setLinkFormat(f, node, m_style.linkColor, *paragraph, shown->links.at(link));
                }
                stack.push_back(f);
            }
        }
        if (!pending.isEmpty())
            insertText(pending, pendingFormat);
        cmark_iter_free(it);
    }

    const MarkdownStyle& m_style;
    std::shared_ptr<RenderedBlock> m_piece; // being rendered
    bool m_pieceTop = true;                 // its document has no block yet
    BlockDecorations* m_decorations = nullptr;
    QTextCursor m_cursor;
    bool m_blockIsEmpty = true; // the cursor stands in the document's first, still unused block
    bool m_firstBlock = true;
    int m_lastBlock = 0;
    int m_listDepth = 0;
    std::optional<BlockDecorations::Marker> m_pendingMarker;
    bool m_topLevelCode = false;
    std::optional<CodeGrowth> m_growth;
    RenderBudget m_left;
    RenderBudget m_used{0, 0};
    bool m_limited = false;
};

} // namespace

void insertBoundedText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format) {
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype lineEnd = text.indexOf(u'\n', from);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
        while (from < end) {
            const int room = maxBlockCharacters - (cursor.position() - cursor.block().position());
            if (room <= 0) {
                QTextBlockFormat continued = cursor.blockFormat();
                continued.setTopMargin(0);
                cursor.insertBlock(continued, cursor.blockCharFormat());
                continue;
            }
            qsizetype take = std::min<qsizetype>(room, end - from);
            // A surrogate pair stays whole.
            if (from + take < end && take > 1 && text[from + take - 1].isHighSurrogate())
                --take;
            cursor.insertText(text.mid(from, take), format);
            from += take;
        }
        if (lineEnd >= 0) {
            QTextBlockFormat next = cursor.blockFormat();
            next.setTopMargin(0);
            cursor.insertBlock(next, cursor.blockCharFormat());
            from = lineEnd + 1;
        }
    }
}

QString codeOf(cmark_node* codeBlock) {
    return withoutFinalNewline(utf8Literal(codeBlock));
}

std::optional<QString> fenceLanguage(cmark_node* codeBlock) {
    const char* info = cmark_node_get_fence_info(codeBlock);
    if (!info)
        return std::nullopt;
    const QString text = QString::fromUtf8(info).trimmed();
    const QString word = text.section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
    if (word.isEmpty())
        return std::nullopt;
    return word;
}

void Fingerprint::add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        m_hash ^= bytes[i];
        m_hash *= 1099511628211ULL;
    }
}

void Fingerprint::add(const char* text) {
    if (!text) {
        add(-1);
        return;
    }
    const size_t n = std::strlen(text);
    add(text, n);
    add(int(n));
}

quint64 fingerprintOf(cmark_node* block) {
    Fingerprint fp;
    cmark_iter* it = cmark_iter_new(block);
    cmark_event_type event;
    while ((event = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
        cmark_node* node = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(node);
        fp.add(int(event));
        fp.add(int(type));
        if (event != CMARK_EVENT_ENTER)
            continue;
        fp.add(cmark_node_get_literal(node));
        if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
            fp.add(cmark_node_get_url(node));
            fp.add(cmark_node_get_title(node));
        } else if (type == CMARK_NODE_HEADING) {
            fp.add(cmark_node_get_heading_level(node));
        } else if (type == CMARK_NODE_LIST) {
            fp.add(int(cmark_node_get_list_type(node)));
            fp.add(int(cmark_node_get_list_delim(node)));
            fp.add(cmark_node_get_list_start(node));
            fp.add(cmark_node_get_list_tight(node));
        } else if (type == CMARK_NODE_ITEM) {
            const bool task = isTaskItem(node);
            fp.add(int(task));
            fp.add(int(task && cmark_gfm_extensions_get_tasklist_item_checked(node)));
        } else if (type == CMARK_NODE_CODE_BLOCK) {
            fp.add(cmark_node_get_fence_info(node));
        } else if (type == CMARK_NODE_TABLE) {
            const int columns = cmark_gfm_extensions_get_table_columns(node);
            fp.add(columns);
            if (const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node))
                fp.add(alignments, size_t(columns));
        } else if (type == CMARK_NODE_TABLE_ROW) {
            fp.add(cmark_gfm_extensions_get_table_row_is_header(node));
        }
    }
    cmark_iter_free(it);
    return fp.value();
}


namespace {

quint64 combined(std::initializer_list<quint64> parts) {
    Fingerprint fp;
    for (const quint64 part : parts)
        fp.add(&part, sizeof part);
    return fp.value();
}

// How many items, children or rows the piece numbered `piece` of a long block holds: one each at first; in a very
// long block more and more, so that a long answer makes about as many documents as one of paragraphs would.
int piecesChildren(int piece) {
    constexpr int single = 1024;
    if (piece < single)
        return 1;
    return 1 << std::min(10, 1 + (piece - single) / single);
}

constexpr int rowsOfTextPerPiece = 2;

quint64 bitsOf(double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

namespace {

bool isList(cmark_node* node) {
    return node && cmark_node_get_type(node) == CMARK_NODE_LIST;
}

int childCount(cmark_node* node) {
    int count = 0;
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
        ++count;
    return count;
}

// What an item counts towards drawing its list in pieces: itself and the items of the lists it holds.
int countedIn(cmark_node* item) {
    int count = 1;
    for (cmark_node* child = cmark_node_first_child(item); child; child = cmark_node_next(child))
        if (isList(child))
            count += childCount(child);
    return count;
}

// What a quote's child counts towards drawing the quote in pieces: a list its items, anything else itself.
int countedInQuote(cmark_node* child) {
    return isList(child) ? childCount(child) : 1;
}

cmark_node* nthNext(cmark_node* node, int count) {
    for (; node && count > 0; --count)
        node = cmark_node_next(node);
    return node;
}

// A fingerprint of `count` nodes from `node` on.
quint64 fingerprintOfRun(cmark_node* node, int count) {
    Fingerprint prints;
    for (; node && count > 0; node = cmark_node_next(node), --count) {
        const quint64 print = fingerprintOf(node);
        prints.add(&print, sizeof print);
    }
    return prints.value();
}

quint64 fingerprintOfShape(const ListShape& shape) {
    return combined({quint64(shape.ordered), shape.delim.unicode(), quint64(shape.start), quint64(shape.tight),
                     bitsOf(shape.column)});
}

// What an item's marker shows of the item itself, for the piece that draws it before the item's first child.
quint64 fingerprintOfMarker(cmark_node* item) {
    const bool task = isTaskItem(item);
    return combined({quint64(task), quint64(task && cmark_gfm_extensions_get_tasklist_item_checked(item))});
}

bool holdsList(cmark_node* item) {
    for (cmark_node* child = cmark_node_first_child(item); child; child = cmark_node_next(child))
        if (isList(child))
            return true;
    return false;
}

} // namespace

std::vector<std::shared_ptr<RenderedBlock>> renderPieces(cmark_node* node, const MarkdownStyle& style,
                                                         RenderBudget& budget, const PieceKeeper& keep) {
    const cmark_node_type type = cmark_node_get_type(node);
    const bool table = isType(node, CMARK_NODE_TABLE);
    cmark_node* first = cmark_node_first_child(node);
    int children = 0;
    if (table) {
        // In pieces under its header row.
        if (first && cmark_gfm_extensions_get_table_row_is_header(first))
            children = childCount(node) - 1;
    } else if (type == CMARK_NODE_BLOCK_QUOTE) {
        for (cmark_node* child = first; child; child = cmark_node_next(child))
            children += countedInQuote(child);
    } else if (type == CMARK_NODE_LIST) {
        for (cmark_node* item = first; item; item = cmark_node_next(item))
            children += countedIn(item);
    }

    std::vector<std::shared_ptr<RenderedBlock>> out;
    Renderer renderer(style, budget);
    const auto take = [&](quint64 fingerprint, const auto& render) {
        std::shared_ptr<RenderedBlock> drawn = keep ? keep(out.size(), fingerprint, renderer.left()) : nullptr;
        if (drawn)
            renderer.keep(*drawn);
        else
            drawn = render();
        out.push_back(std::move(drawn));
    };
    // Pieces drawn so far: how many things the next one holds depends on it.
    const auto piece = [&] { return int(out.size()); };

    if (children <= splitThreshold) {
        const quint64 fingerprint = fingerprintOf(node);
        take(fingerprint, [&] { return renderer.run(node, fingerprint); });
    } else if (type == CMARK_NODE_LIST) {
        const ListShape shape = renderer.listShape(node);
        const quint64 listPrint = fingerprintOfShape(shape);
        // Item `index` in pieces of its own children and its lists' items.
        const auto itemParts = [&](cmark_node* item, int index) {
            const quint64 marker = fingerprintOfMarker(item);
            int childIndex = 0;
            for (cmark_node* child = cmark_node_first_child(item); child;
                 child = cmark_node_next(child), ++childIndex) {
                if (!isList(child)) {
                    const quint64 fingerprint =
                        combined({5, fingerprintOf(child), listPrint, quint64(index), quint64(childIndex), marker});
                    take(fingerprint,
                         [&] { return renderer.runItemChild(item, shape, index, child, childIndex, fingerprint); });
                    continue;
                }
                const ListShape inner = renderer.listShape(child);
                const quint64 innerPrint = fingerprintOfShape(inner);
                int nestedIndex = 0;
                for (cmark_node* nested = cmark_node_first_child(child); nested;) {
                    const int count = piecesChildren(piece());
                    const quint64 fingerprint =
                        combined({6, fingerprintOfRun(nested, count), listPrint, quint64(index), quint64(childIndex),
                                  innerPrint, quint64(nestedIndex), marker});
                    take(fingerprint, [&] {
                        return renderer.runNestedItems(item, shape, index, childIndex, nested, inner, nestedIndex,
                                                       count, fingerprint);
                    });
                    nested = nthNext(nested, count);
                    nestedIndex += count;
                }
            }
        };
        int index = 0;
        for (cmark_node* item = first; item;) {
            // An item that holds a list, in pieces of its own children and that list's items while pieces hold one
            // thing each; other items one to a piece (a few more past a thousand pieces).
            if (piecesChildren(piece()) == 1 && holdsList(item)) {
                itemParts(item, index);
                item = cmark_node_next(item);
                ++index;
                continue;
            }
            const int count = piecesChildren(piece());
            const quint64 fingerprint = combined({1, fingerprintOfRun(item, count), listPrint, quint64(index)});
            take(fingerprint, [&] { return renderer.runItems(item, count, shape, index, fingerprint); });
            item = nthNext(item, count);
            index += count;
        }
    } else if (type == CMARK_NODE_BLOCK_QUOTE) {
        // A list among the children goes by its items.
        const auto listParts = [&](cmark_node* list, int childIndex) {
            const ListShape shape = renderer.listShape(list);
            const quint64 listPrint = fingerprintOfShape(shape);
            int itemIndex = 0;
            for (cmark_node* item = cmark_node_first_child(list); item;) {
                const int count = piecesChildren(piece());
                cmark_node* next = nthNext(item, count);
                const bool joinsBelow = next || cmark_node_next(list);
                const quint64 fingerprint = combined({7, fingerprintOfRun(item, count), listPrint, quint64(childIndex),
                                                      quint64(itemIndex), quint64(joinsBelow)});
                take(fingerprint, [&] {
                    return renderer.runQuoteListItems(item, count, shape, itemIndex, childIndex, joinsBelow,
                                                      fingerprint);
                });
                item = next;
                itemIndex += count;
            }
        };
        int index = 0;
        for (cmark_node* child = first; child;) {
            // A list that fills a piece goes by its items; other children go a few to a piece past a thousand
            // pieces, up to such a list.
            const int most = piecesChildren(piece());
            const auto byItems = [&](cmark_node* c) { return isList(c) && childCount(c) >= most; };
            if (byItems(child)) {
                listParts(child, index);
                child = cmark_node_next(child);
                ++index;
                continue;
            }
            int count = 0;
            cmark_node* next = child;
            do {
                next = cmark_node_next(next);
                ++count;
            } while (next && count < most && !byItems(next));
            const quint64 fingerprint =
                combined({2, fingerprintOfRun(child, count), quint64(index == 0), quint64(!next)});
            take(fingerprint, [&] { return renderer.runQuoteChildren(child, count, index, fingerprint); });
            child = next;
            index += count;
        }
    } else {
        const int columns = cmark_gfm_extensions_get_table_columns(node);
        Fingerprint shape;
        shape.add(columns);
        if (const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node))
            shape.add(alignments, size_t(std::max(0, columns)));
        // The header and the first rows together, drawn as a table of its own choosing of column widths.
        const quint64 head = combined({3, shape.value(), fingerprintOfRun(first, 1 + splitThreshold)});
        take(head, [&] { return renderer.runTableRows(node, first, 1 + splitThreshold, true, head); });
        for (cmark_node* row = nthNext(first, 1 + splitThreshold); row;) {
            // The first piece stands apart: the later ones follow the schedule of a list's, and rows past the
            // budget, which are lines of text, go a few to a piece.
            const bool asText = renderer.left().cells < columns;
            const int count = std::max(asText ? rowsOfTextPerPiece : 1, piecesChildren(piece() - 1));
            const quint64 fingerprint = combined({4, shape.value(), fingerprintOfRun(row, count)});
            take(fingerprint, [&] { return renderer.runTableRows(node, row, count, false, fingerprint); });
            row = nthNext(row, count);
        }
    }
    budget = renderer.left();
    return out;
}

bool canGrowCodeBlock(const RenderedBlock& block, const QString& code, const std::optional<QString>& language) {
    if (!block.growth || block.growth->language != language)
        return false;
    const CodeGrowth& growth = *block.growth;
    return code.size() >= growth.restartOffset &&
           QStringView(code).first(growth.restartOffset) == QStringView(growth.code).first(growth.restartOffset);
}

int growCodeBlock(RenderedBlock& block, const MarkdownStyle& style, const QString& code) {
    CodeGrowth& growth = *block.growth;
    const int from = growth.restartPosition;
    const QStringView rest = QStringView(code).sliced(growth.restartOffset);
    const StyledText reopened = styledCode(style, growth.opener + rest, growth.language);
    const StyledText styled = withoutFirst(reopened, growth.opener.size());
    QTextDocument* doc = block.document.get();
    // A top-level block: its text has the base format, and it starts the document.
    const CodeFormats formats = codeFormats(style, QTextCharFormat(), 0);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(from);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(cursor.block().blockNumber() == 0 ? formats.first : formats.inner);
    CodeRestart restart = restartOf(style, reopened, {growth.opener.size(), growth.opener});
    restart.offset -= growth.opener.size();
    const int restartPosition = insertCode(cursor, styled, formats, restart.offset);
    cursor.endEditBlock();
    platform::wrapLongStretchesAnywhere(*doc, from);
    growth.code = code;
    growth.restartOffset += restart.offset;
    growth.restartPosition = restartPosition;
    growth.opener = restart.opener;
    block.decorations.codeBlocks.last().lastBlock = doc->blockCount() - 1;
    return from;
}

} // namespace orvanta::platform::markdown
