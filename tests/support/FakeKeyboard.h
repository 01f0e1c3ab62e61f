#pragma once
// Key presses as a keyboard sends them: X key codes through XTest, on a connection of their own, in the keyboard
// group in force (xdotool switches to the first group for the time of a key code it types).
#include <QList>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace orvanta::test {

// Presses the keys in order and releases them in reverse, then waits until the server has handled them.
inline bool typeKeys(const QList<xcb_keycode_t>& keys) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    for (xcb_keycode_t key : keys)
        xcb_test_fake_input(c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (qsizetype i = keys.size() - 1; i >= 0; --i)
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keys[i], XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

} // namespace orvanta::test
