#include "terminal/CommandTracker.h"

#include "terminal/ShellIntegrationMarks.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QObject>

#include <algorithm>
#include <utility>

namespace orvanta::terminal {

using emulator::TerminalScreen;

namespace {
// zsh marks an output whose last line did not end with a % (# for the superuser) in reverse video right after it,
// then pads it off the line: a mark of the shell's, not of the output.
bool isPartialLineMark(const emulator::Cell& cell) {
    return (cell.ch == U'%' || cell.ch == U'#') && (cell.attrs & emulator::attrReverse);
}

// Blank lines before the output and blanks after it go; the first line keeps its indent.
QString trimmed(QString text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size() && text.at(i).isSpace(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            start = i + 1;
    }
    qsizetype end = text.size();
    while (end > start && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    text.remove(0, start);
    return text;
}
} // namespace

CommandTracker::CommandTracker(TerminalScreen* screen) : m_screen(screen) {
    m_marks = QObject::connect(screen, &TerminalScreen::shellIntegrationMark,
                               [this](const QByteArray& payload, int) { handleMark(payload); });
    const auto erased = [this](int first, int end) {
        if (!m_outputStart || m_outputStart->alternate != m_screen->isAlternateScreenActive())
            return;
        const Position from = {cursorPosition().line - m_screen->cursorBufferRow() + first, 0, m_outputStart->alternate};
        if (m_outputStart->line >= from.line && m_outputStart->line < from.line + (end - first))
            m_outputStart = from;
    };
    m_erased = QObject::connect(screen, &TerminalScreen::rowsErased, erased);
    // A reset blanks the screen's rows as an erase does.
    m_reset = QObject::connect(screen, &TerminalScreen::terminalReset, [this, erased] {
        erased(m_screen->scrollBase(), m_screen->scrollBase() + m_screen->rows());
    });
}

CommandTracker::~CommandTracker() {
    QObject::disconnect(m_marks);
    QObject::disconnect(m_erased);
    QObject::disconnect(m_reset);
}

CommandTracker::Position CommandTracker::cursorPosition() const {
    const bool alternate = m_screen->isAlternateScreenActive();
    // The alternate screen keeps no scrollback: its rows are its lines.
    return {(alternate ? 0 : m_screen->droppedLineCount()) + m_screen->cursorBufferRow(), m_screen->cursorPosition().x(),
            alternate};
}

void CommandTracker::handleMark(const QByteArray& payload) {
    if (payload.startsWith("L;")) {
        m_currentCommand = QString::fromUtf8(payload.sliced(2));
        if (m_delegate)
            m_delegate->commandDidStart(m_currentCommand);
    } else if (payload == "C") {
        m_outputStart = cursorPosition();
    } else if (payload.startsWith("D;")) {
        const QByteArrayView status = QByteArrayView(payload).sliced(2);
        m_lastExitCode = status.isEmpty() ? 0 : parseExitCode(status).value_or(0);
        const QString output = m_outputStart ? shownSince(*m_outputStart) : QString();
        m_outputStart.reset();
        const std::optional<QString> command = std::exchange(m_currentCommand, std::nullopt);
        if (m_delegate)
            m_delegate->commandDidEnd(command, output, m_lastExitCode);
    }
}

QString CommandTracker::shownSince(const Position& start) const {
    const Position end = cursorPosition();
    if (start.alternate != end.alternate)
        return {}; // the screen it began on is not the one shown
    const qint64 base = end.line - m_screen->cursorBufferRow(); // the line of buffer row 0
    qint64 firstRow = start.line - base;
    int firstColumn = start.column;
    if (firstRow < 0) { // its first lines left the scrollback
        firstRow = 0;
        firstColumn = 0;
    }
    // Up to the cell before the cursor.
    qint64 lastRow = end.line - base;
    int lastColumn = end.column - 1;
    if (lastColumn < 0) {
        --lastRow;
        lastColumn = m_screen->columns() - 1;
    }
    if (lastRow < firstRow)
        return {};
    // The newest rows, as many as the bound holds.
    qint64 cells = 0;
    for (qint64 row = lastRow; row > firstRow; --row) {
        cells += qint64(m_screen->line(int(row))->cells.size());
        if (cells > maxOutputCells) {
            firstRow = row;
            firstColumn = 0;
            break;
        }
    }
    // The output ends at its last cell that shows something.
    bool found = false;
    while (!found && lastRow >= firstRow) {
        const std::vector<emulator::Cell>& cells = m_screen->line(int(lastRow))->cells;
        const int from = lastRow == firstRow ? firstColumn : 0;
        for (int col = std::min(lastColumn, int(cells.size()) - 1); col >= from; --col) {
            if (!cells[size_t(col)].isBlank()) {
                found = true;
                lastColumn = isPartialLineMark(cells[size_t(col)]) ? col - 1 : col;
                break;
            }
        }
        if (!found) {
            --lastRow;
            lastColumn = m_screen->columns() - 1;
        }
    }
    if (!found || (lastRow == firstRow && lastColumn < firstColumn))
        return {};
    return trimmed(m_screen->textRange(int(firstRow), firstColumn, int(lastRow), lastColumn));
}

} // namespace orvanta::terminal
