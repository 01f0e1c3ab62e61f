/*
 * Turns text into the documents that a TextDocumentStack shows. MarkdownView passes its text to a
 * MarkdownContent and hands on only the change that comes back: a position inside one document, or
 * a run of items to swap. PlainTextView owns a single document and builds it anew whenever its
 * text or alignment changes.
 */
#include "platform/markdown/MarkdownView.h"

#include "platform/Fonts.h"
#include "platform/TextRuns.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace orvanta::platform::markdown {

MarkdownStyle MarkdownStyle::standard(double pixelSize) {
    MarkdownStyle style;
    style.font = systemFont(pixelSize);
    style.fontPixels = pixelSize;
    // Code never goes below 9: a size of 13 gives 12, while 9.5 gives 9 instead of 8.5.
    style.codeFont = monospacedFont(std::max(9.0, pixelSize - 1));
    return style;
}

// The base is built first and reads `style` while it is still whole; only then is it moved into
// the content.
MarkdownView::MarkdownView(MarkdownStyle style, QWidget* parent)
    : TextDocumentStack(style, parent), m_content(std::move(style)) {}

void MarkdownView::setMarkdown(const QString& text) {
    const MarkdownContent::Change change = m_content.setText(text);
    if (change.isEmpty())
        return;
    if (change.grownFrom) {
        itemChanged(change.first, *change.grownFrom);
        return;
    }
    std::vector<Item> added;
    added.reserve(size_t(change.added));
    const auto& blocks = m_content.blocks();
    for (int i = change.first; i < change.first + change.added; ++i)
        added.push_back(
            {blocks[size_t(i)]->document.get(), &blocks[size_t(i)]->decorations, blocks[size_t(i)]->spacingAbove});
    // These are raw pointers: `change` holds the old blocks, and so their documents, until this
    // function returns.
    std::vector<const QTextDocument*> replaced;
    for (const auto& block : change.replaced)
        replaced.push_back(block->document.get());
    replaceItems(change.first, change.removed, added, replaced);
}

PlainTextView::PlainTextView(const QFont& font, const QColor& color, double lineSpacing, QWidget* parent)
    : TextDocumentStack(
          [&] {
              MarkdownStyle style;
              style.font = font;
              style.textColor = color;
              style.lineSpacing = lineSpacing;
              return style;
          }(),
          parent),
      m_lineSpacing(lineSpacing) {
    rebuild();
}

PlainTextView::~PlainTextView() = default;

void PlainTextView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
}

void PlainTextView::setAlignment(Qt::Alignment alignment) {
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    rebuild();
}

void PlainTextView::rebuild() {
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(style().font);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(m_alignment);
    document->setDefaultTextOption(option);
    QTextCursor cursor(document.get());
    QTextBlockFormat block;
    block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    block.setAlignment(m_alignment);
    // Set before the text goes in, so that the blocks split off from this first one take over its
    // line spacing and alignment.
    cursor.setBlockFormat(block);
    // Every line break of the text starts a paragraph of the same format.
    insertBoundedText(cursor, m_text, QTextCharFormat());
    platform::wrapLongStretchesAnywhere(*document);
    const int previous = itemCount();
    std::vector<Item> items{{document.get(), nullptr, std::nullopt}};
    // m_document still owns the previous document during this call; assigning the new one first
    // would destroy the old one before the stack was told to replace it.
    replaceItems(0, previous, items);
    m_document = std::move(document);
}

} // namespace orvanta::platform::markdown
