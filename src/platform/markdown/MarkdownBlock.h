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

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvanta::platform::markdown {

struct BlockDecorations {
    // Consecutive text blocks of the document, with the left edge of the element they belong to.
    struct Range {
        int firstBlock = 0;
        int lastBlock = 0;
        double left = 0;
        // A quote's bar that goes on in the pieces above or below (a long quote's children): it fills the space
        // between them.
        bool joinsAbove = false;
        bool joinsBelow = false;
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
    // Rows of a long table after its first piece: its table's columns take the widths of the table above.
    bool alignsColumnsAbove = false;
    friend bool operator==(const BlockDecorations&, const BlockDecorations&) = default;
};

// How a top-level code block goes on changing at its end: the code above its restart line keeps its text and
// styling, so only that line and what follows are styled and drawn again (growCodeBlock), after `opener` when the
// restart line lies inside a token that spans lines.
struct CodeGrowth {
    std::optional<QString> language;
    QString code;              // as drawn
    qsizetype restartOffset = 0; // where the restart line starts in `code`
    int restartPosition = 0;   // and in the document
    QString opener;
};

// What the blocks of one text may still lay out of what costs Qt far more than plain text of its length: styled
// inline spans (emphasis, strong, strikethrough, links, images, inline code: each is a run that Qt shapes and lays
// out on its own) and table cells (each a frame of its own). Text keeps every character whatever the budget: past
// it, a span shows in the format around it (a link is then not clickable) and table rows as lines of text.
inline constexpr int maxStyledSpans = 2000;
inline constexpr int maxTableCells = 400;
struct RenderBudget {
    int spans = maxStyledSpans;
    int cells = maxTableCells;
    friend bool operator==(const RenderBudget&, const RenderBudget&) = default;
};

struct RenderedBlock {
    quint64 fingerprint = 0;
    std::unique_ptr<QTextDocument> document;
    BlockDecorations decorations;
    std::optional<CodeGrowth> growth; // top-level code blocks only
    RenderBudget budget;              // what it was given
    RenderBudget used;                // what it took of that
    bool limited = false;             // the budget left something plain
    // The room above it: absent for a top-level block's first piece (the room between blocks), else what stands
    // between the items, children or rows of a long block.
    std::optional<double> spacingAbove;

    // The block renders the same from `budget` as it did.
    bool rendersAlikeWith(const RenderBudget& other) const {
        return other == budget || (!limited && other.spans >= used.spans && other.cells >= used.cells);
    }
};

// An FNV-1a hash fed piece by piece.
class Fingerprint {
  public:
    void add(const void* data, size_t size);
    void add(int value) { add(&value, sizeof value); }
    // A text's bytes, then its length (a null text counts as length -1).
    void add(const char* text);
    quint64 value() const { return m_hash; }

  private:
    quint64 m_hash = 1469598103934665603ULL;
};

// A hash of the block's tree: node kinds, texts, link targets, heading levels, list shapes, fence languages,
// table alignments and task states.
quint64 fingerprintOf(cmark_node* block);

// A top-level list, quote or table of more than this many items (those of lists in its items too), children (a list
// among them by its items) or body rows is drawn in pieces, each a document of its own: one per item or child, for
// an item that holds a list one per child of it and per item of that list, for a quote's child that is a list one
// per item of it; a table's header and first rows in one, then one per row (past a thousand pieces, more in each).
// While it streams, only its last piece is drawn and laid out again.
inline constexpr int splitThreshold = 8;

// Returns a piece drawn before that renders as the block's piece number `piece` of `fingerprint` would within
// `budget`, or null.
using PieceKeeper =
    std::function<std::shared_ptr<RenderedBlock>(size_t piece, quint64 fingerprint, const RenderBudget& budget)>;

// Renders top-level block `node` within `budget`, which it takes from, in pieces when it is a long list, quote or
// table; pieces that `keep` has are used as they are. Nesting deeper than a fixed limit is flattened. A piece's fingerprint covers its part of the tree and
// everything of the block around it that its drawing reads (the list's shape, its place, its item's marker).
std::vector<std::shared_ptr<RenderedBlock>> renderPieces(cmark_node* node, const MarkdownStyle& style,
                                                         RenderBudget& budget, const PieceKeeper& keep);

// Whether a top-level code block drawn as `block` can take `code` (its whole text now, in `language`) by
// growCodeBlock: the code above its restart line is the same.
bool canGrowCodeBlock(const RenderedBlock& block, const QString& code, const std::optional<QString>& language);

// Gives a rendered top-level code block its new text `code` (without a final line feed): from its restart line on,
// styled and inserted in place; the lines above stay as they are. Returns the document position from which the
// document changed.
int growCodeBlock(RenderedBlock& block, const MarkdownStyle& style, const QString& code);

// The most characters one text block holds: a longer run goes on in the next block of the same format (Qt lays
// out one huge paragraph in time that grows far faster than its length).
inline constexpr int maxBlockCharacters = 4000;

// Inserts `text` at the cursor, a line feed starting a new block, no block longer than maxBlockCharacters.
void insertBoundedText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format);

// A code block's code: its literal without the final line feed.
QString codeOf(cmark_node* codeBlock);

// The text of a fence's info string up to its first blank: absent when that is empty.
std::optional<QString> fenceLanguage(cmark_node* codeBlock);

} // namespace orvanta::platform::markdown
