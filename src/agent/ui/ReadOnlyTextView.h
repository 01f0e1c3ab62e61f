#pragma once
// A read-only, selectable text on the chat's dark cards whose cost stays bounded whatever its lines: a line
// longer than about `segmentLength` characters goes on in blocks of its own, so an edit, a width change or a
// height query lays out at most that much of one line. In a monospaced font a block holds whole wrapped lines at
// the current width, so the blocks of one line read as one; when the width changes that, the view asks for its
// text again (segmentsChanged). A block also ends once it holds partsPerBlock pieces of text in formats of their
// own (marks among letters) or runs of one script and direction (see TextRuns), at the end of the wrapped line it
// is in: Qt lays out each such piece on its own, and a whole block at a time, so a line that turns from
// letters to marks, or from one script to another, at every character costs what the lines in view hold, not what
// the whole line does. Colour emoji are drawn from the glyph cache over stand-ins (see ColourGlyphs).
// Copying gives the text as it reads: the blocks of one line joined, the direction marks that keep lines in logical
// order left out, each emoji as itself.
#include <QHash>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace orvanta::agent::ui {

class ColourGlyphs;

class ReadOnlyTextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr int segmentLength = 4096;
    static constexpr int partsPerBlock = 64;

    ReadOnlyTextView(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    // The whole text as it reads (as a copy of all of it gives it).
    QString shownText() const;
    // Height of the text with the document's margins at a widget width of `width`, counted up to `cap`: a taller
    // text gives `cap`. Kept per width until the text changes.
    int contentHeight(int width, int cap) const;
    // Lines the text wraps into at a widget width of `width`, counted up to `cap` lines.
    int wrappedLineCount(int width, int cap = std::numeric_limits<int>::max()) const;

    // How a mark is drawn (a character that does not show itself, a control): in a colour and on a ground no
    // typed text has.
    static QTextCharFormat markFormat();
    // Forgets the heights kept per width; call it after changing the text. A text that only grew keeps those that
    // reached their cap: it can only be taller.
    void textEdited(bool onlyGrew = false);
    // Empties the text.
    void clearText();

    // Inserts `text` (no line breaks) at the cursor, going on in a new block past the segment length; in a view
    // that keeps lines in order, each such block runs between lineStart and lineEnd too.
    void insertSegmented(QTextCursor& cursor, QStringView text, const QTextCharFormat& format);
    // Each line is shown in the order of its characters: its blocks begin with lineStart and end with lineEnd.
    void setKeepsLinesInOrder(bool keeps) { m_inOrder = keeps; }
    bool keepsLinesInOrder() const { return m_inOrder; }
    // In a view that does not keep lines in order, the mark each block of the line being inserted opens with
    // (leftToRightMark or rightToLeftMark; 0 for none). The caller inserts it at the line's start.
    void setLineMark(char16_t mark) { m_lineMark = mark; }
    void setTextColor(const QColor& color);
    // Ends the line at the cursor.
    static void insertLineBreak(QTextCursor& cursor);
    // The colour emoji of a block's stand-ins, by their place in the block.
    static QHash<int, QString> emojiOf(const QTextBlock& block);
    // Characters in a block of a long line at the current width.
    int currentSegmentLength() const { return m_segment; }

    // Marks that keep a line in logical order (left-to-right override and its end): inserted around each line by
    // views that show outside text, never copied.
    static constexpr char16_t lineStart = 0x202D;
    static constexpr char16_t lineEnd = 0x202C;
    // Marks that give a line of words its direction (that of its first letter): each of its blocks opens with one,
    // so a block is not searched for its first letter at every layout. Never copied.
    static constexpr char16_t leftToRightMark = 0x200E;
    static constexpr char16_t rightToLeftMark = 0x200F;

  signals:
    // The blocks of long lines no longer hold whole wrapped lines at the new width: the text should be set again.
    void segmentsChanged();

  protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;
    // The text, then the colour emoji over their stand-ins (see ColourGlyphs).
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Measure {
        int lines = 0;
        double height = 0;
    };
    // Lays out blocks from the top at `width` until `capHeight` or `capLines` is passed.
    Measure measure(int width, double capHeight, int capLines) const;
    static QString readableText(const QTextCursor& selection);
    // Characters in a block of a long line at `viewportWidth`.
    int segmentFor(int viewportWidth) const;
    // Characters of `next` that still go on the wrapped line a block of `text` ends in, at the current width; 0
    // while the view has no width.
    qsizetype lineRoomAfter(QStringView text, QStringView next) const;

    struct Kept {
        int value = 0;
        bool capped = false;
    };
    mutable QHash<qint64, Kept> m_heights;
    int m_segment = segmentLength;
    // Width of a wrapped line (0 before the view has one).
    double m_lineWidth = 0;
    // Pieces inserted into the block numbered m_partsBlock.
    int m_partsBlock = -1;
    int m_parts = 0;
    // A block was ended at a wrapped line's end (with no width yet, where it filled): another width moves those
    // ends.
    bool m_cutAtLines = false;
    // A line goes on in a block of its own somewhere.
    bool m_continued = false;
    bool m_inOrder = false;
    char16_t m_lineMark = 0;
    bool m_hasEmoji = false;
    // The colour emoji of the font (looked up again when the font changes).
    const ColourGlyphs* m_glyphs = nullptr;
    QFont m_glyphsFont;
};

} // namespace orvanta::agent::ui
