/*
 * Turns a Markdown summary into a column of widgets. The text is cut at its top-level code blocks:
 * the Markdown between them goes to MarkdownView, and each block goes to the caller's
 * CodeBlockMaker, which decides how it is framed. makeCodeView() is the inner part of such a
 * frame: it highlights the code, lays it out unwrapped and puts it in a horizontal scroller whose
 * height depends on its width.
 */
#include "analysis/ui/AnalysisSummaryView.h"

#include "platform/Fonts.h"
#include "platform/SystemColors.h"
#include "platform/markdown/CmarkGfm.h"
#include "platform/markdown/MarkdownBlock.h"
#include "platform/markdown/MarkdownCodeHighlighter.h"
#include "platform/markdown/MarkdownView.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace orvanta::analysis::ui {

using platform::white;

namespace {

// The base for prose and code alike: code is set at 0.85 of it, 10.625 pixels, and the gap after a
// block is 0.8 of it.
constexpr double bodyPixels = 12.5;

// One code block's text, unwrapped: as wide as its longest line, as tall as its lines.
class CodeText : public QWidget {
  public:
    CodeText(const platform::StyledText& text, QWidget* parent) : QWidget(parent) {
        m_document.setDocumentMargin(0);
        m_document.setUndoRedoEnabled(false);
        const QFont font = platform::monospacedFont(bodyPixels * 0.85);
        m_document.setDefaultFont(font);
        QTextOption option = m_document.defaultTextOption();
        option.setWrapMode(QTextOption::NoWrap);
        m_document.setDefaultTextOption(option);
        QTextCursor cursor(&m_document);
        // Set while the document is still empty, since QTextCursor carries the current block's
        // format on to the blocks it begins. The distance is 10.625 * 0.25, about 2.7 pixels.
        QTextBlockFormat block;
        // A quarter of the font's size between lines.
        block.setLineHeight(bodyPixels * 0.85 * 0.25, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);
        QTextCharFormat base;
        base.setForeground(white(0.95));
        for (const platform::StyledRun& run : text) {
            // Runs without a colour of their own keep the near-white base.
            QTextCharFormat format = base;
            if (run.colour)
                format.setForeground(*run.colour);
            platform::markdown::insertBoundedText(cursor, run.text, format);
        }
        m_document.adjustSize();
        // toSize() rounds to the nearest pixel and may round down, so one more is added: a width
        // of 120.4 becomes 120, then 121, and nothing is cut off.
        setFixedSize(QSizeF(m_document.idealWidth(), m_document.size().height()).toSize() + QSize(1, 1));
    }
    QString text() const { return m_document.toPlainText(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_document.drawContents(&painter);
    }

  private:
    QTextDocument m_document;
};

// The code in a horizontal scroller with room around it; as tall as the code, plus the bar when it is wider
// than the room.
class CodeScroller : public QScrollArea {
  public:
    static constexpr int margin = 16;

    CodeScroller(QWidget* text, QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setViewportMargins(margin, margin, margin, margin);
        setWidget(text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The height depends on whether the bar is needed, so the layout has to ask
        // heightForWidth().
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // For a width of 400 the room is 400 - 32 = 368: code 368 wide fits without a bar, 369 adds
    // the bar's height. Code 60 tall then takes 92 plus the bar.
    int heightForWidth(int width) const override {
        const bool bar = widget()->width() > width - 2 * margin;
        return widget()->height() + 2 * margin + (bar ? horizontalScrollBar()->sizeHint().height() : 0);
    }
    QSize sizeHint() const override { return {widget()->width() + 2 * margin, heightForWidth(width())}; }
    // Narrower than the code on purpose: a long line scrolls and does not force the panel wider.
    QSize minimumSizeHint() const override { return {2 * margin, heightForWidth(width())}; }

  protected:
    // The size hints use the current width, so a new width can outdate them. Asking only when the
    // height differs keeps this from repeating once the layout has given the wanted height.
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        const int wanted = heightForWidth(width());
        if (height() != wanted)
            updateGeometry();
    }
};

// Where the code blocks stand among the top-level blocks of `markdown`.
struct Piece {
    QString markdown;                  // Markdown between code blocks
    bool isCode = false;
    QString code;                      // the block's content without its last line feed
    std::optional<QString> language;
};

// Walks only the document's direct children, so a code block inside a list or quote stays within
// its Markdown piece.
QList<Piece> splitAtCodeBlocks(const QString& markdown) {
    QList<Piece> pieces;
    const QByteArray utf8 = markdown.toUtf8();
    const platform::markdown::CmarkDocument document = platform::markdown::parseMarkdown(utf8);
    const QList<QByteArray> lines = utf8.split('\n');
    int nextLine = 1; // first source line not yet given to a piece
    // Takes the lines from nextLine up to, not including, `before`; cmark counts lines from 1, the
    // list from 0. Blank stretches give no piece, so they add no empty view or gap. The caller
    // moves nextLine on.
    const auto takeMarkdown = [&](int before) {
        QByteArrayList chunk;
        for (int line = nextLine; line < before && line <= lines.size(); ++line)
            chunk.append(lines.at(line - 1));
        const QString text = QString::fromUtf8(chunk.join('\n'));
        if (!text.trimmed().isEmpty())
            pieces.append(Piece{text, false, {}, std::nullopt});
    };
    for (cmark_node* node = cmark_node_first_child(document.get()); node; node = cmark_node_next(node)) {
        if (cmark_node_get_type(node) != CMARK_NODE_CODE_BLOCK)
            continue;
        takeMarkdown(cmark_node_get_start_line(node));
        QString code = QString::fromUtf8(platform::markdown::literalOf(node));
        // One line feed goes, so blank lines at the end of the block remain.
        if (code.endsWith(u'\n'))
            code.chop(1);
        pieces.append(Piece{QString(), true, code, platform::markdown::fenceLanguage(node)});
        nextLine = cmark_node_get_end_line(node) + 1;
    }
    // One past the last line, so that the text after the last block is taken whole.
    takeMarkdown(int(lines.size()) + 1);
    return pieces;
}

} // namespace

QWidget* makeSummaryView(const QString& markdown, const CodeBlockMaker& makeCodeBlock, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const platform::markdown::MarkdownStyle style =
        platform::markdown::highlightedMarkdownStyle(bodyPixels, 4, white(0.95));
    // 0.8 * 12.5 = 10 pixels after a code block; prose is followed by the style's paragraph
    // spacing. The layout's own spacing is 0 and the last piece gets no gap.
    const double blockGap = 0.8 * bodyPixels;
    const QList<Piece> pieces = splitAtCodeBlocks(markdown);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces.at(i);
        if (piece.isCode) {
            layout->addWidget(makeCodeBlock(piece.language, piece.code, column));
            if (i + 1 < pieces.size())
                layout->addSpacing(int(blockGap));
            continue;
        }
        auto* view = new platform::markdown::MarkdownView(style, column);
        view->setMarkdown(piece.markdown);
        layout->addWidget(view);
        if (i + 1 < pieces.size())
            layout->addSpacing(int(style.paragraphSpacing));
    }
    return column;
}

QWidget* makeCodeView(const std::optional<QString>& language, const QString& code, QWidget* parent) {
    // The text widget starts without a parent because setWidget() in the scroller takes it over.
    return new CodeScroller(
        new CodeText(platform::markdown::MarkdownCodeHighlighter().highlightCode(code, language), nullptr), parent);
}

} // namespace orvanta::analysis::ui
