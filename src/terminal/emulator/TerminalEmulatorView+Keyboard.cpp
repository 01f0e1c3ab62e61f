// Keys and input methods: what xterm sends for each key, with Alt as Meta when asked.
#include "terminal/emulator/TerminalEmulatorView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace orvanta::terminal::emulator {

namespace {

// Keypad digits and operators are looked up first. Other keys fall through to the second switch,
// so keypad arrows and paging keys arriving under their own key codes give the same result as the
// main block's. VTERM_KEY_NONE tells handleKey to go on to control characters and text.
VTermKey vtermKey(int key, bool keypad) {
    if (keypad) {
        switch (key) {
        case Qt::Key_0:
            return VTERM_KEY_KP_0;
        case Qt::Key_1:
            return VTERM_KEY_KP_1;
        case Qt::Key_2:
            return VTERM_KEY_KP_2;
        case Qt::Key_3:
            return VTERM_KEY_KP_3;
        case Qt::Key_4:
            return VTERM_KEY_KP_4;
        case Qt::Key_5:
            return VTERM_KEY_KP_5;
        case Qt::Key_6:
            return VTERM_KEY_KP_6;
        case Qt::Key_7:
            return VTERM_KEY_KP_7;
        case Qt::Key_8:
            return VTERM_KEY_KP_8;
        case Qt::Key_9:
            return VTERM_KEY_KP_9;
        case Qt::Key_Asterisk:
            return VTERM_KEY_KP_MULT;
        case Qt::Key_Plus:
            return VTERM_KEY_KP_PLUS;
        case Qt::Key_Comma:
            return VTERM_KEY_KP_COMMA;
        case Qt::Key_Minus:
            return VTERM_KEY_KP_MINUS;
        case Qt::Key_Period:
            return VTERM_KEY_KP_PERIOD;
        case Qt::Key_Slash:
            return VTERM_KEY_KP_DIVIDE;
        case Qt::Key_Enter:
            return VTERM_KEY_KP_ENTER;
        case Qt::Key_Equal:
            return VTERM_KEY_KP_EQUAL;
        default:
            break;
        }
    }
    switch (key) {
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    default:
        break;
    }
    // Function keys are numbered from 1: F5 gives Key_F5 - Key_F1 + 1 = 5. Keys past F12 are left
    // as VTERM_KEY_NONE.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
    return VTERM_KEY_NONE;
}

// Ctrl with a key that has a traditional control character (xterm's table).
int controlCharacter(int key) {
    // Letter key codes are the same with and without Shift, so Ctrl+C and Ctrl+Shift+C both give
    // 3.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        // Zero is a real result, the NUL byte, which is why the caller tests for >= 0 and "no
        // control character" is -1.
        return 0x00;
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return 0x1b;
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return 0x1c;
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return 0x1d;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Minus:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return 0x1f;
    case Qt::Key_Question:
    case Qt::Key_8:
        return 0x7f;
    default:
        return -1;
    }
}

} // namespace

// Accepting ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of
// triggering a matching shortcut. With Super held the event goes on to QWidget, and the shortcut
// can fire.
bool TerminalEmulatorView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Keys without Super belong to the program, not to application shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::MetaModifier)) {
            event->accept();
            return true;
        }
    }
    // QWidget::event would first try Tab and Backtab as a move of the focus, so they are handed to
    // keyPressEvent directly.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void TerminalEmulatorView::keyPressEvent(QKeyEvent* event) {
    // Shift with the paging keys scrolls the view through the scrollback.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // The comparison is exact: Ctrl+Shift+PageUp still goes to the program. The keypad bit was
    // masked out above so that the keypad's paging keys scroll as well. On the alternate screen
    // these keys belong to the program.
    if (mods == Qt::ShiftModifier && !m_screen->isAlternateScreenActive()) {
        // One row less than the view, so that a line of the old page stays in sight: 24 rows
        // scroll by 23. A view of one row still moves by one.
        const int page = std::max(1, rows() - 1);
        switch (event->key()) {
        case Qt::Key_PageUp:
            scrollLines(-page);
            event->accept();
            return;
        case Qt::Key_PageDown:
            scrollLines(page);
            event->accept();
            return;
        case Qt::Key_Home:
            setDisplayOffset(0);
            event->accept();
            return;
        case Qt::Key_End:
            scrollToBottom();
            event->accept();
            return;
        default:
            break;
        }
    }
    // Only a key that was consumed brings the view back to the newest output. Anything else, such
    // as a modifier pressed alone, goes to QWidget, which lets the parent have it.
    if (handleKey(event)) {
        event->accept();
        userInputSent();
    } else {
        QWidget::keyPressEvent(event);
    }
}

// Tries the keys with fixed bytes first, then the keys vtermKey knows, then Ctrl characters, and
// last the text the layout produced. True means the key was consumed.
bool TerminalEmulatorView::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::MetaModifier)
        return false; // Super combinations are the desktop's and the application's
    const int key = event->key();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // With the option off, Alt adds neither an ESC nor a modifier bit, so characters the layout
    // composes with Alt go out as plain text.
    const bool meta = (mods & Qt::AltModifier) && m_optionAsMetaKey;
    const bool keypad = mods & Qt::KeypadModifier;

    int vmods = VTERM_MOD_NONE;
    if (shift)
        vmods |= VTERM_MOD_SHIFT;
    if (ctrl)
        vmods |= VTERM_MOD_CTRL;
    if (meta)
        vmods |= VTERM_MOD_ALT;
    // Meta is sent as an ESC before the bytes: Alt+x becomes 1b 78.
    auto sendWithMeta = [&](QByteArray bytes) {
        if (meta)
            bytes.prepend('\x1b');
        send(bytes);
    };

    // These keys must be handled before the text path below, which strips control characters and
    // would drop their tab, carriage return, ESC or DEL.
    switch (key) {
    case Qt::Key_Backspace:
        // DEL; Ctrl gives ^H (erase word in many programs), Alt prefixes ESC.
        sendWithMeta(ctrl ? QByteArray("\x08") : QByteArray("\x7f"));
        return true;
    case Qt::Key_Tab:
        if (shift)
            m_screen->sendKey(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
        else
            sendWithMeta("\t");
        return true;
    // Qt reports Shift+Tab as Backtab, so the Shift modifier is supplied here instead of being
    // taken from the event.
    case Qt::Key_Backtab:
        m_screen->sendKey(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
        return true;
    case Qt::Key_Escape:
        sendWithMeta("\x1b");
        return true;
    // Ctrl and Shift make no difference to Return: the key is sent without modifiers, and only
    // Meta changes what goes out.
    case Qt::Key_Return:
        if (meta)
            send("\x1b\r");
        else
            m_screen->sendKey(VTERM_KEY_ENTER, VTERM_MOD_NONE);
        return true;
    // Only an unmodified keypad Enter is sent as a keypad key. With a modifier it is a carriage
    // return, with ESC before it for Meta.
    case Qt::Key_Enter:
        if (keypad && !meta && !ctrl && !shift)
            m_screen->sendKey(VTERM_KEY_KP_ENTER, VTERM_MOD_NONE);
        else
            sendWithMeta("\r");
        return true;
    default:
        break;
    }

    // With Ctrl or Meta held, keypad digits are not looked up as keypad keys and so reach the code
    // below: Ctrl with keypad 2 finds nothing here and then gives NUL from controlCharacter. Shift
    // alone keeps them keypad keys.
    if (const VTermKey vk = vtermKey(key, keypad && !(vmods & ~VTERM_MOD_SHIFT)); vk != VTERM_KEY_NONE) {
        m_screen->sendKey(vk, VTermModifier(vmods));
        return true;
    }

    if (ctrl) {
        const int control = controlCharacter(key);
        if (control >= 0) {
            // Built from a count and a character because the byte may be NUL, which a C string
            // would lose. Ctrl+C with Meta gives 1b 03.
            sendWithMeta(QByteArray(1, char(control)));
            return true;
        }
    }

    const QString text = event->text();
    if (text.isEmpty())
        return false;
    QString printable = text;
    printable.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    // A Ctrl combination outside the table is sent only if its text has something printable in it;
    // otherwise the key is left to the parent.
    if (ctrl && printable.isEmpty())
        return false;
    QByteArray bytes = (ctrl ? text : printable).toUtf8();
    if (bytes.isEmpty())
        return false;
    sendWithMeta(bytes);
    // Listeners get the characters without the ESC prefix, and Ctrl combinations are not
    // announced.
    if (!printable.isEmpty() && !ctrl)
        emit textTyped(printable);
    return true;
}

// One event can both commit text and change the composition, so the two parts are handled
// independently. Committed text goes to the program; the composition is only kept for paintEvent
// to draw.
void TerminalEmulatorView::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        sendText(commit);
        emit textTyped(commit);
        userInputSent();
    }
    if (m_preedit != event->preeditString()) {
        m_preedit = event->preeditString();
        // The whole widget is updated because the composed text can reach well past the cursor's
        // cell.
        update();
    }
    event->accept();
}

QVariant TerminalEmulatorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // In widget coordinates, so that the input method can place its candidate window at the
        // cursor.
        return cursorRect().toAlignedRect();
    case Qt::ImFont:
        return m_renderer.font();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return m_screen->cursorPosition().x();
    case Qt::ImSurroundingText:
        return m_screen->lineText(m_screen->cursorBufferRow());
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

} // namespace orvanta::terminal::emulator
