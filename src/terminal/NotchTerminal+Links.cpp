// Links in the pane's output: Super+click or Ctrl+click on a plain-text address (taken on the release, while
// no program takes the mouse and the terminal page shows; the pane need not have the keyboard), and the OSC 8
// links the emulator view reports. Super+click is the design's; GNOME-family window managers take it for
// window moves, so Ctrl+click, the emulator's own link click, works as well.
#include "terminal/NotchTerminal.h"

#include <QMouseEvent>

namespace orvanta::terminal {

bool NotchTerminal::hasHyperlinkPayload(QPoint cell) const {
    const emulator::TerminalLine* line = screen()->line(displayOffset() + cell.y());
    return line && cell.x() >= 0 && size_t(cell.x()) < line->cells.size() && line->cells[size_t(cell.x())].link != 0;
}

std::optional<QUrl> NotchTerminal::plainTextLink(QPoint cell) const {
    return plainTextLinkAt(*screen(), displayOffset() + cell.y(), cell.x());
}

bool NotchTerminal::shouldHandlePlainLinkClick(const QMouseEvent& event) const {
    return event.button() == Qt::LeftButton && (event.modifiers() & (Qt::MetaModifier | Qt::ControlModifier)) &&
           !isProgramTakingMouse() && (!m_linkClickGate || m_linkClickGate());
}

void NotchTerminal::openLink(const QUrl& url) {
    openTerminalLink(url, m_linkOpener ? *m_linkOpener : *LinkOpener::platform());
}

void NotchTerminal::mouseReleaseEvent(QMouseEvent* event) {
    if (shouldHandlePlainLinkClick(*event)) {
        const QPoint cell = cellAt(event->position());
        // A cell with an OSC 8 link of its own was the emulator's to open, on the press.
        if (!hasHyperlinkPayload(cell)) {
            if (const std::optional<QUrl> url = plainTextLink(cell)) {
                openLink(*url);
                // The press began a selection; ending it here selects nothing.
                TerminalEmulatorView::mouseReleaseEvent(event);
                event->accept();
                return;
            }
        }
    }
    TerminalEmulatorView::mouseReleaseEvent(event);
}

} // namespace orvanta::terminal
