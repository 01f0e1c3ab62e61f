#pragma once
// Markdown text as a list of rendered blocks that follows the text as it changes: a document per top-level block,
// and for a long list, quote or table one per piece of it (renderPieces). Each update parses only the text from the
// first piece that can still change: every earlier top-level block was closed by complete lines that started its
// successor, and in a long block every earlier item, child or row by complete lines that started the next one, so
// text added later cannot touch them (a long block goes on from its next piece: its rest is parsed after a lead that
// opens it again, and what the earlier pieces were drawn with is checked against the whole block). Only the pieces
// whose fingerprint changed are rendered; the others keep their documents and layout. Text added inside a fenced
// code block that is still open at the end is not parsed at all: only the block's last lines are styled and drawn
// again. The blocks equal those of rendering the final text at once. Reference-style link definitions can reach
// back into earlier blocks: once the text may hold one, every update parses the whole text. The pieces share one
// budget of styled spans and table cells (RenderBudget), each taking from what the pieces above it left.
#include "platform/markdown/MarkdownBlock.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orvanta::platform::markdown {

class MarkdownContent {
  public:
    explicit MarkdownContent(MarkdownStyle style);

    // Blocks [first, first + added) replaced blocks [first, first + removed).
    struct Change {
        int first = 0;
        int removed = 0;
        int added = 0;
        // The blocks that were replaced, kept alive for the caller to compare with.
        std::vector<std::shared_ptr<RenderedBlock>> replaced;
        // Block `first` kept its document, which changed in place from this position on.
        std::optional<int> grownFrom;
        bool isEmpty() const { return removed == 0 && added == 0 && !grownFrom; }
    };
    Change setText(const QString& text);

    const std::vector<std::shared_ptr<RenderedBlock>>& blocks() const { return m_blocks; }
    const MarkdownStyle& style() const { return m_style; }
    // What the last update parsed, in bytes of UTF-8 (tests and benchmarks).
    qsizetype lastParsedBytes() const { return m_lastParsed; }
    int frozenBlockCount() const { return m_frozen; }

  private:
    // The last block while it is a fenced code block at the left edge whose closing fence has not come.
    struct OpenFence {
        char fence = '`';
        int fenceLength = 3;
        QByteArray info;
        std::vector<qsizetype> lines; // where its lines start in m_source; the first is where its code starts
        Fingerprint hash;             // over its code up to `hashedTo`
        qsizetype hashedTo = 0;
    };
    // The first block not frozen is a long one whose first items, children or rows are: the tail goes on from its
    // next one. `lead` goes before the tail (a table's header and delimiter rows).
    struct Continued {
        BlockContinuation shape;
        QByteArray lead;
        int leadNodes = 0;        // the top-level nodes the lead parses into before the block's rest
        qsizetype blockStart = 0; // where the block starts in m_source
        int firstPiece = 0;       // its first piece
        RenderBudget leftAbove;   // what the blocks above it left of the budget
    };
    std::optional<Change> growOpenFence(qsizetype oldSize); // m_source grew from oldSize
    void findOpenFence(cmark_node* last, qsizetype tailStart, const std::vector<qsizetype>& tailLines);
    void unfreeze();
    void freeze(size_t pieces); // the next `pieces` after the frozen ones

    MarkdownStyle m_style;
    QString m_text;      // the last text, in a buffer of its own
    QByteArray m_source; // as UTF-8
    std::vector<std::shared_ptr<RenderedBlock>> m_blocks;
    int m_frozen = 0;
    qsizetype m_frozenEnd = 0; // bytes of m_source the frozen blocks stand in
    RenderBudget m_frozenLeft;  // what the frozen blocks left of the budget
    bool m_mayHaveReferences = false;
    qsizetype m_scanned = 0; // bytes of m_source searched for reference definitions
    qsizetype m_lastParsed = 0;
    std::optional<OpenFence> m_openFence;
    std::optional<Continued> m_continued;
};

} // namespace orvanta::platform::markdown
