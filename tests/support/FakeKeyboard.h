#pragma once
// Key presses as a keyboard sends them: X key codes through XTest, on a connection of their own, in the keyboard
// group in force (xdotool switches to the first group for the time of a key code it types).
#include <QList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace orvanta::test {

struct KeyEvent {
    xcb_keycode_t key;
    bool press; // false: the release
};

// Sends the presses and releases in order, then waits until the server has handled them.
inline bool sendKeyEvents(const QList<KeyEvent>& events) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    for (const KeyEvent& event : events)
        xcb_test_fake_input(c, event.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, event.key, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

// Presses the keys in order and releases them in reverse, then waits until the server has handled them.
inline bool typeKeys(const QList<xcb_keycode_t>& keys) {
    QList<KeyEvent> events;
    for (xcb_keycode_t key : keys)
        events.append({key, true});
    for (qsizetype i = keys.size() - 1; i >= 0; --i)
        events.append({keys[i], false});
    return sendKeyEvents(events);
}

} // namespace orvanta::test
