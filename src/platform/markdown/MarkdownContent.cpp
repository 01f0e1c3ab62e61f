#include "platform/markdown/MarkdownContent.h"

namespace orvanta::platform::markdown {

namespace {

// Offsets where the lines of `text` begin, as cmark counts lines (LF, CR LF or CR end one).
std::vector<qsizetype> lineStarts(QByteArrayView text) {
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\n' || text[i] == '\r')
            starts.push_back(i + 1);
    }
    return starts;
}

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

} // namespace

MarkdownContent::MarkdownContent(MarkdownStyle style) : m_style(std::move(style)) {}

MarkdownContent::Change MarkdownContent::setText(const QString& text) {
    const QByteArray utf8 = utf8Of(text);
    if (utf8 == m_source)
        return {};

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
    }

    const QByteArray tail = utf8.mid(m_frozenEnd);
    m_lastParsed = tail.size();
    const CmarkDocument document = parseMarkdown(tail);

    std::vector<std::shared_ptr<RenderedBlock>> blocks(m_blocks.begin(), m_blocks.begin() + m_frozen);
    std::vector<int> startLines;
    for (cmark_node* node = cmark_node_first_child(document.get()); node; node = cmark_node_next(node)) {
        const quint64 fingerprint = fingerprintOf(node);
        const size_t index = blocks.size();
        if (index < m_blocks.size() && m_blocks[index]->fingerprint == fingerprint)
            blocks.push_back(m_blocks[index]);
        else
            blocks.push_back(renderBlock(node, m_style, fingerprint));
        startLines.push_back(cmark_node_get_start_line(node));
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

    // A block is closed for good once its successor started on a line that has ended; the last line may still
    // grow.
    if (!m_mayHaveReferences && startLines.size() > 1) {
        const std::vector<qsizetype> starts = lineStarts(tail);
        const int lastLine = int(starts.size()); // 1-based number of the line that may still grow
        size_t closed = 0;
        while (closed + 1 < startLines.size() && startLines[closed + 1] < lastLine)
            ++closed;
        if (closed > 0) {
            m_frozen += int(closed);
            m_frozenEnd += starts[size_t(startLines[closed] - 1)];
        }
    }
    return change;
}

} // namespace orvanta::platform::markdown
