// Input to the program, encoded by libvterm according to the modes the program set.
#include "terminal/emulator/TerminalScreen.h"

#include <vterm.h>

#include <utility>

namespace orvanta::terminal::emulator {

void TerminalScreen::sendKey(VTermKey key, VTermModifier modifiers) {
    vterm_keyboard_key(m_vt, key, modifiers);
    flushOutput(InputKind::typed);
}

void TerminalScreen::sendCharacter(char32_t character, VTermModifier modifiers) {
    vterm_keyboard_unichar(m_vt, uint32_t(character), modifiers);
    flushOutput(InputKind::typed);
}

void TerminalScreen::sendBytes(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    m_output.append(bytes);
    flushOutput(InputKind::typed);
}

void TerminalScreen::paste(const QString& text) {
    // Pasted text is text: no control in it may act as a key. Without ESC (or the 8-bit CSI) no end bracket can be
    // formed to close the paste early and run what follows (removing only whole brackets would let the pieces
    // around one form a new one). The quit and suspend characters make the terminal drop the input the program has
    // not read, the opening bracket with it, and end of file, NUL and DEL are keys to the program. Tab and the line
    // breaks stay.
    QString body = text;
    body.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u < 0xa0);
    });
    body.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (body.isEmpty())
        return;
    flushOutput();
    vterm_keyboard_start_paste(m_vt);
    const QByteArray opening = std::exchange(m_output, QByteArray());
    vterm_keyboard_end_paste(m_vt);
    const QByteArray closing = std::exchange(m_output, QByteArray());
    emit pasteToProcess(opening, body.toUtf8(), closing);
}

bool TerminalScreen::isBracketedPasteEnabled() const {
    // libvterm keeps the mode to itself; its paste start writes the bracket only while the mode is on.
    auto* self = const_cast<TerminalScreen*>(this);
    const qsizetype before = self->m_output.size();
    vterm_keyboard_start_paste(m_vt);
    const bool on = self->m_output.size() > before;
    self->m_output.truncate(before);
    return on;
}

void TerminalScreen::sendFocus(bool focused) {
    if (focused)
        vterm_state_focus_in(m_state);
    else
        vterm_state_focus_out(m_state);
    flushOutput(InputKind::report);
}

void TerminalScreen::sendMouseButton(int button, bool pressed, VTermModifier modifiers, QPoint cell) {
    if (m_mouseMode == MouseMode::off || button < 1 || button > 5)
        return;
    vterm_mouse_move(m_vt, std::clamp(cell.y(), 0, m_rows - 1), std::clamp(cell.x(), 0, m_columns - 1), modifiers);
    vterm_mouse_button(m_vt, button, pressed, modifiers);
    flushOutput(InputKind::report);
}

void TerminalScreen::sendMouseMove(QPoint cell, VTermModifier modifiers) {
    if (m_mouseMode == MouseMode::off)
        return;
    vterm_mouse_move(m_vt, std::clamp(cell.y(), 0, m_rows - 1), std::clamp(cell.x(), 0, m_columns - 1), modifiers);
    flushOutput(InputKind::report);
}

} // namespace orvanta::terminal::emulator
