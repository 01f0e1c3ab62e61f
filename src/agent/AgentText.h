#pragma once
// Texts as the agent's rules read them, and as its cards show them.
#include <QList>
#include <QString>
#include <Qt>

#include <limits>

namespace orvanta::agent::text {

// Number of pieces of s split at single blanks, empty pieces not counted.
qsizetype wordCount(const QString& s);

// A character that does not show itself as what it is: everything but letters, combining marks, numbers,
// punctuation, symbols and the plain blank; that is the controls (C0, DEL, C1), format characters (zero-width
// characters, bidi controls and isolates, the soft hyphen, tags, ...), unpaired surrogates, private-use and
// unassigned code points, line and paragraph separators and spaces other than the blank (which look like one but
// are not one to a shell); and, among the rest, the default-ignorable code points (variation selectors, fillers).
bool isHidden(char32_t c);

// What a card draws for such a character: caret notation for the C0 controls and DEL ("^C", "^[", "^I", "^?"),
// "<U+XXXX>" for every other one.
QString markFor(char32_t c);

// A stretch of a text as a card draws it: the text's own characters, or the mark of one hidden character.
struct ShownPart {
    QString text;
    bool isMark = false;
    bool operator==(const ShownPart&) const = default;
};

// Combining marks and emoji modifiers shown on the character they follow, at most: a longer run is folded.
constexpr int marksOnACharacter = 4;

// `s` as a card shows it with its runs of marks folded: a character followed by more than marksOnACharacter
// combining marks or emoji modifiers keeps them as one mark that names each run of one code point as it reads
// alone (a combining mark on a dotted circle), with its count when there is more than one: "a", then "◌́ ×5000".
QList<ShownPart> foldedMarks(QStringView s);
// The same for each plain part; marks stay as they are.
QList<ShownPart> foldedMarks(const QList<ShownPart>& parts);

// What a card lays out to draw `s` on one line shortened with an ellipsis at its end (Qt::ElideRight), start
// (Qt::ElideLeft) or middle: its marks folded as foldedMarks folds them, and, when that is longer than `kept`
// UTF-16 units for each end the mode shows, at most `kept` units of each such end, joined to the ellipsis and cut
// between characters (never inside a surrogate pair, nor between a character and its marks); every hidden
// character (a line feed too) as its mark, as a card's block shows it. Whatever the length of `s`, it reads about
// `kept` units of each end, plus the run of one mark that a cut falls in, to count it.
QList<ShownPart> shownEnds(QStringView s, Qt::TextElideMode mode, qsizetype kept);

// How a card shows a line feed.
enum class LineFeeds {
    breakLine, // it ends the line and draws nothing (a script's lines)
    enterMark, // it ends the line after an Enter mark "⏎" (keys typed into a terminal)
    mark,      // it is a hidden character like any other: the text stays on one line
};

// The lines a card shows `s` in, each as its parts in logical order.
QList<QList<ShownPart>> shownLines(QStringView s, LineFeeds lineFeeds);

// The lines a card shows a command in: as shownLines gives them, except that each run of blank lines (empty, or
// only blanks and tabs, which a shell skips; typed, only blanks) is one line holding one mark, "⏎" for one line
// and "⏎ ×N" for N, so that blank space cannot push a line that runs out of sight. A text of one line is shown as shownLines shows it.
QList<QList<ShownPart>> shownCommandLines(QStringView s, LineFeeds lineFeeds);

// Reads the lines a card shows of a text a piece at a time, from its start, so that a card can show the beginning
// of a long text without going through the rest of it. Read to its end it gives what shownCommandLines gives (with
// `joinBlankLines`), or shownLines (without).
class ShownLineReader {
  public:
    struct Piece {
        QList<ShownPart> parts;
        bool startsLine = true; // false: it goes on with the line of the piece before it
    };

    ShownLineReader(const QString& text, LineFeeds lineFeeds, bool joinBlankLines);
    // The lines a card shows a request in that names `subject` (its last occurrence in `message`): the request's
    // own line feeds end lines, the subject's are marks like its other hidden characters.
    ShownLineReader(const QString& message, QStringView subject);

    bool atEnd() const { return m_done; }
    // The rest of the current line, or about `maxLength` characters of it when it is longer: a piece never
    // ends between a character and the combining marks that follow it, nor inside a surrogate pair.
    Piece next(qsizetype maxLength = std::numeric_limits<qsizetype>::max());

  private:
    QStringView lineAt(qsizetype start) const;
    // Blank lines from `start` that join into one mark.
    qsizetype blankRunAt(qsizetype start) const;

    QString m_text;
    LineFeeds m_lineFeeds;
    bool m_join;
    // Line feeds in here are marks, not ends of lines: a request's subject.
    qsizetype m_markedFrom = 0;
    qsizetype m_markedTo = 0;
    qsizetype m_lineStart = 0; // where the current line starts
    qsizetype m_lineEnd = 0;   // and where it ends
    qsizetype m_at = 0;        // how far the current line has been read, within a line
    bool m_inLine = false;
    bool m_done = false;
};

// The text as plain text on one line: every line feed as "↵", every other hidden character as its mark.
QString visibleControls(const QString& s);

} // namespace orvanta::agent::text
