#pragma once
// One top-level Markdown block rendered into a text document of its own: its text with character formats, and
// the decorations a view paints around it (code backgrounds, quote bars, list markers, rules). A block's
// fingerprint covers everything that shapes its rendering, so two blocks with equal fingerprints render alike.
#include "platform/markdown/CmarkGfm.h"
#include "platform/markdown/MarkdownStyle.h"

#include <QList>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace orvanta::platform::markdown {

struct BlockDecorations {
    // Consecutive text blocks of the document, with the left edge of the element they belong to.
    struct Range {
        int firstBlock = 0;
        int lastBlock = 0;
        double left = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Marker {
        enum class Kind { bullet, ordered, task, doneTask };
        int block = 0;    // the text block the marker stands before
        double right = 0; // markers end here (the item's text starts a little further right)
        QString text;     // the bullet or the number
        Kind kind = Kind::bullet;
        friend bool operator==(const Marker&, const Marker&) = default;
    };
    QList<Range> codeBlocks;  // drawn on a rounded background
    QList<Range> quoteBars;   // a bar at `left` beside the blocks
    QList<Marker> markers;
    QList<int> rules;         // blocks drawn as a horizontal line
    friend bool operator==(const BlockDecorations&, const BlockDecorations&) = default;
};

struct RenderedBlock {
    quint64 fingerprint = 0;
    std::unique_ptr<QTextDocument> document;
    BlockDecorations decorations;
};

// A hash of the block's tree: node kinds, texts, link targets, heading levels, list shapes, fence languages,
// table alignments and task states.
quint64 fingerprintOf(cmark_node* block);

// Renders a top-level block (a child of the document node). Nesting deeper than a fixed limit is flattened.
std::shared_ptr<RenderedBlock> renderBlock(cmark_node* block, const MarkdownStyle& style, quint64 fingerprint);

// The most characters one text block holds: a longer run goes on in the next block of the same format (Qt lays
// out one huge paragraph in time that grows far faster than its length).
inline constexpr int maxBlockCharacters = 4000;

// Inserts `text` at the cursor, a line feed starting a new block, no block longer than maxBlockCharacters.
void insertBoundedText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format);

// The text of a fence's info string up to its first blank: absent when that is empty.
std::optional<QString> fenceLanguage(cmark_node* codeBlock);

} // namespace orvanta::platform::markdown
