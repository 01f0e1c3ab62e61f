/*
 * Keeps a list of rendered blocks in step with a changing Markdown text. setText parses the whole
 * text, walks its top-level nodes and collects their pieces, taking over those of the previous
 * list that still fit at the same index. The change is then found by comparing pointers, so a
 * piece counts as kept only when it is the very same object. A code block growing at the end is
 * changed in place and reported by position instead.
 */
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
        // The copy is made at the first unpaired surrogate, so well-formed text needs none. One
        // unit replaces one unit, so `i` fits both strings.
        if (fixed.isNull())
            fixed = text;
        fixed[i] = QChar::ReplacementCharacter;
    }
    return fixed.isNull() ? text.toUtf8() : fixed.toUtf8();
}

} // namespace

MarkdownContent::MarkdownContent(MarkdownStyle style) : m_style(std::move(style)) {}

MarkdownContent::Change MarkdownContent::setText(const QString& text) {
    // A null and an empty QString compare equal, so nullness is compared on its own.
    if (text == m_text && text.isNull() == m_text.isNull())
        return {};
    m_text = text;
    const CmarkDocument document = parseMarkdown(utf8Of(text));

    std::vector<std::shared_ptr<RenderedBlock>> blocks;
    RenderBudget left;
    // A piece drawn before at the same place is kept when it would come out the same.
    const PieceKeeper keep = [&](size_t piece, quint64 fingerprint,
                                 const RenderBudget& budget) -> std::shared_ptr<RenderedBlock> {
        // `blocks` grows only after renderPieces returns, so its size stays the index of the
        // node's first piece: with 4 blocks collected, piece 2 is looked up at index 6.
        const size_t index = blocks.size() + piece;
        if (index < m_blocks.size() && m_blocks[index]->fingerprint == fingerprint &&
            m_blocks[index]->rendersAlikeWith(budget))
            return m_blocks[index];
        return nullptr;
    };
    std::optional<int> grownFrom;
    for (cmark_node* node = cmark_node_first_child(document.get()); node; node = cmark_node_next(node)) {
        // The last block, a code block that was the last before too with everything above it kept: drawn again
        // from its restart line.
        const size_t index = blocks.size();
        if (!cmark_node_next(node) && isType(node, CMARK_NODE_CODE_BLOCK) && index + 1 == m_blocks.size() &&
            std::equal(blocks.begin(), blocks.end(), m_blocks.begin())) {
            RenderedBlock& last = *m_blocks[index];
            const quint64 fingerprint = fingerprintOf(node);
            const QString code = codeOf(node);
            if (last.fingerprint != fingerprint && canGrowCodeBlock(last, code, fenceLanguage(node))) {
                grownFrom = growCodeBlock(last, m_style, code);
                last.fingerprint = fingerprint;
                blocks.push_back(m_blocks[index]);
                break;
            }
        }
        const std::vector<std::shared_ptr<RenderedBlock>> pieces = renderPieces(node, m_style, left, keep);
        blocks.insert(blocks.end(), pieces.begin(), pieces.end());
    }

    Change change;
    if (grownFrom) {
        // The grown block is the same object in both lists, so the pointer comparison below would
        // report no change.
        change.first = int(blocks.size()) - 1;
        change.grownFrom = grownFrom;
        m_blocks = std::move(blocks);
        return change;
    }
    const size_t common = std::min(blocks.size(), m_blocks.size());
    size_t first = 0;
    while (first < common && blocks[first] == m_blocks[first])
        ++first;
    // Only the common front is kept: if 5 blocks become 6 and just the first 3 are the same, first
    // is 3, removed 2 and added 3.
    change.first = int(first);
    change.removed = int(m_blocks.size() - first);
    change.added = int(blocks.size() - first);
    change.replaced.assign(m_blocks.begin() + qsizetype(first), m_blocks.end());
    m_blocks = std::move(blocks);
    return change;
}

} // namespace orvanta::platform::markdown
