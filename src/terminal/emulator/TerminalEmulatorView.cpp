/*
 * Joins a process on a pseudo-terminal, the screen model and the renderer into one widget. Output
 * is fed to the screen, whose change signals arm two timers; when one falls due, refreshRows
 * compares the visible rows with the copies in m_painted and asks for a paint of those that
 * differ. Rows are painted from these copies, through cached text images. Input takes the other
 * way, from the screen's signals to the process. Clearing m_painted forces a full refresh, and
 * m_rowImages must be cleared whenever the same cells would look different.
 */
#include "terminal/emulator/TerminalEmulatorView.h"

#include "platform/Logging.h"
#include "terminal/emulator/PtyProcess.h"
#include "terminal/emulator/TerminalFont.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFuture>
#include <QPaintEvent>
#include <QPainter>
#include <QPromise>
#include <QThreadPool>

#include <cmath>

namespace orvanta::terminal::emulator {

namespace {
// In seconds: a refresh waits for 10 ms without changes, but not beyond 40 ms after the first
// change. Output that comes at least frameInterval after the last refresh is painted without
// waiting.
constexpr double refreshDelay = 0.010;
constexpr double refreshCap = 0.040;
constexpr double frameInterval = 1.0 / 60;
constexpr int blinkIntervalMs = 530;
// Characters of a paste made into bytes at once (in well under a millisecond); longer ones are made elsewhere.
constexpr qsizetype pastePreparedAtOnce = 256 * 1024;
} // namespace

TerminalEmulatorView::TerminalEmulatorView(QWidget* parent)
    : QWidget(parent), m_screen(new TerminalScreen(24, 80, this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Without compression repeated keys arrive one event at a time instead of merged into one
    // event with several characters.
    setAttribute(Qt::WA_KeyCompression, false);
    setCursor(Qt::IBeamCursor);
    // Programs in MouseMode::move want motion with no button held, which Qt delivers only with
    // tracking on.
    setMouseTracking(true);

    if (auto font = resolveTerminalFont(QStringLiteral("DejaVu Sans Mono,monospace"), 13))
        m_renderer.setFont(*font);
    m_renderer.setPalette(TerminalPalette());
    setAttribute(Qt::WA_OpaquePaintEvent, TerminalPalette().background.alpha() == 255);

    m_blinkTimer.setInterval(blinkIntervalMs);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        // Only the cursor's surroundings are repainted; the row copies are unchanged, so no
        // comparison is needed. The extra pixel covers rounding at the edges.
        update(cursorRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    m_autoScroll.setInterval(50);
    connect(&m_autoScroll, &QTimer::timeout, this, &TerminalEmulatorView::autoScrollSelection);

    connect(m_screen, &TerminalScreen::contentChanged, this, &TerminalEmulatorView::scheduleRefresh);
    connect(m_screen, &TerminalScreen::cursorStyleChanged, this, &TerminalEmulatorView::scheduleRefresh);
    connect(m_screen, &TerminalScreen::sendToProcess, this,
            [this](const QByteArray& bytes, TerminalScreen::InputKind kind) {
                // Bytes produced while no process runs are dropped. Each kind has its own entry
                // into the process, so it can tell typed keys from replies and reports.
                if (!m_process)
                    return;
                switch (kind) {
                case TerminalScreen::InputKind::typed:
                    m_process->writeTyped(bytes);
                    break;
                case TerminalScreen::InputKind::reply:
                    m_process->write(bytes);
                    break;
                case TerminalScreen::InputKind::report:
                    m_process->writeReport(bytes);
                    break;
                }
            });
    connect(m_screen, &TerminalScreen::pasteToProcess, this,
            [this](const QByteArray& opening, const QByteArray& body, const QByteArray& closing) {
                if (m_process)
                    m_process->paste(opening, body, closing);
            });
    connect(m_screen, &TerminalScreen::titleChanged, this, &TerminalEmulatorView::titleChanged);
    connect(m_screen, &TerminalScreen::bell, this, &TerminalEmulatorView::bell);
    connect(m_screen, &TerminalScreen::workingDirectoryReported, this, &TerminalEmulatorView::currentDirectoryChanged);
    connect(m_screen, &TerminalScreen::alternateScreenChanged, this, [this] {
        // A scroll position in one screen's buffer has no meaning in the other's.
        m_viewport.followOutput();
        if (m_selecting)
            m_selecting = false;
        // Refreshed with the rest of the output (its contentChanged follows): output can switch screens many
        // thousand times in one read.
        emit selectionChanged();
    });
    connect(m_screen, &TerminalScreen::cellTablesReclaimed, this, [this] {
        // Ids held by painted rows or cached images may name other links or characters now.
        m_rowImages.clear();
        // An empty m_painted no longer matches the row count, which refreshRows takes as the sign
        // to treat each row as changed.
        m_painted.clear();
        scheduleRefresh();
    });
    connect(m_screen, &TerminalScreen::terminalReset, this, [this] {
        // Combined-character ids may mean other characters now: no row is taken as painted. Refreshed with the
        // rest of the output (its contentChanged follows), as output can reset the terminal many thousand times
        // in one read.
        m_rowImages.clear();
        m_painted.clear();
        emit selectionChanged();
    });
    // Comes after the font is set, since the cell size decides how many rows and columns fit. It
    // replaces the 24 by 80 the screen was created with.
    updateGrid();
}

TerminalEmulatorView::~TerminalEmulatorView() = default;

bool TerminalEmulatorView::startProcess(const QString& executable, const QStringList& arguments,
                                        const QStringList& environment, const QString& workingDirectory) {
    // A terminal runs one process at a time: starting another destroys the one before it, along
    // with its connections.
    delete m_process;
    m_process = new PtyProcess(this);
    connect(m_process, &PtyProcess::dataReceived, this, &TerminalEmulatorView::dataReceived);
    connect(m_process, &PtyProcess::finished, this, &TerminalEmulatorView::processTerminated);
    connect(m_process, &PtyProcess::pasteCancelled, this, &TerminalEmulatorView::pasteCancelled);
    connect(m_process, &PtyProcess::pasteRefused, this, &TerminalEmulatorView::pasteRefused);
    // The signals are connected before the start so that nothing the process sends early is
    // missed. On failure the message is kept in m_processError and m_process is null again, which
    // the other methods take as "no process".
    if (!m_process->start(executable, arguments, environment, workingDirectory, rows(), columns())) {
        m_processError = m_process->errorString();
        qCWarning(lcNotchTerminal) << "Could not start the terminal's process:" << m_processError;
        delete m_process;
        m_process = nullptr;
        return false;
    }
    // The start passes only rows and columns; this adds the size in pixels.
    m_process->resize(rows(), columns(), int(columns() * m_renderer.cellWidth()),
                      int(rows() * m_renderer.cellHeight()));
    emit processStarted(m_process->pid());
    return true;
}

void TerminalEmulatorView::dataReceived(const QByteArray& bytes) {
    emit outputReceived(bytes);
    // Output after a quiet moment (a typed character's echo, a prompt) is painted in this turn; output that keeps
    // coming is gathered by the timers into a few paints.
    const bool quiet = !m_refreshPending && (!m_lastRefresh || clock().now() - *m_lastRefresh >= frameInterval);
    // Feeding makes the screen signal its changes, which sets m_refreshPending. That is why
    // `quiet` is worked out before it: afterwards the flag would tell of these very bytes. With
    // the last refresh 5 ms ago the output is not quiet (a frame is about 16.7 ms) and is left to
    // the timers.
    m_screen->feed(bytes);
    if (quiet && m_refreshPending) {
        // This also cancels the timers just armed, so the same change is not refreshed a second
        // time.
        const QRegion changed = refreshRows(QRegion());
        if (!changed.isEmpty())
            repaint(changed);
    }
}

void TerminalEmulatorView::send(QByteArrayView bytes) {
    m_screen->sendBytes(bytes);
}

void TerminalEmulatorView::sendText(const QString& text) {
    m_screen->sendBytes(text.toUtf8());
}

// Cached images are looked up by their cells alone, so those drawn in the old font would still be
// found. A new cell size can also change how many rows and columns fit.
void TerminalEmulatorView::setTerminalFont(const QFont& font) {
    m_renderer.setFont(font);
    m_rowImages.clear();
    updateGrid();
    update();
}

void TerminalEmulatorView::setTerminalPalette(const TerminalPalette& palette) {
    if (palette == m_renderer.palette().palette())
        return;
    m_renderer.setPalette(palette);
    m_screen->setReportedColors(palette.foreground.rgb(), palette.background.rgb(), palette.cursor.rgb());
    m_rowImages.clear();
    // An opaque background is painted whole by us: Qt need not fill behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent, palette.background.alpha() == 255);
    // The row copies stay valid because they hold cells, not finished colours; only the painting
    // has to be repeated.
    update();
}

void TerminalEmulatorView::setOptionAsMetaKey(bool on) {
    if (on == m_optionAsMetaKey)
        return;
    m_optionAsMetaKey = on;
    emit optionAsMetaKeyChanged(on);
}

void TerminalEmulatorView::setAllowMouseReporting(bool on) {
    if (on == m_allowMouseReporting)
        return;
    m_allowMouseReporting = on;
    emit allowMouseReportingChanged(on);
}

bool TerminalEmulatorView::isProgramTakingMouse() const {
    return m_allowMouseReporting && m_screen->mouseMode() != TerminalScreen::MouseMode::off;
}

bool TerminalEmulatorView::isMouseReportingActive() const {
    // Without a gate function reporting is allowed; with one, it is asked each time, so its answer
    // may change between events.
    return isProgramTakingMouse() && (!m_mouseReportingGate || m_mouseReportingGate());
}

QRectF TerminalEmulatorView::rowRect(int screenRow) const {
    return {0, screenRow * m_renderer.cellHeight(), columns() * m_renderer.cellWidth(), m_renderer.cellHeight()};
}

QRectF TerminalEmulatorView::cellRect(int screenRow, int column) const {
    return {column * m_renderer.cellWidth(), screenRow * m_renderer.cellHeight(), m_renderer.cellWidth(),
            m_renderer.cellHeight()};
}

// Positions outside the grid give the nearest edge cell, so a report cannot name a cell that does
// not exist. With 80 columns of 8 pixels, x = 700 gives 87, clamped to 79.
QPoint TerminalEmulatorView::cellAt(QPointF position) const {
    const int col = int(std::floor(position.x() / m_renderer.cellWidth()));
    const int row = int(std::floor(position.y() / m_renderer.cellHeight()));
    return {std::clamp(col, 0, columns() - 1), std::clamp(row, 0, rows() - 1)};
}

QRectF TerminalEmulatorView::cursorRect() const {
    const QPoint c = m_screen->cursorPosition();
    // When the view is scrolled back the row can lie past its end: buffer row 1020 with offset 900
    // gives 120. Callers that paint must check it, as currentCursor does.
    const int screenRow = m_screen->cursorBufferRow() - displayOffset();
    QRectF r = cellRect(screenRow, c.x());
    // A wide character takes two cells and the cursor covers both.
    if (const TerminalLine* line = m_screen->line(m_screen->cursorBufferRow());
        line && size_t(c.x()) < line->cells.size() && (line->cells[size_t(c.x())].attrs & attrWide))
        r.setWidth(2 * r.width());
    return r;
}

QSize TerminalEmulatorView::sizeHint() const {
    return QSize(int(80 * m_renderer.cellWidth()), int(24 * m_renderer.cellHeight()));
}

void TerminalEmulatorView::updateGrid() {
    // Only whole cells count: 805 pixels at 8 a cell make 100 columns. Two columns are the least
    // that can hold a wide character, and a widget with no height yet still has one row.
    const int cols = std::max(2, int(width() / m_renderer.cellWidth()));
    const int rowCount = std::max(1, int(height() / m_renderer.cellHeight()));
    if (cols != columns() || rowCount != rows()) {
        // The screen is resized before the process is told, so that what the program redraws in
        // answer meets a grid of the new size.
        m_screen->resize(rowCount, cols);
        if (m_process)
            m_process->resize(rowCount, cols, width(), height());
        emit sizeChanged(rowCount, cols);
    }
    // Done even when the grid stays the same, since a new font can change the look or place of a
    // row without changing its cells.
    m_painted.clear();
    refreshNow();
    update();
}

void TerminalEmulatorView::resizeEvent(QResizeEvent*) {
    updateGrid();
}

// The buffer row shown at the top of the view; adding a screen row to it gives that row's buffer
// row.
int TerminalEmulatorView::displayOffset() const {
    return m_viewport.displayOffset(*m_screen);
}

void TerminalEmulatorView::setDisplayOffset(int bufferRow) {
    m_viewport.setDisplayOffset(*m_screen, bufferRow);
    refreshNow();
}

void TerminalEmulatorView::scrollLines(int delta) {
    m_viewport.scrollBy(*m_screen, delta);
    refreshNow();
}

void TerminalEmulatorView::scrollToBottom() {
    // Nothing moves when the view already follows the output, so the refresh is spared.
    if (m_viewport.isFollowingOutput())
        return;
    m_viewport.followOutput();
    refreshNow();
}

void TerminalEmulatorView::setScheduler(platform::Scheduler* scheduler) {
    m_refreshSettle.setScheduler(scheduler);
    m_refreshCap.setScheduler(scheduler);
    m_scheduler = scheduler;
    // A time read from one scheduler's clock cannot be compared with another's. Without a last
    // refresh, the next output counts as quiet.
    m_lastRefresh.reset();
    // The pending refresh was timed by the scheduler being replaced, so it is done now instead of
    // being left waiting.
    if (m_refreshPending)
        refreshNow();
}

void TerminalEmulatorView::scheduleRefresh() {
    m_refreshPending = true;
    m_lastChange = clock().now();
    // The settling wait is not restarted for every chunk of a flood: when it falls due it waits out the rest.
    if (!m_refreshSettle.isPending())
        armRefreshSettle(refreshDelay);
    // Started by the first change and not moved by later ones, so steady output is still shown
    // about every 40 ms.
    if (!m_refreshCap.isPending())
        m_refreshCap.schedule(refreshCap, this, [this] { refreshNow(); });
}

// Changes at 0, 4 and 8 ms arm the timer once. It falls due at 10 ms, finds 8 + 10 - 10 = 8 ms
// left, waits again and refreshes at 18 ms.
void TerminalEmulatorView::armRefreshSettle(double delaySeconds) {
    m_refreshSettle.schedule(delaySeconds, this, [this] {
        const double left = m_lastChange + refreshDelay - clock().now();
        // Half a millisecond is let go, so that a timer firing slightly early does not start
        // another tiny wait.
        if (left > 0.0005)
            armRefreshSettle(left);
        else
            refreshNow();
    });
}

TerminalEmulatorView::PaintedCursor TerminalEmulatorView::currentCursor() const {
    PaintedCursor c;
    const int screenRow = m_screen->cursorBufferRow() - displayOffset();
    c.cell = QPoint(m_screen->cursorPosition().x(), screenRow);
    // A cursor on a row scrolled out of view counts as hidden, which also stops its blinking.
    c.shown = m_screen->isCursorVisible() && screenRow >= 0 && screenRow < rows();
    // Without focus the cursor is hollow whatever shape the program asked for. A shape other than
    // underline or bar keeps the default style.
    if (!hasFocus())
        c.style = TerminalRenderer::CursorStyle::hollow;
    else if (m_screen->cursorShape() == TerminalScreen::CursorShape::underline)
        c.style = TerminalRenderer::CursorStyle::underline;
    else if (m_screen->cursorShape() == TerminalScreen::CursorShape::bar)
        c.style = TerminalRenderer::CursorStyle::bar;
    return c;
}

void TerminalEmulatorView::refreshNow() {
    update(refreshRows(QRegion()));
}

// Rows lying in `painting` are being painted now: asking for another paint of them would keep a flood of
// output painting back to back, past the cap.
QRegion TerminalEmulatorView::refreshRows(const QRegion& painting) {
    // This refresh does what both timers were waiting for. The pending flag is cleared with them;
    // the next change sets it and arms them again.
    m_refreshSettle.cancel();
    m_refreshCap.cancel();
    m_refreshPending = false;
    m_lastRefresh = clock().now();
    QRegion changed;
    const int top = displayOffset();
    const int rowCount = rows();
    // Read before the resize below, which would hide the difference. It is true after m_painted
    // was cleared or the number of rows changed.
    const bool all = int(m_painted.size()) != rowCount;
    m_painted.resize(size_t(rowCount));
    int dirtyFirst = -1;
    int dirtyLast = -1;
    auto markDirty = [&](int r) {
        // The cursor's old or new row can lie outside the view.
        if (r < 0 || r >= rowCount)
            return;
        dirtyFirst = dirtyFirst < 0 ? r : std::min(dirtyFirst, r);
        dirtyLast = std::max(dirtyLast, r);
        const QRect rect = rowRect(r).toAlignedRect();
        // A row lying wholly inside the area being painted is not asked for again; one that sticks
        // out of it is, because the current paint would leave part of it old.
        if (!QRegion(rect).subtracted(painting).isEmpty())
            changed += rect;
    };
    for (int r = 0; r < rowCount; ++r) {
        PaintedRow& painted = m_painted[size_t(r)];
        const int bufferRow = top + r;
        const TerminalLine* line = m_screen->line(bufferRow);
        int selStart = -1;
        int selEnd = -1;
        // Rows without a selection get -1 for both ends, so that two of them compare equal
        // whatever the call left in the variables.
        if (!m_selection.columnsOnRow(*m_screen, bufferRow, selStart, selEnd))
            selStart = selEnd = -1;
        // The buffer row is compared too, since paintLineDecoration is given it: a row with the
        // same text at another buffer row is painted again.
        const bool same = !all && painted.exists == (line != nullptr) && painted.bufferRow == bufferRow &&
                          painted.selectionStart == selStart && painted.selectionEnd == selEnd &&
                          (!line || painted.line == *line);
        if (same)
            continue;
        painted.exists = line != nullptr;
        painted.bufferRow = bufferRow;
        painted.selectionStart = selStart;
        painted.selectionEnd = selEnd;
        if (line)
            painted.line = *line;
        else
            painted.line = TerminalLine();
        markDirty(r);
    }
    const PaintedCursor cursor = currentCursor();
    // A moved cursor needs both rows painted, the one it left and the one it is on now. Blinking
    // starts from "on", so the cursor stays visible while it moves.
    if (!(cursor == m_paintedCursor) || all) {
        markDirty(m_paintedCursor.cell.y());
        markDirty(cursor.cell.y());
        m_paintedCursor = cursor;
        m_blinkOn = true;
    }
    if (m_screen->cursorBlinks() && hasFocus() && cursor.shown) {
        if (!m_blinkTimer.isActive())
            m_blinkTimer.start();
    } else {
        // A cursor that does not blink must not be left in its off phase.
        m_blinkTimer.stop();
        m_blinkOn = true;
    }
    // Sent last, when the row copies and the cursor already match the new position, and only when
    // the top row has really changed.
    if (top != m_paintedOffset) {
        m_paintedOffset = top;
        emit displayOffsetChanged(top);
    }
    return changed;
}

// Screen rows, both ends included; rows outside the view are cut off and an empty range does
// nothing. Rows 2 to 4 at height 17 update from y = 34 over 51 pixels, across the full width of
// the widget.
void TerminalEmulatorView::updateRows(int firstScreenRow, int lastScreenRow) {
    firstScreenRow = std::max(firstScreenRow, 0);
    lastScreenRow = std::min(lastScreenRow, rows() - 1);
    if (lastScreenRow < firstScreenRow)
        return;
    update(QRectF(0, firstScreenRow * m_renderer.cellHeight(), width(),
                  (lastScreenRow - firstScreenRow + 1) * m_renderer.cellHeight())
               .toAlignedRect());
}

void TerminalEmulatorView::paintEvent(QPaintEvent* event) {
    // Qt can ask for a paint before the timers fall due, as when the window is uncovered. The
    // copies are then brought up to date first, and only changed rows reaching beyond this paint
    // are asked for again.
    if (m_refreshPending || int(m_painted.size()) != rows())
        update(refreshRows(event->region())); // what this pass paints must be what the next comparison sees
    QPainter painter(this);
    aboutToPaint();
    const QRect dirty = event->rect();
    const QColor background = m_renderer.palette().palette().background;
    if (background.alpha() > 0)
        painter.fillRect(dirty, m_screen->isReverseVideo() ? m_renderer.palette().palette().foreground : background);

    const qreal ch = m_renderer.cellHeight();
    // Whole rows are painted, even those the area only touches. At height 17, pixels 34 to 67 give
    // rows 2 to 3.
    const int first = std::clamp(int(dirty.top() / ch), 0, rows() - 1);
    const int last = std::clamp(int(dirty.bottom() / ch), 0, rows() - 1);
    const int cols = columns();
    m_renderer.begin(m_screen, m_screen->isReverseVideo());
    // Three passes over the rows: all backgrounds, then decorations, then text. A row's background
    // therefore cannot cover the decoration or text of its neighbour where fractional heights make
    // them meet.
    for (int r = first; r <= last; ++r) {
        const PaintedRow& row = m_painted[size_t(r)];
        m_renderer.paintBackground(painter, row.exists ? &row.line : nullptr, r * ch, cols, row.selectionStart,
                                   row.selectionEnd);
    }
    for (int r = first; r <= last; ++r) {
        const PaintedRow& row = m_painted[size_t(r)];
        if (row.exists)
            paintLineDecoration(painter, {r, row.bufferRow, row.line, rowRect(r), row.line.hasContent()});
    }
    // The scale from our coordinates to the device's pixels (also when rendering into an image).
    const qreal dpr = std::max(1.0, painter.deviceTransform().m11());
    for (int r = first; r <= last; ++r) {
        const PaintedRow& row = m_painted[size_t(r)];
        if (row.exists)
            paintRowText(painter, row.line, r * ch, dpr);
    }

    // Drawn over the text. Without focus the blink phase is ignored and the cursor stays visible;
    // during composition the composed text takes its place.
    if (m_paintedCursor.shown && (m_blinkOn || !hasFocus()) && m_preedit.isEmpty()) {
        const QPoint c = m_paintedCursor.cell;
        const PaintedRow& row = m_painted[size_t(c.y())];
        // The line may end before the cursor's column; a null cell then stands for an empty place.
        const Cell* cell =
            row.exists && size_t(c.x()) < row.line.cells.size() ? &row.line.cells[size_t(c.x())] : nullptr;
        QRectF rect = cellRect(c.y(), c.x());
        if (cell && (cell->attrs & attrWide))
            rect.setWidth(2 * rect.width());
        m_renderer.paintCursor(painter, cell, rect, m_paintedCursor.style, m_renderer.palette().palette().cursor);
    }
    if (!m_preedit.isEmpty()) {
        // Text being composed by the input method, at the caret, underlined.
        const QRectF at = cursorRect();
        painter.setFont(m_renderer.font());
        const QRectF box(at.topLeft(), QSizeF(painter.fontMetrics().horizontalAdvance(m_preedit), at.height()));
        // With a fully transparent background there is no colour to hide the text underneath, so
        // black is used.
        painter.fillRect(box, background.alpha() > 0 ? background : QColor(Qt::black));
        painter.setPen(m_renderer.palette().palette().foreground);
        // drawText places the baseline, not the top, so the ascent is added to the row's top.
        painter.drawText(QPointF(at.x(), at.y() + m_renderer.ascent()), m_preedit);
        painter.fillRect(QRectF(box.left(), box.bottom() - 1, box.width(), 1),
                         m_renderer.palette().palette().foreground);
    }
    paintOverlay(painter, dirty);
}

namespace {
// Columns up to the last cell that puts anything on the text layer.
int textExtent(const TerminalLine& line, int columns) {
    constexpr uint16_t ruled = attrUnderline | attrDoubleUnderline | attrCurlyUnderline | attrStrike;
    // Scans from the right and stops at the first cell that counts: "ls" followed by blanks gives
    // 2. Blanks count when they are underlined, struck through, linked or reversed. A wide
    // character adds 2, to take in its second cell.
    for (int col = std::min(columns, int(line.cells.size())) - 1; col >= 0; --col) {
        const Cell& c = line.cells[size_t(col)];
        if ((c.ch != 0 && c.ch != U' ') || (c.attrs & ruled) || c.link || (c.attrs & attrReverse))
            return col + ((c.attrs & attrWide) ? 2 : 1);
    }
    return 0;
}
} // namespace

// The image holds text only, without background or selection, so the same one serves a row whether
// or not it is selected.
void TerminalEmulatorView::paintRowText(QPainter& painter, const TerminalLine& line, qreal top, qreal dpr) {
    const int cols = columns();
    const int extent = textExtent(line, cols);
    if (extent == 0)
        return;
    // Scale and reverse video are not part of the cache's lookup, so a change of either must drop
    // all images.
    if (dpr != m_rowImagesDpr || m_screen->isReverseVideo() != m_rowImagesReverse) {
        m_rowImages.clear();
        m_rowImagesDpr = dpr;
        m_rowImagesReverse = m_screen->isReverseVideo();
    }
    // Room for each row of the view and eight more: 24 rows give 32. With less, painting one full
    // view would already push out images it still needs.
    m_rowImages.setCapacity(size_t(rows()) + 8);
    const QImage* image = m_rowImages.find(line.cells, cols);
    if (!image) {
        // All rows the same size, so that their memory can be reused.
        const QSize size(int(std::ceil(cols * m_renderer.cellWidth() * dpr)),
                         int(std::ceil(m_renderer.cellHeight() * dpr)));
        QImage rendered = m_rowImages.blankImage(size, dpr);
        QPainter p(&rendered);
        m_renderer.begin(m_screen, m_screen->isReverseVideo());
        m_renderer.addText(&line, 0, cols);
        m_renderer.finish(p);
        // The painter must let go of the image before it is moved into the cache.
        p.end();
        // The cache owns the image; the pointer is used at once below, before another insert could
        // drop the entry.
        image = &m_rowImages.insert(line.cells, cols, std::move(rendered));
    }
    painter.drawImage(QPointF(0, top), *image);
}

void TerminalEmulatorView::focusInEvent(QFocusEvent* event) {
    m_screen->sendFocus(true);
    // Focus decides the cursor's style and whether it blinks, so the cursor is compared again at
    // once.
    refreshNow();
    QWidget::focusInEvent(event);
}

void TerminalEmulatorView::focusOutEvent(QFocusEvent* event) {
    m_screen->sendFocus(false);
    refreshNow();
    QWidget::focusOutEvent(event);
}

bool TerminalEmulatorView::focusNextPrevChild(bool) {
    return false; // Tab belongs to the program
}

bool TerminalEmulatorView::hasSelection() const {
    return m_selection.isActive(*m_screen);
}

QString TerminalEmulatorView::selectedText() const {
    return m_selection.text(*m_screen);
}

void TerminalEmulatorView::clearSelection() {
    // With nothing selected there is no signal, so listeners hear only of real changes.
    if (!hasSelection())
        return;
    m_selection.clear();
    setSelectionChanged();
}

void TerminalEmulatorView::setSelectionChanged() {
    // The row copies are updated before the signal, so a listener finds the view already matching
    // the new selection.
    refreshNow();
    emit selectionChanged();
}

void TerminalEmulatorView::selectAll() {
    m_selection.selectAll(*m_screen);
    setSelectionChanged();
}

void TerminalEmulatorView::copy() {
    const QString text = selectedText();
    // Copying with nothing selected leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalEmulatorView::paste() {
    pasteText(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void TerminalEmulatorView::pasteText(const QString& text) {
    if (text.isEmpty())
        return;
    // Each character is at least a byte: a text this long is refused before it is copied and encoded.
    if (m_process && text.size() > PtyProcess::maxPasteBytes) {
        emit pasteRefused();
        return;
    }
    // Comes after the size check, so a refused paste does not move the view.
    userInputSent();
    if (!m_process || text.size() <= pastePreparedAtOnce) {
        m_screen->paste(text);
        return;
    }
    // A long text is made into bytes on another thread (one pass, which stops past the bound); the paste takes its
    // place among the pastes and keys now and goes out when they are there.
    const TerminalScreen::PasteBrackets brackets = m_screen->pasteBrackets();
    // The local pointer is captured instead of the member because startProcess may replace
    // m_process before the text is ready. As the context of then(), the process also receives the
    // result on its own thread, and the continuation is dropped if it has been destroyed.
    PtyProcess* process = m_process;
    // Reserves the paste's place in the queue; the id later joins the finished bytes to it.
    const quint64 id = process->beginPaste(brackets.opening, brackets.closing);
    // A QPromise cannot be copied, while the job given to the pool may need to be, so it is shared
    // by pointer.
    auto prepared = std::make_shared<QPromise<std::optional<QByteArray>>>();
    prepared->future().then(process,
                            [process, id](const std::optional<QByteArray>& body) { process->completePaste(id, body); });
    // The job holds its own copy of the string and calls only a static function, so neither the
    // view nor the screen is touched from the other thread.
    QThreadPool::globalInstance()->start([prepared, text] {
        prepared->start();
        prepared->addResult(TerminalScreen::pastedBytes(text, PtyProcess::maxPasteBytes));
        prepared->finish();
    });
}

void TerminalEmulatorView::resetToInitialState() {
    // The selection and the scroll position refer to rows that the reset may remove, so both are
    // given up first.
    m_selection.clear();
    m_viewport.followOutput();
    m_screen->resetToInitialState();
    refreshNow();
}

// Shared by keys, composed text and pastes: shows the cursor at once and, if the view was scrolled
// back, returns it to where the input appears.
void TerminalEmulatorView::userInputSent() {
    m_blinkOn = true;
    if (!m_viewport.isFollowingOutput()) {
        m_viewport.followOutput();
        refreshNow();
    }
}

} // namespace orvanta::terminal::emulator
