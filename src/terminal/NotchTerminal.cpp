/*
 * Joins a terminal view to its pane and turns the shell's marks into command state, dividers and
 * clickable badges. CommandTracker reports the start and end of a command directly; the pane and
 * the finish callback hear of it in a later turn of the event loop. In a paint pass,
 * aboutToPaint() finds the decorations and compares them with the last pass, paintLineDecoration()
 * draws them row by row, and paintOverlay() adds the highlight and the typing particles and asks
 * for the rows left stale. mousePressEvent() tests clicks against the badges found by the last
 * aboutToPaint().
 */
#include "terminal/NotchTerminal.h"

#include "platform/Logging.h"
#include "settings/AppSettings.h"
#include "terminal/ShellIntegrationMarks.h"
#include "terminal/ShellLaunch.h"
#include "terminal/emulator/PtyProcess.h"

#include <QMouseEvent>
#include <QThread>

#include <algorithm>

namespace orvanta::terminal {

using emulator::LineMarker;
using emulator::TerminalEmulatorView;

NotchTerminal::NotchTerminal(TerminalPanePtr pane, settings::AppSettings* appSettings, QWidget* parent)
    : TerminalEmulatorView(parent), m_pane(std::move(pane)), m_appSettings(appSettings), m_commandTracker(screen()),
      m_commandMarkers(new CommandMarkers(screen(), this)) {
    // A null pane or null settings is replaced by one of the widget's own, so the code below can
    // use both without a test.
    if (!m_pane)
        m_pane = std::make_shared<TerminalPane>(QStringLiteral("Terminal"));
    if (!m_appSettings) {
        m_ownSettings = std::make_unique<settings::AppSettings>();
        m_appSettings = m_ownSettings.get();
    }
    m_commandTracker.setDelegate(this);
    connect(m_commandMarkers, &CommandMarkers::commandMarkerUpdated, this, &NotchTerminal::commandMarkerUpdated);

    m_particleTimer.setTimerType(Qt::PreciseTimer);
    // Integer division makes this 16 ms; tickParticles() measures the real time between ticks, so
    // the particles' speed does not rest on it.
    m_particleTimer.setInterval(1000 / 60);
    connect(&m_particleTimer, &QTimer::timeout, this, &NotchTerminal::tickParticles);
    connect(this, &TerminalEmulatorView::textTyped, this, &NotchTerminal::spawnParticles);

    m_highlightAnimation.setStartValue(0.0);
    m_highlightAnimation.setEndValue(3.0);
    m_highlightAnimation.setDuration(3000);
    connect(&m_highlightAnimation, &QVariantAnimation::valueChanged, this, [this] {
        if (m_highlightVisible)
            update(highlightUpdateArea());
    });
    connect(this, &TerminalEmulatorView::displayOffsetChanged, this, &NotchTerminal::updateHighlightPosition);
    // Lines dropped off a full scrollback move the highlighted line up the buffer.
    connect(screen(), &emulator::TerminalScreen::contentChanged, this, [this] {
        if (m_currentHighlight && screen()->droppedLineCount() != m_highlightDroppedLines)
            updateHighlightPosition();
    });
    connect(this, &TerminalEmulatorView::hyperlinkActivated, this,
            [this](const QString& url) { openLink(QUrl(url)); });

    setupProcessTerminationHandler();
    updateCommandDividerSettings();
}

NotchTerminal::NotchTerminal(QWidget* parent) : NotchTerminal(nullptr, nullptr, parent) {}

NotchTerminal::~NotchTerminal() {
    // The tracker is a member and outlives this body; without a delegate it can no longer call
    // into a widget that is being taken apart.
    m_commandTracker.setDelegate(nullptr);
}

// ---- Shell process ----

void NotchTerminal::setupProcessTerminationHandler() {
    connect(this, &TerminalEmulatorView::currentDirectoryChanged, this, [this](const QString& path) {
        // The pane, not the widget, receives it: a report already on its way still lands if the widget goes.
        TerminalPanePtr pane = m_pane;
        // The lambda holds the pane's shared pointer, so the pane lives at least until the path is
        // delivered.
        QMetaObject::invokeMethod(
            pane.get(), [pane, path] { pane->setCwd(path); }, Qt::QueuedConnection);
    });
    // Direct: the end may be reported on another thread, and processEnded() makes its own way to the main one.
    connect(this, &TerminalEmulatorView::processTerminated, this, &NotchTerminal::processEnded, Qt::DirectConnection);
}

void NotchTerminal::processEnded() {
    // The clean-up reads the model: it runs on the main thread whatever thread reports the end.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &NotchTerminal::processEnded, Qt::QueuedConnection);
        return;
    }
    if (m_onProcessTerminated) {
        // Called through a copy, so that the callback may replace or clear the member while it
        // runs.
        const auto callback = m_onProcessTerminated;
        callback();
    }
}

qint64 NotchTerminal::shellProcessId() const {
    return process() ? qint64(process()->pid()) : -1;
}

bool NotchTerminal::isShellRunning() const {
    return process() && process()->isRunning();
}

// ---- Commands ----

void NotchTerminal::commandDidStart(const std::optional<QString>& command) {
    m_hasReceivedOSC133 = true;
    m_currentCommand = command;
    // The pane learns of it in a later turn, after updates queued before it; if the widget goes
    // first, the call is dropped.
    QMetaObject::invokeMethod(
        this, [this, command] { m_pane->setCurrentCommand(command); }, Qt::QueuedConnection);
}

void NotchTerminal::commandDidEnd(const std::optional<QString>& command, const QString& output, int exitCode) {
    m_hasReceivedOSC133 = true;
    m_currentCommand.reset();
    // The last command and its output follow in the same turn as the pane and just before the callback, so
    // that a callback reads its own command even when several commands ended in one chunk.
    QMetaObject::invokeMethod(
        this,
        [this, command, output] {
            m_lastCommandOutput = output;
            m_lastCommand = command;
            m_pane->setCurrentCommand(std::nullopt);
            m_pane->setLastCommand(command);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [this, output, exitCode] {
            // A copy: the callback may put another one in its slot while it runs.
            if (const CommandFinishedCallback callback = m_onCommandFinished)
                callback(output, exitCode);
        },
        Qt::QueuedConnection);
}

// ---- Dividers and badges ----

void NotchTerminal::updateCommandDividerSettings() {
    const bool show = m_appSettings->showCommandDividers();
    // Clamped to between 0.05 and 1: a setting of 0 still gives a faint line at 0.05, and 1.4
    // counts as 1. To hide the dividers there is the show flag.
    const double startAlpha = std::max(std::min(m_appSettings->commandDividerOpacity(), 1.0), 0.05);
    const double endAlpha = std::max(std::min(m_appSettings->commandEndDividerOpacity(), 1.0), 0.05);
    setShowCommandDividers(show);
    setCommandDividerColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, float(startAlpha)));
    setCommandEndDividerColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, float(endAlpha)));
    setCommandDividerThickness(1);
    qCInfo(lcNotchTerminal, "Updated command divider settings: show=%s, startAlpha=%f, endAlpha=%f",
           show ? "true" : "false", startAlpha, endAlpha);
    update();
}

void NotchTerminal::setShowCommandDividers(bool show) {
    m_dividerStyle.showCommandDividers = show;
    update();
}

void NotchTerminal::setCommandDividerColor(const QColor& color) {
    m_dividerStyle.commandDividerColor = color;
    update();
}

void NotchTerminal::setCommandEndDividerColor(const QColor& color) {
    m_dividerStyle.commandEndDividerColor = color;
    update();
}

void NotchTerminal::setCommandDividerThickness(double thickness) {
    m_dividerStyle.commandDividerThickness = thickness;
    update();
}

// Takes rows just outside the view as well: screenRow -1 with 16-point cells gives a top of -16,
// which paintLineDecoration() needs for the neighbour above the first row.
RowGeometry NotchTerminal::rowGeometry(int screenRow) const {
    const QSizeF cell = cellSize();
    return {QRectF(0, screenRow * cell.height(), width(), cell.height()), double(width()), cell,
            std::max(1.0, devicePixelRatioF())};
}

// Relies on m_firstCommandEndRow as the last aboutToPaint() left it; a missing line or one without
// a marker gives a default decoration, which is not visible.
RowDecoration NotchTerminal::decorationOf(int bufferRow, int screenRow) const {
    const emulator::TerminalLine* line = screen()->line(bufferRow);
    if (!line || line->fields.marker == LineMarker::none)
        return {};
    return rowDecoration(line->fields, line->hasContent(), m_firstCommandEndRow == bufferRow, rowGeometry(screenRow),
                         m_dividerStyle);
}

void NotchTerminal::aboutToPaint() {
    m_statusBadgeLocations.clear();
    m_firstCommandEndRow.reset();
    const int top = displayOffset();
    const int rowCount = rows();
    // With dividers off these stay at their defaults, so rows that had a decoration in the last
    // pass differ from it and are drawn again with their neighbours.
    std::vector<PaintedDecoration> now(static_cast<size_t>(rowCount));
    if (m_dividerStyle.showCommandDividers) {
        const int lines = screen()->lineCount();
        // Searched from the oldest line, not from the top of the view, as the first command end
        // counts for the whole buffer.
        for (int i = 0; i < lines; ++i) {
            if (screen()->lineFields(i)->marker == LineMarker::commandEnd) {
                m_firstCommandEndRow = i;
                break;
            }
        }
        for (int r = 0; r < rowCount; ++r) {
            const int bufferRow = top + r;
            const emulator::TerminalLine* line = screen()->line(bufferRow);
            if (!line || line->fields.marker == LineMarker::none)
                continue;
            now[size_t(r)] = {bufferRow, line->fields, line->hasContent(), m_firstCommandEndRow == bufferRow};
            const RowDecoration decoration = decorationOf(bufferRow, r);
            if (decoration.badge)
                m_statusBadgeLocations.push_back({bufferRow, *decoration.badge, decoration.exitCode});
        }
    }
    // A decoration reaches into the rows beside its own; when one changes, those rows are drawn again too.
    m_neighbourRepaints.clear();
    const bool sameRows = m_paintedDecorations.size() == now.size();
    for (int r = 0; r < rowCount; ++r) {
        const PaintedDecoration& before = sameRows ? m_paintedDecorations[size_t(r)] : PaintedDecoration{};
        const PaintedDecoration& after = now[size_t(r)];
        // A row counts as changed by what it would draw. The buffer row matters only where a
        // marker is now: rows without one that scroll by have no decoration to move.
        const bool changed = before.fields != after.fields || before.hasContent != after.hasContent ||
                             before.first != after.first ||
                             (after.fields.marker != LineMarker::none && before.bufferRow != after.bufferRow);
        if (changed || !sameRows) {
            // A change in row 5 queues rows 4, 5 and 6; the ends are clamped, so a change in row 0
            // queues 0 and 1.
            for (int n = std::max(0, r - 1); n <= std::min(rowCount - 1, r + 1); ++n)
                m_neighbourRepaints.push_back(n);
        }
    }
    m_paintedDecorations = std::move(now);
}

void NotchTerminal::paintLineDecoration(QPainter& painter, const emulator::LinePaintContext& context) {
    if (!m_dividerStyle.showCommandDividers)
        return;
    painter.save();
    // The divider or badge of the row above or below may cross into this one, so all three are
    // drawn, clipped so that this row paints just its own slice.
    painter.setClipRect(QRectF(0, context.rect.top(), width(), context.rect.height()), Qt::IntersectClip);
    for (int k = context.bufferRow - 1; k <= context.bufferRow + 1; ++k)
        paintRowDecoration(painter, decorationOf(k, context.screenRow + (k - context.bufferRow)));
    painter.restore();
}

void NotchTerminal::paintOverlay(QPainter& painter, const QRect& dirty) {
    // Rows beside a changed decoration are drawn again, unless this pass drew everything (as when scrolling).
    if (!dirty.contains(rect())) {
        // This leads to one more pass; aboutToPaint() has already stored the new state, so unless
        // something changed meanwhile that pass finds no difference and the repaints end there.
        for (int r : m_neighbourRepaints)
            updateRows(r, r);
    }
    m_neighbourRepaints.clear();

    paintHighlight(painter);

    if (!m_particles.isEmpty()) {
        painter.save();
        // Particles are kept relative to the cursor's corner, so a burst moves along with the
        // cursor.
        painter.translate(cursorRect().topLeft());
        m_particles.draw(painter);
        painter.restore();
    }
}

void NotchTerminal::mousePressEvent(QMouseEvent* event) {
    // Shift takes the click back from a program that reads the mouse, so a badge answers to it
    // even then.
    const bool reported = isPressReported() && !(event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton && !reported) {
        for (const StatusBadgeLocation& badge : m_statusBadgeLocations) {
            if (badge.frame.contains(event->position())) {
                forgetLatchedReporting();
                emit statusBadgeClicked(badge.exitCode, badge.row);
                event->accept();
                return;
            }
        }
    }
    TerminalEmulatorView::mousePressEvent(event);
}

void NotchTerminal::resizeEvent(QResizeEvent* event) {
    TerminalEmulatorView::resizeEvent(event);
    // Posted, so the box is placed from the row count and cell size that stand once the resize is
    // done.
    QMetaObject::invokeMethod(this, &NotchTerminal::updateHighlightPosition, Qt::QueuedConnection);
}

// ---- Typing particles ----

void NotchTerminal::setEnableTypingConfettiEffect(bool enable) {
    m_enableTypingConfettiEffect = enable;
}

QRectF NotchTerminal::particleArea() const {
    if (m_particles.isEmpty())
        return {};
    return m_particles.bounds().translated(cursorRect().topLeft()).adjusted(-2, -2, 2, 2);
}

void NotchTerminal::spawnParticles(const QString& typed) {
    if (!m_enableTypingConfettiEffect || typed.trimmed().isEmpty())
        return;
    const QRectF caret = cursorRect();
    m_particles.addParticles(QPointF(caret.width() / 2, caret.height() / 2), 10);
    // The timer runs only while particles fly: an idle terminal does not wake up sixty times a second.
    if (!m_particleTimer.isActive()) {
        // Clock and last time start over together: otherwise the first step would span the whole
        // idle time and carry the new particles far along at once.
        m_particleClock.start();
        m_lastParticleUpdate = 0;
        m_particleTimer.start();
    }
    const QRectF area = particleArea();
    update(area.toAlignedRect());
    m_paintedParticleArea = area;
}

void NotchTerminal::tickParticles() {
    const double now = double(m_particleClock.nsecsElapsed()) / 1e9;
    m_particles.update(now - m_lastParticleUpdate);
    m_lastParticleUpdate = now;
    const QRectF area = particleArea();
    // The old area is included to wipe particles where they were; when the last one is gone, the
    // new area is null and the union is the old one.
    update(area.united(m_paintedParticleArea).toAlignedRect());
    m_paintedParticleArea = area;
    if (m_particles.isEmpty())
        m_particleTimer.stop();
}

} // namespace orvanta::terminal
