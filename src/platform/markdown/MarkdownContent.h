#pragma once
// Markdown text as a list of rendered blocks that follows the text as it changes: a document per top-level block,
// and for a long list, quote or table one per piece of it (renderPieces). Every update parses the whole text, so
// the blocks are always those of the text as it stands, however it came to be (streamed a character at a time,
// replaced by a shorter one). Only drawing is incremental: a piece whose fingerprint and budget match the piece
// drawn at its place before keeps its document and layout, and a code block at the end whose lines above its
// restart line are unchanged is styled and drawn again only from there. The pieces share one budget of styled spans
// and table cells (RenderBudget), each taking from what the pieces above it left.
#include "platform/markdown/MarkdownBlock.h"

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

  private:
    MarkdownStyle m_style;
    QString m_text;
    std::vector<std::shared_ptr<RenderedBlock>> m_blocks;
};

} // namespace orvanta::platform::markdown
