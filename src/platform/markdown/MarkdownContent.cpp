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

std::optional<MarkdownContent::Change> MarkdownContent::growOpenFence(const QByteArray& utf8) {
    if (!m_openFence || utf8.size() <= m_source.size() || !utf8.startsWith(m_source))
        return std::nullopt;
    const qsizetype oldSize = m_source.size();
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

    m_source = utf8;
    m_scanned = utf8.size(); // a definition inside code defines nothing
    m_lastParsed = 0;
    Change change;
    change.first = int(index);
    change.grownFrom = from;
    return change;
}

MarkdownContent::Change MarkdownContent::setText(const QString& text) {
    const QByteArray utf8 = utf8Of(text);
    if (utf8 == m_source)
        return {};
    if (std::optional<Change> grown = growOpenFence(utf8))
        return *grown;

    // A definition "[label]: target" is the only thing that reaches back; search only what is new.
    if (!utf8.startsWith(m_source)) {
        m_mayHaveReferences = false;
        m_scanned = 0;
    }
    if (!m_mayHaveReferences) {
        const qsizetype from = std::max<qsizetype>(0, m_scanned - 1);
        m_mayHaveReferences = utf8.indexOf("]:", from) >= 0;
        m_scanned = utf8.size();
    }
    if (m_mayHaveReferences || !utf8.startsWith(QByteArrayView(m_source).first(m_frozenEnd))) {
        m_frozen = 0;
        m_frozenEnd = 0;
        m_frozenLeft = RenderBudget{};
    }

    const qsizetype tailStart = m_frozenEnd;
    const QByteArray tail = utf8.mid(tailStart);
    m_lastParsed = tail.size();
    const CmarkDocument document = parseMarkdown(tail);

    std::vector<std::shared_ptr<RenderedBlock>> blocks(m_blocks.begin(), m_blocks.begin() + m_frozen);
    std::vector<int> startLines;
    cmark_node* last = nullptr;
    // Each block gets what the blocks above it left of the budget.
    RenderBudget left = m_frozenLeft;
    for (cmark_node* node = cmark_node_first_child(document.get()); node; node = cmark_node_next(node)) {
        last = node;
        const quint64 fingerprint = fingerprintOf(node);
        const size_t index = blocks.size();
        if (index < m_blocks.size() && m_blocks[index]->fingerprint == fingerprint &&
            m_blocks[index]->rendersAlikeWith(left))
            blocks.push_back(m_blocks[index]);
        else
            blocks.push_back(renderBlock(node, m_style, fingerprint, left));
        left.spans -= blocks.back()->used.spans;
        left.cells -= blocks.back()->used.cells;
        startLines.push_back(cmark_node_get_start_line(node));
        // A table made from the end of a paragraph keeps the paragraph's first line, and the paragraph left above
        // it is new and has none (0): the paragraph starts there, and where the table starts is not known (-1).
        if (isType(node, CMARK_NODE_TABLE) && startLines.size() > 1 && startLines[startLines.size() - 2] == 0) {
            startLines[startLines.size() - 2] = startLines.back();
            startLines.back() = -1;
        }
    }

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
    m_source = utf8;
    const std::vector<qsizetype> starts = lineStarts(tail);
    findOpenFence(last, tailStart, starts);

    // A block is closed for good once its successor started on a line that has ended and the line after that
    // has ended too: until then the successor's first line may still go back to the block (a table's header line
    // belongs to the paragraph above until the delimiter row under it turns out valid). The last line may still
    // grow.
    if (!m_mayHaveReferences && startLines.size() > 1) {
        const int lastLine = int(starts.size()); // 1-based number of the line that may still grow
        size_t closed = 0;
        for (size_t next = 1; next < startLines.size() && startLines[next] + 1 < lastLine; ++next) {
            if (startLines[next] > startLines[closed])
                closed = next;
        }
        if (closed > 0) {
            for (size_t i = 0; i < closed; ++i) {
                m_frozenLeft.spans -= m_blocks[size_t(m_frozen) + i]->used.spans;
                m_frozenLeft.cells -= m_blocks[size_t(m_frozen) + i]->used.cells;
            }
            m_frozen += int(closed);
            m_frozenEnd += starts[size_t(startLines[closed] - 1)];
        }
    }
    return change;
}

} // namespace orvanta::platform::markdown
