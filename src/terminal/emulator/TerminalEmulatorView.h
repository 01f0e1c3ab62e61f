// The terminal view: shows a TerminalScreen, runs a program in a pseudo-terminal, and turns
// keys, mouse, wheel, input methods and the clipboard into input for it.
//
// Output is parsed at once. Output that comes after a quiet moment (nothing refreshed for a frame
// interval: a typed character's echo) is painted in the same turn; while output keeps coming,
// repaints are coalesced (10 ms after the last change, at most 40 ms after the first). A paint
// covers only the rows that differ from what was painted last, comparing cells and line fields.
// Layers above hook in by overriding dataReceived() (every chunk of output before the emulator
// sees it), paintLineDecoration() (per row, before its text), paintOverlay() (over everything),
// and through the signals.
#pragma once

#include "platform/Scheduler.h"
#include "terminal/emulator/RowImageCache.h"
#include "terminal/emulator/TerminalLine.h"
#include "terminal/emulator/TerminalPalette.h"
#include "terminal/emulator/TerminalRenderer.h"
#include "terminal/emulator/TerminalScreen.h"
#include "terminal/emulator/TerminalSelection.h"
#include "terminal/emulator/TerminalViewport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace orvanta::terminal::emulator {

class PtyProcess;

// What a row decoration is drawn from.
struct LinePaintContext {
    int screenRow;            // 0 = the view's top row
    int bufferRow;            // index in the active buffer's lines
    const TerminalLine& line; // cells and fields as painted
    QRectF rect;              // the row's rectangle in view coordinates
    bool hasContent;          // any cell other than a blank
};

class TerminalEmulatorView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool optionAsMetaKey READ optionAsMetaKey WRITE setOptionAsMetaKey NOTIFY optionAsMetaKeyChanged)
    Q_PROPERTY(bool allowMouseReporting READ allowMouseReporting WRITE setAllowMouseReporting NOTIFY
                   allowMouseReportingChanged)

  public:
    explicit TerminalEmulatorView(QWidget* parent = nullptr);
    ~TerminalEmulatorView() override;

    TerminalScreen* screen() const { return m_screen; }
    PtyProcess* process() const { return m_process; }

    // Starts `executable` with `arguments` in a new pseudo-terminal sized to the view; an empty
    // environment means the application's own. False (with a logged reason) when it cannot start.
    bool startProcess(const QString& executable, const QStringList& arguments, const QStringList& environment,
                      const QString& workingDirectory = {});
    QString processError() const { return m_processError; }

    // To the program, as if typed (no paste brackets).
    void send(QByteArrayView bytes);
    void sendText(const QString& text);

    void setTerminalFont(const QFont& font);
    QFont terminalFont() const { return m_renderer.font(); }
    void setTerminalPalette(const TerminalPalette& palette);
    const TerminalPalette& terminalPalette() const { return m_renderer.palette().palette(); }

    // Alt sends ESC before the key (Meta). On by default: on Linux Alt composes no characters.
    bool optionAsMetaKey() const { return m_optionAsMetaKey; }
    void setOptionAsMetaKey(bool on);
    bool allowMouseReporting() const { return m_allowMouseReporting; }
    void setAllowMouseReporting(bool on);
    // Mouse events go to the program: allowed here, asked for by the program, and let through by the gate.
    bool isMouseReportingActive() const;
    // The program asked for mouse events and reporting is allowed, whatever the gate says.
    bool isProgramTakingMouse() const;
    // A condition of the embedding (which pane has the keyboard, what covers the view) checked at every mouse
    // event before it is reported; none lets every event through.
    void setMouseReportingGate(std::function<bool()> gate) { m_mouseReportingGate = std::move(gate); }
    // Takes the gate's answer now for the press about to arrive: a container that moves the keyboard on a
    // press (before the view sees it) calls this first, so that the click that focuses a pane stays the
    // user's.
    void latchMouseReportingForPress() { m_latchedReporting = isMouseReportingActive(); }

    int rows() const { return m_screen->rows(); }
    int columns() const { return m_screen->columns(); }
    QSizeF cellSize() const { return {m_renderer.cellWidth(), m_renderer.cellHeight()}; }
    QRectF cellRect(int screenRow, int column) const;
    // The cell under a point of the view, clamped to the grid (x = column, y = screen row).
    QPoint cellAt(QPointF position) const;
    // The caret's rectangle in view coordinates (where typed text appears).
    QRectF cursorRect() const;

    // Buffer row of the top row shown. Setting it past the scroll base shows blank rows below
    // the last line; the view comes back to the output with the next key typed.
    int displayOffset() const;
    void setDisplayOffset(int bufferRow);
    void scrollLines(int delta);
    void scrollToBottom();

    bool hasSelection() const;
    QString selectedText() const;
    void clearSelection();

    // Applies pending output to the painted state at once (normally a short timer does it).
    void refreshNow();
    // The clock of the coalescing timers (the main event loop's when none; tests pass a manual one).
    void setScheduler(platform::Scheduler* scheduler);
    // Repaints screen rows first..last on the next paint.
    void updateRows(int firstScreenRow, int lastScreenRow);

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Pastes `text` as the clipboard's text is pasted: line breaks as carriage returns, no control but tab, inside
    // the paste brackets when the program asked for them. A long text is made into bytes on another thread: it
    // takes its place among the pastes and keys at once and goes out when ready (refused then when it would pass
    // the bound, cancelled meanwhile by a key that stops pastes).
    void pasteText(const QString& text);

  public slots:
    void copy();
    void paste();
    void selectAll();
    // Screen and scrollback emptied, modes and cursor reset. Nothing is sent to the program.
    void resetToInitialState();

  signals:
    void processStarted(qint64 pid);
    // exitCode is -1 when a signal ended the program (`signal` names it).
    void processTerminated(int exitCode, int signal);
    void currentDirectoryChanged(const QString& path);
    void titleChanged(const QString& title);
    void displayOffsetChanged(int bufferRow);
    void sizeChanged(int rows, int columns);
    // Every chunk of program output, before the emulator parses it.
    void outputReceived(const QByteArray& bytes);
    // Text the user typed was sent to the program (not keys like arrows or Enter).
    void textTyped(const QString& text);
    // What was left of a paste was not sent: a key that stops it was typed.
    void pasteCancelled();
    // A paste was not sent at all: more than PtyProcess::maxPasteBytes would have been waiting.
    void pasteRefused();
    // Ctrl+click or Super+click on an OSC 8 hyperlink. The view opens nothing itself.
    void hyperlinkActivated(const QString& url);
    void selectionChanged();
    void bell();
    void optionAsMetaKeyChanged(bool on);
    void allowMouseReportingChanged(bool on);

  protected:
    // Whether the press being handled goes to the program (the latched answer, else the gate's now).
    bool isPressReported() const { return m_latchedReporting.value_or(isMouseReportingActive()); }
    // The press was handled without reaching the view's own handler.
    void forgetLatchedReporting() { m_latchedReporting.reset(); }
    // Output from the program; the default emits outputReceived() and feeds the screen.
    virtual void dataReceived(const QByteArray& bytes);
    // Called at the start of every paint pass.
    virtual void aboutToPaint() {}
    // Called for every painted row after its backgrounds and selection, before its text.
    virtual void paintLineDecoration(QPainter& painter, const LinePaintContext& context) {
        Q_UNUSED(painter);
        Q_UNUSED(context);
    }
    // Called last, over text and caret, with the region being painted.
    virtual void paintOverlay(QPainter& painter, const QRect& dirty) {
        Q_UNUSED(painter);
        Q_UNUSED(dirty);
    }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    // Compares the rows with what was painted; returns the region to paint again.
    QRegion refreshRows(const QRegion& painting);
    struct PaintedRow {
        TerminalLine line;
        int bufferRow = -1;
        bool exists = false;
        int selectionStart = -1;
        int selectionEnd = -1;
    };
    struct PaintedCursor {
        QPoint cell{-1, -1};
        bool shown = false;
        TerminalRenderer::CursorStyle style = TerminalRenderer::CursorStyle::block;
        bool operator==(const PaintedCursor&) const = default;
    };

    void scheduleRefresh();
    void armRefreshSettle(double delaySeconds);
    platform::Scheduler& clock() const { return m_scheduler ? *m_scheduler : platform::Scheduler::main(); }
    void updateGrid();
    PaintedCursor currentCursor() const;
    void userInputSent();
    void setSelectionChanged();
    bool handleKey(QKeyEvent* event);
    void handleMousePress(QMouseEvent* event, int clickCount);
    TerminalSelection::Point selectionPointAt(QPointF position, bool roundToBoundary) const;
    void autoScrollSelection();
    QRectF rowRect(int screenRow) const;
    void paintRowText(QPainter& painter, const TerminalLine& line, qreal top, qreal dpr);

    TerminalScreen* m_screen;
    PtyProcess* m_process = nullptr;
    QString m_processError;
    TerminalRenderer m_renderer;
    RowImageCache m_rowImages;
    qreal m_rowImagesDpr = 0;
    bool m_rowImagesReverse = false;
    TerminalViewport m_viewport;
    TerminalSelection m_selection;

    std::vector<PaintedRow> m_painted;
    PaintedCursor m_paintedCursor;
    int m_paintedOffset = -1;
    bool m_refreshPending = false;
    platform::Scheduler* m_scheduler = nullptr;
    platform::ScheduledTask m_refreshSettle; // due 10 ms after the last change
    platform::ScheduledTask m_refreshCap;    // not moved by later changes: bounds the delay under a flood
    double m_lastChange = 0;                 // on clock()
    std::optional<double> m_lastRefresh;
    QTimer m_blinkTimer;
    bool m_blinkOn = true;

    bool m_optionAsMetaKey = true;
    bool m_allowMouseReporting = true;
    std::function<bool()> m_mouseReportingGate;
    std::optional<bool> m_latchedReporting;
    QString m_preedit;

    // Mouse
    Qt::MouseButtons m_reportedButtons;
    bool m_selecting = false;
    int m_clickCount = 0;
    QElapsedTimer m_lastClick;
    QPointF m_lastClickPosition;
    QPointF m_lastMousePosition;
    QTimer m_autoScroll;
    int m_wheelRemainder = 0;
};

} // namespace orvanta::terminal::emulator
