#pragma once
// A monospaced, read-only block of text the user must be able to read whole before answering: every character
// that would not show itself is drawn as a mark in a style no typed text has, a character followed by more than a
// few combining marks shows the rest as a mark with their count ("◌́ ×5000"), each line runs left to right in the
// order of its characters, it can be selected and copied, and past its line limit it scrolls instead of cutting
// the rest off. A block with a line limit reads its text only as far as it shows it (and some lines ahead), and
// further as it is scrolled: a text of any length costs what the lines in view cost.
#include "agent/AgentText.h"
#include "agent/ui/ReadOnlyTextView.h"

#include <optional>

namespace orvanta::agent::ui {

class CommandBlock : public ReadOnlyTextView {
    Q_OBJECT
  public:
    using Lines = QList<QList<text::ShownPart>>;
    // Lines read ahead of those in view, at least: the block scrolls on without waiting, and this many lines out
    // of view can be counted.
    static constexpr int linesAhead = 128;

    // `maxLines` visible lines at most (0: as many as the text has, all read at once).
    CommandBlock(text::ShownLineReader reader, const QFont& font, const QColor& color, int maxLines,
                 QWidget* parent = nullptr);
    CommandBlock(const QString& text, const QFont& font, const QColor& color, int maxLines,
                 text::LineFeeds lineFeeds = text::LineFeeds::breakLine, QWidget* parent = nullptr);
    CommandBlock(const Lines& lines, const QFont& font, const QColor& color, int maxLines, QWidget* parent = nullptr);

    // A text of outside words with no line limit of its own (a request, a question, a choice, a title): shown
    // whole, or, when longer than longText UTF-16 units, longTextLines lines at a time that scroll.
    static constexpr qsizetype longText = 1000;
    static constexpr int longTextLines = 8;
    static int linesShownOf(QStringView text) { return text.size() > longText ? longTextLines : 0; }
    // How a block shows such words: each line in the order of its characters (an address) or as its script runs
    // (words to read); selectable, or inside a button, which takes the clicks and the keyboard.
    struct Words {
        bool inOrder = false;
        bool inButton = false;
    };
    static CommandBlock* words(const QString& text, const QFont& font, const QColor& color, Words how,
                               QWidget* parent = nullptr);

    int maxLines() const { return m_maxLines; }
    // Whether the whole text is read into the view.
    bool isFullyRead() const { return !m_reader || m_reader->atEnd(); }
    // Whether all of the text shows at `width` within the line limit.
    bool showsAll(int width) const;
    // Lines the whole text wraps into at `width`, counted up to `cap`: reads on as far as that needs.
    int countLines(int width, int cap);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    // Copying a selection that runs to the end of what is read gives the rest of the text too.
    QMimeData* createMimeDataFromSelection() const override;

  private:
    // The lines given, then those the reader gives; a command's, or words shown as `words` says.
    CommandBlock(std::optional<text::ShownLineReader> reader, const Lines& lines, const QFont& font,
                 const QColor& color, int maxLines, const Words* words, QWidget* parent);
    // Reads the next piece; its characters as shown.
    qsizetype readPiece();
    // Reads up to linesAhead more pieces (fewer when they hold much text) into the view.
    void readMore();
    // The same, shown at the end of the view.
    void readFurther();
    void insertPieces(qsizetype from);
    void show();

    std::optional<text::ShownLineReader> m_reader;
    QList<text::ShownLineReader::Piece> m_pieces; // as shown, marks folded
    int m_maxLines;
    // Characters read ahead of the lines in view, at most.
    qsizetype m_readAhead;
    bool m_readOnPending = false;
};

} // namespace orvanta::agent::ui
