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
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    body.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // No escape sequence survives a paste: an end bracket in the text would close the paste early and run
    // what follows, and removing only whole brackets lets the pieces around one form a new one. Without
    // ESC (or the 8-bit CSI) no bracket can be formed.
    body.removeIf([](QChar c) { return c == QChar(0x1b) || c == QChar(0x9b); });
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
    flushOutput();
}

void TerminalScreen::sendMouseButton(int button, bool pressed, VTermModifier modifiers, QPoint cell) {
    if (m_mouseMode == MouseMode::off || button < 1 || button > 5)
        return;
    vterm_mouse_move(m_vt, std::clamp(cell.y(), 0, m_rows - 1), std::clamp(cell.x(), 0, m_columns - 1), modifiers);
    vterm_mouse_button(m_vt, button, pressed, modifiers);
    flushOutput();
}

void TerminalScreen::sendMouseMove(QPoint cell, VTermModifier modifiers) {
    if (m_mouseMode == MouseMode::off)
        return;
    vterm_mouse_move(m_vt, std::clamp(cell.y(), 0, m_rows - 1), std::clamp(cell.x(), 0, m_columns - 1), modifiers);
    flushOutput();
}

} // namespace orvanta::terminal::emulator
