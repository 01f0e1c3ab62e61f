// Input to the program, encoded by libvterm according to the modes the program set.
#include "terminal/emulator/TerminalScreen.h"

#include <vterm.h>

#include <QChar>

#include <algorithm>
#include <limits>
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
    const std::optional<QByteArray> body = pastedBytes(text, std::numeric_limits<qsizetype>::max() / 4);
    if (!body || body->isEmpty())
        return;
    const PasteBrackets brackets = pasteBrackets();
    emit pasteToProcess(brackets.opening, *body, brackets.closing);
}

TerminalScreen::PasteBrackets TerminalScreen::pasteBrackets() {
    flushOutput();
    vterm_keyboard_start_paste(m_vt);
    QByteArray opening = std::exchange(m_output, QByteArray());
    vterm_keyboard_end_paste(m_vt);
    return {std::move(opening), std::exchange(m_output, QByteArray())};
}

namespace {
// Pasted text is text: no control in it may act as a key. Without ESC (or the 8-bit CSI) no end bracket can be
// formed to close the paste early and run what follows (removing only whole brackets would let the pieces around
// one form a new one). The quit and suspend characters make the terminal drop the input the program has not read,
// the opening bracket with it, and end of file, NUL and DEL are keys to the program. Tab and the line breaks stay.
bool isDroppedFromPaste(char16_t u) {
    return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u < 0xa0);
}
} // namespace

std::optional<QByteArray> TerminalScreen::pastedBytes(QStringView text, qsizetype limit) {
    // One pass, writing UTF-8 as it goes: the controls go, a CR LF (with only dropped controls between) and a lone
    // LF become a CR, a lone surrogate becomes U+FFFD (as QString::toUtf8() has it).
    const qsizetype room = std::min(limit, 3 * text.size());
    QByteArray out(room + 4, Qt::Uninitialized); // a character's bytes may pass `room` before they are counted
    char* w = out.data();
    char* const end = w + room;
    const char16_t* p = text.utf16();
    const char16_t* const stop = p + text.size();
    while (p < stop) {
        char32_t c = *p++;
        if (c < 0x80) {
            if (c == u'\r' || c == u'\n') {
                if (c == u'\r') {
                    const char16_t* q = p;
                    while (q < stop && isDroppedFromPaste(*q))
                        ++q;
                    if (q < stop && *q == u'\n')
                        p = q + 1;
                }
                c = u'\r';
            } else if (isDroppedFromPaste(char16_t(c))) {
                continue;
            }
            *w++ = char(c);
        } else if (c < 0x800) {
            if (isDroppedFromPaste(char16_t(c)))
                continue;
            *w++ = char(0xc0 | (c >> 6));
            *w++ = char(0x80 | (c & 0x3f));
        } else {
            if (QChar::isSurrogate(c)) {
                if (QChar::isHighSurrogate(c) && p < stop && QChar::isLowSurrogate(*p))
                    c = QChar::surrogateToUcs4(char16_t(c), *p++);
                else
                    c = QChar::ReplacementCharacter;
            }
            if (c >= 0x10000) {
                *w++ = char(0xf0 | (c >> 18));
                *w++ = char(0x80 | ((c >> 12) & 0x3f));
            } else {
                *w++ = char(0xe0 | (c >> 12));
            }
            *w++ = char(0x80 | ((c >> 6) & 0x3f));
            *w++ = char(0x80 | (c & 0x3f));
        }
        if (w > end)
            return std::nullopt;
    }
    out.truncate(w - out.data());
    return out;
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
