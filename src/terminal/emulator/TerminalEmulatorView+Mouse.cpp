// Mouse and wheel: reports to programs that asked for them, otherwise selection, links and
// scrolling through the scrollback.
#include "terminal/emulator/TerminalEmulatorView.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWheelEvent>

namespace orvanta::terminal::emulator {

namespace {
// Super is not passed on: only Shift, Alt and Ctrl have a bit here.
VTermModifier mouseModifiers(Qt::KeyboardModifiers mods) {
    int m = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier)
        m |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier)
        m |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier)
        m |= VTERM_MOD_CTRL;
    return VTermModifier(m);
}

// Zero means a button that cannot be reported, which handleMousePress then treats as a local
// click. Numbers 4 and 5 are the wheel's, sent from wheelEvent.
int buttonNumber(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}
} // namespace

// Gives a point in buffer rows, so it stays on its text when the view scrolls. The row may lie one
// above or below the view, which lets a drag past the edge take in the next line.
TerminalSelection::Point TerminalEmulatorView::selectionPointAt(QPointF position, bool roundToBoundary) const {
    const qreal cw = m_renderer.cellWidth();
    const int row = int(std::floor(position.y() / m_renderer.cellHeight()));
    // Rounding finds the nearest gap between characters, flooring the cell under the pointer. With
    // cells 8 wide, x = 13 gives gap 2 but cell 1. That is why the upper bound is columns() for
    // gaps and columns() - 1 for cells.
    const int column = roundToBoundary ? int(std::lround(position.x() / cw)) : int(std::floor(position.x() / cw));
    return {displayOffset() + std::clamp(row, -1, rows()),
            std::clamp(column, 0, roundToBoundary ? columns() : columns() - 1)};
}

void TerminalEmulatorView::mousePressEvent(QMouseEvent* event) {
    // Counting clicks here, not through Qt's double-click event, gives triple clicks too.
    const bool near =
        (event->position() - m_lastClickPosition).manhattanLength() < QApplication::styleHints()->startDragDistance();
    const bool quick =
        m_lastClick.isValid() && m_lastClick.elapsed() < QApplication::styleHints()->mouseDoubleClickInterval();
    // Distance and time are measured from the previous press. A slow, distant or non-left press
    // starts again at 1, and a fourth quick click stays at 3.
    m_clickCount = event->button() == Qt::LeftButton && near && quick ? std::min(m_clickCount + 1, 3) : 1;
    m_lastClick.start();
    m_lastClickPosition = event->position();
    handleMousePress(event, m_clickCount);
}

// Qt delivers the second press of a pair as this event instead of a press, so it is passed on to
// be counted and reported like the others.
void TerminalEmulatorView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TerminalEmulatorView::handleMousePress(QMouseEvent* event, int clickCount) {
    // Whether the program gets the press is decided before the press moves the keyboard here: a click
    // that focuses a pane is the user's, not the program's.
    const bool gateOpen = isPressReported();
    m_latchedReporting.reset();
    // Shift keeps the press for the user even while the program takes the mouse, so that text can
    // still be selected.
    const bool report = gateOpen && !(event->modifiers() & Qt::ShiftModifier);
    setFocus(Qt::MouseFocusReason);
    const QPoint cell = cellAt(event->position());
    if (report) {
        if (const int button = buttonNumber(event->button())) {
            m_screen->sendMouseButton(button, true, mouseModifiers(event->modifiers()), cell);
            // Remembered so that the release goes to the program too, even if Shift is pressed or
            // reporting ends in between.
            m_reportedButtons |= event->button();
            event->accept();
            return;
        }
    }
    if (event->button() == Qt::MiddleButton) {
        pasteText(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        const TerminalLine* line = m_screen->line(displayOffset() + cell.y());
        // A line can hold fewer cells than the view has columns, so the column is checked first. A
        // link of 0 means none; a click without a link goes on to the selection.
        if (line && size_t(cell.x()) < line->cells.size() && line->cells[size_t(cell.x())].link) {
            const QString url = m_screen->hyperlink(line->cells[size_t(cell.x())].link);
            if (!url.isEmpty()) {
                emit hyperlinkActivated(url);
                event->accept();
                return;
            }
        }
    }
    if ((event->modifiers() & Qt::ShiftModifier) && hasSelection() && clickCount == 1) {
        m_selection.extend(*m_screen, selectionPointAt(event->position(), true));
    } else {
        const auto mode = clickCount == 3   ? TerminalSelection::Mode::line
                          : clickCount == 2 ? TerminalSelection::Mode::word
                                            : TerminalSelection::Mode::character;
        // Character selections start at a gap between cells; words and lines need the cell that
        // was clicked.
        m_selection.start(*m_screen, selectionPointAt(event->position(), mode == TerminalSelection::Mode::character),
                          mode);
    }
    m_selecting = true;
    setSelectionChanged();
    event->accept();
}

void TerminalEmulatorView::mouseMoveEvent(QMouseEvent* event) {
    // Kept for autoScrollSelection, which runs while the pointer rests and no move events arrive.
    m_lastMousePosition = event->position();
    // A selection being dragged stays with the user even if the program starts taking the mouse
    // meanwhile.
    if (isMouseReportingActive() && !(m_selecting && (event->buttons() & Qt::LeftButton))) {
        const auto mode = m_screen->mouseMode();
        // Mode move reports all motion, mode drag only while a button whose press was reported is
        // held. Either way the return below keeps the motion from the selection.
        if (mode == TerminalScreen::MouseMode::move ||
            (mode == TerminalScreen::MouseMode::drag && (m_reportedButtons & event->buttons()))) {
            m_screen->sendMouseMove(cellAt(event->position()), mouseModifiers(event->modifiers()));
        }
        return;
    }
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    // The timer is started only when idle: starting it again on each move would restart its
    // interval, and a moving pointer could keep it from firing.
    const bool outside = event->position().y() < 0 || event->position().y() > height();
    if (outside && !m_autoScroll.isActive())
        m_autoScroll.start();
    else if (!outside)
        m_autoScroll.stop();
    const bool character = m_clickCount <= 1;
    m_selection.extend(*m_screen, selectionPointAt(event->position(), character));
    setSelectionChanged();
}

void TerminalEmulatorView::autoScrollSelection() {
    // Selecting can end without a release, as when the alternate screen is switched; the timer
    // then stops itself here.
    if (!m_selecting) {
        m_autoScroll.stop();
        return;
    }
    const qreal y = m_lastMousePosition.y();
    // Scrolling comes before the extension because selectionPointAt adds the display offset, which
    // the scroll has just changed.
    scrollLines(y < 0 ? -1 : 1);
    m_selection.extend(*m_screen, selectionPointAt(m_lastMousePosition, m_clickCount <= 1));
    setSelectionChanged();
}

void TerminalEmulatorView::mouseReleaseEvent(QMouseEvent* event) {
    // Decided by who got the press, not by the current mouse mode, so the program sees a release
    // for each press it was sent.
    if (m_reportedButtons & event->button()) {
        m_reportedButtons &= ~event->button();
        m_screen->sendMouseButton(buttonNumber(event->button()), false, mouseModifiers(event->modifiers()),
                                  cellAt(event->position()));
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        m_autoScroll.stop();
        // The X11 convention: what is selected can be pasted with the middle button.
        const QString text = selectedText();
        // A plain click selects nothing and must not wipe what is already there for the middle
        // button.
        if (!text.isEmpty() && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(text, QClipboard::Selection);
        event->accept();
        return;
    }
    event->ignore();
}

void TerminalEmulatorView::wheelEvent(QWheelEvent* event) {
    // Whole steps of 120 eighths of a degree; touchpads send smaller deltas that add up.
    m_wheelRemainder += event->angleDelta().y();
    // Division rounds toward zero and the rest keeps its sign: three deltas of -50 reach -150,
    // which is one step of -1 with -30 carried over.
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    event->accept();
    if (steps == 0)
        return;
    if (isMouseReportingActive()) {
        // Each step is a press of button 4 (up) or 5 (down), with no release.
        const QPoint cell = cellAt(event->position());
        for (int i = 0; i < std::abs(steps); ++i)
            m_screen->sendMouseButton(steps > 0 ? 4 : 5, true, mouseModifiers(event->modifiers()), cell);
        return;
    }
    if (m_screen->isAlternateScreenActive()) {
        // Full-screen programs without mouse reporting scroll with the arrow keys.
        for (int i = 0; i < 3 * std::abs(steps); ++i)
            m_screen->sendKey(steps > 0 ? VTERM_KEY_UP : VTERM_KEY_DOWN, VTERM_MOD_NONE);
        return;
    }
    // A positive step is a turn away from the user and goes to older lines, hence the minus: one
    // step up scrolls by -3.
    scrollLines(-3 * steps);
}

} // namespace orvanta::terminal::emulator
