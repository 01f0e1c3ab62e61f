#pragma once
// A window of "another application": made on a connection of its own, with the class it is given, so that the
// window manager and our active-window watcher see a foreign client. It records the clicks and key presses it
// receives.
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace orvanta::test {

class ForeignWindow {
  public:
    ForeignWindow(const QByteArray& wmClass, const QRect& geometry = QRect(200, 200, 400, 300)) {
        m_connection = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->white_pixel,
                                   XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(geometry.x()),
                          int16_t(geometry.y()), uint16_t(geometry.width()), uint16_t(geometry.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                          values);
        const QByteArray classProperty = wmClass.toLower() + '\0' + wmClass + '\0';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            uint32_t(classProperty.size()), classProperty.constData());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(wmClass.size()), wmClass.constData());
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~ForeignWindow() {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
        xcb_disconnect(m_connection);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    quint32 id() const { return m_window; }
    xcb_connection_t* connection() const { return m_connection; }

    // Asks the window manager to activate it, as a user switching to it would.
    bool activate() const { return run({"windowactivate", "--sync", QString::number(m_window)}); }

    // Waits until the window manager manages the window (it gives it a WM_STATE then): until it has, the window
    // manager may still give the focus to the new window, away from one activated meanwhile.
    bool waitManaged(int timeoutMs = 10000) const {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, 8, "WM_STATE"), nullptr);
        const xcb_atom_t wmState = atom ? atom->atom : xcb_atom_t(XCB_NONE);
        std::free(atom);
        return wmState != XCB_NONE &&
               QTest::qWaitFor(
                   [&] {
                       xcb_get_property_reply_t* reply = xcb_get_property_reply(
                           m_connection,
                           xcb_get_property(m_connection, 0, m_window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 2),
                           nullptr);
                       const bool managed = reply && xcb_get_property_value_length(reply) > 0;
                       std::free(reply);
                       return managed;
                   },
                   timeoutMs);
    }

    // Takes the keyboard, as a window switcher does: every key goes to this window until ungrabKeyboard().
    bool grabKeyboard() {
        return QTest::qWaitFor(
            [&] {
                xcb_grab_keyboard_reply_t* reply =
                    xcb_grab_keyboard_reply(m_connection,
                                            xcb_grab_keyboard(m_connection, 0, m_window, XCB_CURRENT_TIME,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                            nullptr);
                const bool taken = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
                std::free(reply);
                return taken;
            },
            5000);
    }
    void ungrabKeyboard() {
        xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    // Waits for a button press on the window.
    bool waitForClick(int timeoutMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                readEvents();
                return m_clicks > 0;
            },
            timeoutMs);
    }
    int takeClicks() {
        waitForClick(0);
        const int clicks = m_clicks;
        m_clicks = 0;
        return clicks;
    }
    // Waits for a press of the key with this X key code while it has the focus.
    bool waitForKey(xcb_keycode_t key, int timeoutMs = 5000) {
        return QTest::qWaitFor(
            [&] {
                readEvents();
                return m_keys.contains(key);
            },
            timeoutMs);
    }
    // The X key codes of the key presses received since the last call, modifier keys included.
    QList<xcb_keycode_t> takeKeys() {
        readEvents();
        return std::exchange(m_keys, {});
    }

    static bool run(const QStringList& xdotoolArguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), xdotoolArguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

  private:
    void readEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const quint8 type = event->response_type & 0x7f;
            if (type == XCB_BUTTON_PRESS)
                ++m_clicks;
            else if (type == XCB_KEY_PRESS)
                m_keys.append(reinterpret_cast<xcb_key_press_event_t*>(event)->detail);
            std::free(event);
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    int m_clicks = 0;
    QList<xcb_keycode_t> m_keys;
};

} // namespace orvanta::test
