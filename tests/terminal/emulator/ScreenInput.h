#pragma once
// Everything a screen sends to its program, typed, answered and pasted (brackets included), collected in order.
#include "terminal/emulator/TerminalScreen.h"

#include <QByteArray>

namespace orvanta::test {

inline void collectInput(terminal::emulator::TerminalScreen& screen, QByteArray& into) {
    using terminal::emulator::TerminalScreen;
    QObject::connect(&screen, &TerminalScreen::sendToProcess, [&into](const QByteArray& b) { into += b; });
    QObject::connect(&screen, &TerminalScreen::pasteToProcess,
                     [&into](const QByteArray& opening, const QByteArray& body, const QByteArray& closing) {
                         into += opening + body + closing;
                     });
}

} // namespace orvanta::test
