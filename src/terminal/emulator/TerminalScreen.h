// The terminal's screen model: libvterm parses the program's output and tracks the VT state; this
// class keeps the lines (screen, alternate screen, scrollback), their cells and per-line fields,
// and hands OSC 7 / OSC 8 / OSC 133, titles and resets to the layers above.
#pragma once

#include "terminal/emulator/InternTable.h"
#include "terminal/emulator/OutputFeeder.h"
#include "terminal/emulator/ScrollbackRing.h"
#include "terminal/emulator/TerminalLine.h"

#include <vterm_keycodes.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QObject>
#include <QPoint>
#include <QString>

#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct VTerm;
struct VTermState;

namespace orvanta::terminal::emulator {

class TerminalScreen : public QObject, private OutputFeeder::Sink {
    Q_OBJECT

  public:
    // Which list of lines to read: the one on screen now, or the normal one (the shell's,
    // readable while a full-screen program uses the alternate screen).
    enum class Buffer { active, normal };
    enum class MouseMode { off, click, drag, move }; // xterm modes 1000, 1002, 1003
    enum class CursorShape { block, underline, bar };
    enum class ResetKind { fullReset, columnMode, initialState };
    // Who input to the program comes from: the user's keys and text, the terminal's answers to the program's
    // queries, or the terminal's focus and mouse reports (which no query asked for).
    enum class InputKind { typed, reply, report };

    // A double-width line on a one-column screen would leave libvterm's cursor at column -1.
    static constexpr int minColumns = 2;
    // What one read (one feed()) may ask of the screen beyond its own text. REP, DECALN, erases, resets, scrolls
    // of more than a line and moves of part of the width touch cells in proportion to their counts and to the
    // screen's size, not to the bytes that ask for them: a few bytes can ask for a whole screen. A read's REPs print
    // at most repeatedCharactersPerRead characters (as many as the largest read of plain text does), its other such
    // edits write at most bulkCellsPerRead cells (1,600 screens of 50 x 200, far beyond what programs draw in
    // one read); what a read asks for past that is left undone, so that no read holds the main thread for long.
    static constexpr qint64 repeatedCharactersPerRead = 256 * 1024;
    static constexpr qint64 bulkCellsPerRead = 16 * 1024 * 1024;

    explicit TerminalScreen(int rows = 24, int columns = 80, QObject* parent = nullptr);
    ~TerminalScreen() override;

    // Program output. Parsed at once; contentChanged() follows when anything changed.
    void feed(QByteArrayView bytes);
    // Cells (and repeated characters) that reads asked for past what a read may write, left undone: where reads
    // ended then decides what the screen shows.
    qint64 cellWritesLeftUndone() const { return m_cellWritesLeftUndone; }

    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    void resize(int rows, int columns);

    int scrollbackCapacity() const { return m_scrollback.capacity(); }
    // Clamped to 500..100,000 lines; the newest lines are kept.
    void setScrollbackCapacity(int lines);

    bool isAlternateScreenActive() const { return m_alternateActive; }
    // Buffer rows: 0 is the oldest scrollback line; the screen's rows follow the scrollback.
    int lineCount(Buffer buffer = Buffer::active) const;
    int scrollBase(Buffer buffer = Buffer::active) const; // index of the screen's first row
    const TerminalLine* line(int bufferRow, Buffer buffer = Buffer::active) const;
    // A scrollback line of the normal buffer in lower case, a byte per stored cell, when all its cells are plain
    // ASCII (see ScrollbackRing::asciiLowerText); none for other lines and for the screen's rows.
    const std::string* asciiLowerText(int bufferRow, Buffer buffer = Buffer::active) const;
    const LineFields* lineFields(int bufferRow, Buffer buffer = Buffer::active) const;
    // Writes a line's fields (they repaint the line); false when the row does not exist.
    bool setLineFields(int bufferRow, const LineFields& fields, Buffer buffer = Buffer::active);
    // Lines that fell off the top of the normal buffer's scrollback since creation; adding it to
    // a buffer row gives a position that stays put while old lines are dropped.
    qint64 droppedLineCount() const { return m_droppedLines; }
    // Lines that scrolled up out of the full screen on the active buffer, a running count.
    qint64 scrolledLineCount() const { return m_scrolledLines; }

    QPoint cursorPosition() const { return m_cursor; } // x = column, y = screen row
    // libvterm's own idea of the cursor, which the screen keeps on the screen too (for checks).
    QPoint engineCursorPosition() const;
    int cursorBufferRow() const { return scrollBase() + m_cursor.y(); }
    bool isCursorVisible() const { return m_cursorVisible; }
    bool cursorBlinks() const { return m_cursorBlink; }
    CursorShape cursorShape() const { return m_cursorShape; }
    MouseMode mouseMode() const { return m_mouseMode; }
    bool isReverseVideo() const { return m_reverseVideo; }
    QString title() const { return m_title; }

    // The characters of one cell (base and combining marks); empty for a blank or a wide tail.
    QString cellCharacters(const Cell& cell) const;
    void appendCellCharacters(QString& out, const Cell& cell) const;
    // URL of an OSC 8 link id; empty for 0 or an unknown id.
    QString hyperlink(uint16_t id) const;
    // Entries of the tables of links and of combining sequences (ids of entries no cell holds any
    // more are reclaimed when a table fills).
    size_t hyperlinkCount() const { return m_links.size(); }
    // Characters libvterm joins to the glyph before them (combining marks and other zero-width
    // characters as Unicode 5.0 had them).
    static bool joinsPreviousGlyph(char32_t c);
    size_t combinedSequenceCount() const { return m_combined.size(); }

    // One character per cell over the full width: blanks and the placeholder after a wide
    // character are spaces, so an index in the text is a column.
    QString cellText(int bufferRow, Buffer buffer = Buffer::active) const;
    // A line's text with trailing blanks trimmed, wide placeholders skipped.
    QString lineText(int bufferRow, Buffer buffer = Buffer::active) const;
    QString screenText(Buffer buffer = Buffer::active) const; // the screen's rows
    QString bufferText(Buffer buffer = Buffer::active) const; // scrollback and screen
    // Text from (startRow, startColumn) to (endRow, endColumn) inclusive, in buffer rows of the
    // active buffer; wrapped lines are joined, others end with a line feed.
    QString textRange(int startRow, int startColumn, int endRow, int endColumn) const;

    // Input to the program, encoded the way the terminal's modes ask (cursor keys, keypad,
    // bracketed paste, mouse protocol, focus reports). Emitted through sendToProcess(): keys and text as
    // typed, focus and mouse as reports.
    void sendKey(VTermKey key, VTermModifier modifiers);
    void sendCharacter(char32_t character, VTermModifier modifiers);
    void sendBytes(QByteArrayView bytes);
    // Pasted text: every C0 control but tab and the line breaks, DEL and the C1 controls are removed, so
    // nothing in it acts as a key or ends a bracketed paste early; line feeds become carriage returns; framed
    // by the paste brackets when the program asked for them. Emitted through pasteToProcess().
    void paste(const QString& text);
    // The two halves of paste(), for a long text whose bytes are made on another thread: the brackets as the
    // program's modes ask now (both empty without bracketed paste), and the text's bytes in one pass over it,
    // on any thread; none once they would pass `limit` bytes.
    struct PasteBrackets {
        QByteArray opening;
        QByteArray closing;
    };
    PasteBrackets pasteBrackets();
    static std::optional<QByteArray> pastedBytes(QStringView text, qsizetype limit);
    // The program asked for bracketed paste (mode 2004).
    bool isBracketedPasteEnabled() const;
    void sendFocus(bool focused);
    // button 1..3 (left, middle, right), 4/5 wheel up/down; cell in screen coordinates.
    void sendMouseButton(int button, bool pressed, VTermModifier modifiers, QPoint cell);
    void sendMouseMove(QPoint cell, VTermModifier modifiers);

    // Screen and scrollback emptied, modes, cursor, fields and links reset; bracketed paste stays as the
    // program set it (the shell at its prompt asked for it and will not ask again before the next one).
    void resetToInitialState();

    // The colours programs get when they ask (OSC 10, 11 and 12 with "?"), to tell a dark
    // background from a light one.
    void setReportedColors(QRgb foreground, QRgb background, QRgb cursor);

  signals:
    void sendToProcess(const QByteArray& bytes, orvanta::terminal::emulator::TerminalScreen::InputKind kind);
    // A paste: its opening bracket, its text and its closing bracket (no brackets when the program did not
    // ask for them).
    void pasteToProcess(const QByteArray& opening, const QByteArray& body, const QByteArray& closing);
    void contentChanged();
    void titleChanged(const QString& title);
    void bell();
    // OSC 7 with a file:// URL of this machine (or a plain absolute path) naming an existing folder.
    void workingDirectoryReported(const QString& path);
    // OSC 133, reported while parsing: the text after "133;" and the cursor's buffer row.
    void shellIntegrationMark(const QByteArray& payload, int bufferRow);
    // Rows of the active buffer were erased over their whole width, reported while parsing: buffer rows from
    // `firstBufferRow` up to (not including) `endBufferRow`.
    void rowsErased(int firstBufferRow, int endBufferRow);
    void terminalReset(orvanta::terminal::emulator::TerminalScreen::ResetKind kind);
    void alternateScreenChanged(bool active);
    void mouseModeChanged(orvanta::terminal::emulator::TerminalScreen::MouseMode mode);
    void cursorStyleChanged();
    // Ids of links or combining sequences that no cell held were reclaimed and may be given to
    // new ones: anything that kept cells aside (painted rows, caches) must not trust their ids.
    void cellTablesReclaimed();

  private:
    friend struct VtermCallbacks;

    struct Pen {
        uint32_t fg = CellColor::defaultColor;
        uint32_t bg = CellColor::defaultColor;
        uint16_t attrs = 0;
    };

    void vtWrite(const char* bytes, size_t length, bool continuesText) override;
    // Combining marks at the start of `bytes` that libvterm would put alone on the next line because
    // the glyph they belong to waits in the last column: joined to that glyph here. Returns the bytes
    // taken.
    size_t joinMarksToLastGlyph(const char* bytes, size_t length);
    void vtEvent(OutputFeeder::Event event, int argument) override;
    // REP: the character printed right before, `count` more times.
    void repeatLastCharacter(int count);
    // DECALN: the screen filled with E.
    void fillWithAlignmentPattern();
    // Takes `cells` from what the read being fed may still write (nothing is counted outside a read); false, and
    // counted as left undone, when they do not fit.
    bool spendCells(qint64 cells);
    void leaveUndone(qint64 cells);
    // RIS, carried out by libvterm and completed here.
    void fullReset();
    void completeFullReset();
    // Mode 47: the alternate screen without saving the cursor or clearing.
    void switchAlternateScreenKeepingContent(bool on);
    // Moves libvterm's cursor back onto the screen when it is off it (a saved cursor restored
    // after the screen shrank), and ours to libvterm's when it moved without telling.
    void keepCursorOnScreen();
    // Sets the margins back to the whole screen when a resize left the top or left one off it (libvterm keeps
    // it there and then scrolls regions of negative size), as xterm does on every resize; the cursor stays.
    void clearMarginsOffTheScreen();
    // Sweeps the link and combining tables when enough changed since the last sweep (or `force`).
    void reclaimTableEntries(bool force);

    std::vector<TerminalLine>& activeRows() { return m_alternateActive ? m_alternateRows : m_rowsOfScreen; }
    const std::vector<TerminalLine>& activeRows() const { return m_alternateActive ? m_alternateRows : m_rowsOfScreen; }
    TerminalLine* mutableLine(int bufferRow, Buffer buffer);
    Cell blankCell() const;
    void fillBlank(TerminalLine& line, int columns) const;
    void pushToScrollback(TerminalLine&& line, TerminalLine& reuse);
    void markChanged();
    void flushOutput(InputKind kind = InputKind::reply);
    char32_t storeCharacters(const uint32_t* chars);
    uint16_t storeLink(QByteArrayView params, QByteArrayView uri);
    void handleOsc(QByteArrayView command);
    void reportWorkingDirectory(QByteArrayView value);
    void resizeBuffers(int rows, int columns, int* deltaRow);
    void clearLinkState();
    // A cell as text: blanks as spaces; the placeholder after a wide character as a space too, or
    // left out.
    void appendCellText(QString& out, const Cell& cell, bool placeholders) const;
    QString linesText(int first, int count, Buffer buffer) const; // joined by line feeds

    // libvterm state callbacks
    int onPutGlyph(const uint32_t* chars, int width, bool protectedCell, int row, int col);
    int onMoveCursor(int row, int col, bool visible);
    int onScrollRect(int startRow, int endRow, int startCol, int endCol, int downward, int rightward);
    int onMoveRect(int destRow, int destEndRow, int destCol, int destEndCol, int srcRow, int srcCol);
    int onErase(int startRow, int endRow, int startCol, int endCol, bool selective);
    void scrollLines(int startRow, int endRow, int downward);

    VTerm* m_vt = nullptr;
    VTermState* m_state = nullptr;
    OutputFeeder m_feeder;
    int m_rows;
    int m_columns;

    std::vector<TerminalLine> m_rowsOfScreen;
    std::vector<TerminalLine> m_alternateRows;
    ScrollbackRing m_scrollback;
    TerminalLine m_spare; // storage handed back by the scrollback for the next new row
    bool m_alternateActive = false;
    qint64 m_droppedLines = 0;
    qint64 m_scrolledLines = 0;

    Pen m_pen;
    uint16_t m_currentLink = 0;
    // Link keys: the id= parameter, a line feed, then the URL.
    static constexpr size_t maxLinks = 0xffff; // ids fit a cell's 16 bits
    static constexpr size_t maxLinkBytes = 4 << 20;
    static constexpr size_t maxCombinedSequences = 1 << 16;
    static constexpr size_t maxCellCharacters = 16; // a base character and its marks, in one cell
    static constexpr size_t maxCombinedBytes = 4 << 20;
    InternTable<std::string> m_links{1, maxLinks, maxLinkBytes};
    InternTable<std::u32string> m_combined{0, maxCombinedSequences, maxCombinedBytes};
    size_t m_sweepBackoff = 1; // how many times further apart table passes are, after passes that freed little
    bool m_keepAlternateContent = false;
    std::u32string m_lastGraphic; // the characters of the last glyph printed, for REP and marks after it
    struct LastGlyph {
        bool valid = false;
        int row = 0;
        int col = 0;
        int width = 1;
        bool protectedCell = false;
    } m_lastGlyph;

    QPoint m_cursor;
    QPoint m_savedNormalCursor;
    // The top and left margins last asked for (0: none), at least those libvterm keeps.
    int m_marginTop = 0;
    int m_marginLeft = 0;
    bool m_cursorVisible = true;
    bool m_cursorBlink = true;
    CursorShape m_cursorShape = CursorShape::block;
    MouseMode m_mouseMode = MouseMode::off;
    bool m_reverseVideo = false;
    QString m_title;
    QRgb m_reportedColors[3] = {0xffd0d0d0, 0xff1e1e1e, 0xffd0d0d0};

    // Autowrap detection: libvterm 0.1.4 keeps no continuation flag, so a glyph that ends at the
    // last column, followed without any cursor movement by a glyph at column 0 of the next row,
    // marks its line as wrapped.
    struct WrapCandidate {
        bool valid = false;
        int row = 0;
        int col = 0;
    } m_wrap;

    QByteArray m_output;
    bool m_inFeed = false;
    bool m_changed = false;

    static constexpr qint64 unlimited = std::numeric_limits<qint64>::max();
    qint64 m_cellsLeft = unlimited;
    qint64 m_repeatsLeft = unlimited;
    qint64 m_cellWritesLeftUndone = 0;
};

} // namespace orvanta::terminal::emulator
