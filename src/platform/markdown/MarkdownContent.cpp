#include "platform/markdown/MarkdownContent.h"

namespace orvanta::platform::markdown {

namespace {

// UTF-8 of the text with every unpaired surrogate as U+FFFD (Qt's encoder would write '?').
QByteArray utf8Of(const QString& text) {
    QString fixed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (fixed.isNull())
            fixed = text;
        fixed[i] = QChar::ReplacementCharacter;
    }
    return fixed.isNull() ? text.toUtf8() : fixed.toUtf8();
}

// A line that closes a fence of `length` `fence` characters: up to three spaces, at least that many fence
// characters, then only blanks.
bool closesFence(QByteArrayView line, char fence, int length) {
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line[i] == ' ')
        ++i;
    qsizetype count = 0;
    while (i + count < line.size() && line[i + count] == fence)
        ++count;
    if (count < length)
        return false;
    for (qsizetype j = i + count; j < line.size(); ++j) {
        if (!QByteArrayView(" \t\v\f").contains(line[j]))
            return false;
    }
    return true;
}

// Bytes the fast path does not follow as cmark does (it turns NUL into U+FFFD and counts CR as a line end).
bool hasUnusualBytes(QByteArrayView bytes) {
    return bytes.contains('\r') || bytes.contains('\0');
}

} // namespace

MarkdownContent::MarkdownContent(MarkdownStyle style) : m_style(std::move(style)) {}

void MarkdownContent::findOpenFence(cmark_node* last, qsizetype tailStart, const std::vector<qsizetype>& tailLines) {
    m_openFence.reset();
    if (!last || !isType(last, CMARK_NODE_CODE_BLOCK) || m_blocks.empty() || !m_blocks.back()->growth)
        return;
    int length = 0, offset = 0;
    char character = 0;
    // At the left edge, its lines are its code as written.
    if (!cmark_node_get_fenced(last, &length, &offset, &character) || offset != 0)
        return;
    // Its opening line has ended.
    const int openingLine = cmark_node_get_start_line(last);
    if (openingLine < 1 || size_t(openingLine) >= tailLines.size())
        return;
    const qsizetype codeStart = tailStart + tailLines[size_t(openingLine)];
    const QByteArrayView code = QByteArrayView(m_source).sliced(codeStart);
    if (hasUnusualBytes(code))
        return;
    OpenFence fence;
    fence.fence = character;
    fence.fenceLength = length;
    fence.info = QByteArray(cmark_node_get_fence_info(last));
    fence.lines.push_back(codeStart);
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == '\n')
            fence.lines.push_back(codeStart + i + 1);
    }
    for (size_t l = 0; l < fence.lines.size(); ++l) {
        const qsizetype end = l + 1 < fence.lines.size() ? fence.lines[l + 1] - 1 : m_source.size();
        if (closesFence(QByteArrayView(m_source).sliced(fence.lines[l], end - fence.lines[l]), fence.fence,
                        fence.fenceLength))
            return;
    }
    fence.hash = codeFingerprintStart();
    fence.hashedTo = codeStart;
    m_openFence = std::move(fence);
}

std::optional<MarkdownContent::Change> MarkdownContent::growOpenFence(qsizetype oldSize) {
    const QByteArray& utf8 = m_source;
    if (!m_openFence || utf8.size() <= oldSize)
        return std::nullopt;
    if (hasUnusualBytes(QByteArrayView(utf8).sliced(oldSize)))
        return std::nullopt;
    OpenFence& fence = *m_openFence;
    // The line that was last may have grown; every new line may close the fence.
    const size_t firstChanged = fence.lines.size() - 1;
    for (qsizetype i = oldSize; i < utf8.size(); ++i) {
        if (utf8[i] == '\n')
            fence.lines.push_back(i + 1);
    }
    for (size_t l = firstChanged; l < fence.lines.size(); ++l) {
        const qsizetype end = l + 1 < fence.lines.size() ? fence.lines[l + 1] - 1 : utf8.size();
        if (closesFence(QByteArrayView(utf8).sliced(fence.lines[l], end - fence.lines[l]), fence.fence,
                        fence.fenceLength))
            return std::nullopt;
    }

    const size_t index = m_blocks.size() - 1;
    RenderedBlock& block = *m_blocks[index];
    QByteArrayView rest = QByteArrayView(utf8).sliced(fence.lines[size_t(block.growth->restartLine)]);
    if (rest.endsWith('\n'))
        rest.chop(1);
    const int from = growCodeBlock(block, m_style, QString::fromUtf8(rest));

    // The block's fingerprint as a parse would give it: its literal is its code with a final line feed.
    const qsizetype restart = fence.lines[size_t(block.growth->restartLine)];
    fence.hash.add(utf8.constData() + fence.hashedTo, size_t(restart - fence.hashedTo));
    fence.hashedTo = restart;
    Fingerprint hash = fence.hash;
    hash.add(utf8.constData() + restart, size_t(utf8.size() - restart));
    qsizetype literal = utf8.size() - fence.lines.front();
    if (literal > 0 && !utf8.endsWith('\n')) {
        hash.add("\n", 1);
        ++literal;
    }
    block.fingerprint = codeFingerprintEnd(hash, literal, fence.info.constData());

    m_scanned = utf8.size(); // a definition inside code defines nothing
    m_lastParsed = 0;
    Change change;
    change.first = int(index);
    change.grownFrom = from;
    return change;
}

void MarkdownContent::unfreeze() {
    m_frozen = 0;
    m_frozenEnd = 0;
    m_frozenLeft = RenderBudget{};
    m_continued.reset();
}

MarkdownContent::Change MarkdownContent::setText(const QString& text) {
    // Text that goes on from the last is converted and kept only where it is new (a high surrogate at the end of
    // the last text may pair with what comes now).
    const qsizetype oldSize = m_source.size();
    bool continues = text.size() > m_text.size() && text.startsWith(m_text) &&
                     !(!m_text.isEmpty() && m_text.back().isHighSurrogate());
    QByteArray replaced; // the text before, when the new one does not go on from it
    if (continues) {
        const QStringView added = QStringView(text).sliced(m_text.size());
        m_text.append(added);
        m_source.append(utf8Of(added.toString()));
    } else {
        if (text == m_text && !m_text.isNull())
            return {};
        QByteArray utf8 = utf8Of(text);
        m_text = QString(text.constData(), text.size()); // a copy of its own, which grows in place
        if (utf8 == m_source)
            return {};
        continues = utf8.startsWith(m_source);
        replaced = std::exchange(m_source, std::move(utf8));
    }
    const QByteArray& utf8 = m_source;
    if (continues) {
        if (std::optional<Change> grown = growOpenFence(oldSize))
            return *grown;
    }

    // A definition "[label]: target" is the only thing that reaches back; search only what is new.
    if (!continues) {
        m_mayHaveReferences = false;
        m_scanned = 0;
    }
    if (!m_mayHaveReferences) {
        const qsizetype from = std::max<qsizetype>(0, m_scanned - 1);
        m_mayHaveReferences = utf8.indexOf("]:", from) >= 0;
        m_scanned = utf8.size();
    }
    if (m_mayHaveReferences || (!continues && !utf8.startsWith(QByteArrayView(replaced).first(m_frozenEnd))))
        unfreeze();

    std::vector<std::shared_ptr<RenderedBlock>> blocks;
    std::vector<cmark_node*> nodes; // the top-level nodes of the tail, past the lead's
    std::vector<BlockPieces> drawn; // theirs
    std::vector<int> startLines;
    std::vector<bool> madeFromParagraph; // a table made from the end of the paragraph above it
    QByteArray tail;
    CmarkDocument document;
    // Once more from the start of a long block when its rest no longer continues it as drawn.
    for (bool done = false; !done;) {
        tail = (m_continued ? m_continued->lead : QByteArray()) + utf8.mid(m_frozenEnd);
        document = parseMarkdown(tail);
        blocks.assign(m_blocks.begin(), m_blocks.begin() + m_frozen);
        nodes.clear();
        drawn.clear();
        startLines.clear();
        madeFromParagraph.clear();
        // Each piece gets what the pieces above it left of the budget; one drawn before is kept when it would
        // come out the same.
        RenderBudget left = m_frozenLeft;
        const PieceKeeper keep = [&](size_t piece, quint64 fingerprint,
                                     const RenderBudget& budget) -> std::shared_ptr<RenderedBlock> {
            const size_t index = blocks.size() + piece;
            if (index < m_blocks.size() && m_blocks[index]->fingerprint == fingerprint &&
                m_blocks[index]->rendersAlikeWith(budget))
                return m_blocks[index];
            return nullptr;
        };
        done = true;
        cmark_node* node = cmark_node_first_child(document.get());
        for (int skip = m_continued ? m_continued->leadNodes : 0; skip > 0 && node; --skip)
            node = cmark_node_next(node);
        for (; node; node = cmark_node_next(node)) {
            const BlockContinuation* continued = drawn.empty() && m_continued ? &m_continued->shape : nullptr;
            std::optional<BlockPieces> pieces = renderPieces(node, tail, m_style, left, continued, keep);
            if (!pieces) {
                // Drawn again whole, from where it starts.
                m_frozen = m_continued->firstPiece;
                m_frozenEnd = m_continued->blockStart;
                m_frozenLeft = m_continued->leftAbove;
                m_continued.reset();
                done = false;
                break;
            }
            blocks.insert(blocks.end(), pieces->pieces.begin(), pieces->pieces.end());
            nodes.push_back(node);
            drawn.push_back(std::move(*pieces));
            startLines.push_back(cmark_node_get_start_line(node));
            madeFromParagraph.push_back(false);
            // A table made from the end of a paragraph keeps the paragraph's first line, and the paragraph left
            // above it is new and has none (0): the paragraph starts there, and where the table starts is not
            // known (-1). Its header was a line of that paragraph, which it takes only as the paragraph's last.
            if (isType(node, CMARK_NODE_TABLE) && startLines.size() > 1 && startLines[startLines.size() - 2] == 0) {
                startLines[startLines.size() - 2] = startLines.back();
                startLines.back() = -1;
                madeFromParagraph.back() = true;
            }
        }
    }
    m_lastParsed = tail.size();

    Change change;
    const size_t common = std::min(blocks.size(), m_blocks.size());
    size_t first = 0;
    while (first < common && blocks[first] == m_blocks[first])
        ++first;
    change.first = int(first);
    change.removed = int(m_blocks.size() - first);
    change.added = int(blocks.size() - first);
    change.replaced.assign(m_blocks.begin() + qsizetype(first), m_blocks.end());
    m_blocks = std::move(blocks);
    const std::vector<qsizetype> starts = lineStarts(tail);
    // Where tail line `line` (1-based) starts in the text; the lead's lines stand for lines above.
    const qsizetype tailStart = m_frozenEnd - (m_continued ? m_continued->lead.size() : 0);
    const auto lineOffset = [&](int line) { return tailStart + starts[size_t(line - 1)]; };
    findOpenFence(cmark_node_last_child(document.get()), tailStart, starts);
    if (m_mayHaveReferences)
        return change;

    // A block is closed for good once its successor started on a line that has ended and the line after that
    // has ended too: until then the successor's first line may still go back to the block (a table's header line
    // belongs to the paragraph above until the delimiter row under it turns out valid). The last line may still
    // grow.
    const int lastLine = int(starts.size()); // 1-based number of the line that may still grow
    const auto stable = [&](int line) { return line + 1 < lastLine; };
    size_t closed = 0;
    for (size_t next = 1; next < startLines.size() && stable(startLines[next]); ++next) {
        if (startLines[next] > startLines[closed])
            closed = next;
    }
    if (closed > 0) {
        for (size_t i = 0; i < closed; ++i)
            freeze(drawn[i].pieces.size());
        m_continued.reset();
        m_frozenEnd = lineOffset(startLines[closed]);
    }

    // In a long block, the pieces above the last that starts on a line that has ended (and the line after it too)
    // are closed for good: the block goes on from there. A long table made from the end of a paragraph goes on with
    // the paragraph closed too (the paragraph ends where the table starts, its header has been taken).
    size_t target = closed;
    bool withParagraph = false;
    if (target + 1 < drawn.size() && madeFromParagraph[target + 1] && drawn[target + 1].split) {
        ++target;
        withParagraph = true;
    }
    if (target >= drawn.size() || !drawn[target].split)
        return change;
    const BlockPieces& pieces = drawn[target];
    size_t from = pieces.pieces.size() - 1;
    for (; from > 0; --from) {
        if (pieces.restarts[from] && stable(pieces.restarts[from]->line))
            break;
    }
    if (from == 0)
        return change;
    PieceRestart restart = *pieces.restarts[from];
    BlockContinuation& shape = restart.continuation;
    const bool quote = shape.type == CMARK_NODE_BLOCK_QUOTE;
    if (shape.type == CMARK_NODE_LIST || (quote && shape.nested)) {
        // Whether the items and children above the restart leave the lists tight: from the text since the last
        // restart up to the restart's first line (what comes later may still change), with what stood above that.
        const qsizetype blockStart = target == 0 ? 0 : starts[size_t(startLines[target] - 1)];
        const QByteArray segment = tail.sliced(blockStart, starts[size_t(restart.line)] - blockStart);
        const CmarkDocument above = parseMarkdown(segment);
        cmark_node* block = cmark_node_first_child(above.get());
        const BlockContinuation* was = m_continued ? &m_continued->shape : nullptr;
        if (!quote)
            shape.listTightAbove = (!was || was->listTightAbove) && block && cmark_node_get_list_tight(block) != 0;
        if (shape.nested) {
            // The list it goes on inside: the quote's last child, or the list's last item's.
            cmark_node* holder = quote ? block : block ? cmark_node_last_child(block) : nullptr;
            cmark_node* inner = holder ? cmark_node_last_child(holder) : nullptr;
            const bool sameList = was && was->type == shape.type && was->nested && was->before == shape.before &&
                                  was->itemChildren == shape.itemChildren;
            shape.nestedTightAbove = (!sameList || was->nestedTightAbove) && inner &&
                                     cmark_node_get_type(inner) == CMARK_NODE_LIST &&
                                     cmark_node_get_list_tight(inner) != 0;
        }
    }
    if (!m_continued) {
        Continued continued;
        continued.blockStart = m_frozenEnd;
        continued.firstPiece = m_frozen;
        continued.leftAbove = m_frozenLeft;
        m_continued = std::move(continued);
        if (withParagraph)
            freeze(drawn[target - 1].pieces.size());
    }
    m_continued->shape = shape;
    m_continued->lead = restart.lead;
    m_continued->leadNodes = restart.leadNodes;
    freeze(from);
    m_frozenEnd = lineOffset(restart.line);
    return change;
}

void MarkdownContent::freeze(size_t pieces) {
    for (size_t i = 0; i < pieces; ++i) {
        m_frozenLeft.spans -= m_blocks[size_t(m_frozen) + i]->used.spans;
        m_frozenLeft.cells -= m_blocks[size_t(m_frozen) + i]->used.cells;
    }
    m_frozen += int(pieces);
}

} // namespace orvanta::platform::markdown
