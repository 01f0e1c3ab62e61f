/*
 * Reads and changes X11 window state over the xcb connection that Qt owns, which is therefore
 * never closed here. Property reads resolve the name to an atom and then wait for the server's
 * reply, while outgoing requests sit in a buffer until flushed. The connection, the atoms and the
 * per-window drawing data are kept in static variables without locks, so calls belong on one
 * thread.
 */
#include "platform/X11.h"

#include <QGuiApplication>
#include <QHash>
#include <QSysInfo>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace orvanta::platform::x11 {

// The answer, nullptr included, is kept per application object and looked up again only when
// qGuiApp changes.
xcb_connection_t* connection() {
    // Asked many times a second by the frames sent straight to a window; the lookup is a dynamic cast.
    static const QGuiApplication* asked = nullptr;
    static xcb_connection_t* answer = nullptr;
    if (!qGuiApp)
        return nullptr;
    if (qGuiApp != asked) {
        asked = qGuiApp;
        // Forgetting the application on destruction matters because a later one could be allocated
        // at the same address and would then be given the old connection.
        QObject::connect(qGuiApp, &QObject::destroyed, [] { asked = nullptr; });
        auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        answer = native ? native->connection() : nullptr;
    }
    return answer;
}

namespace {
int defaultScreenNumber() {
    // Qt opens the display named by DISPLAY; its screen part picks the default screen.
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    // A dot counts only after the colon, since host names may contain dots too: ":0.1" gives 1,
    // while ":0" and "box.lan:0" give 0.
    if (dot > colon && colon >= 0)
        return display.mid(dot + 1).toInt();
    return 0;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Stops when the screens run out: with two screens and n = 5, rem reaches 0 after two steps
    // and the result is nullptr.
    for (int n = defaultScreenNumber(); it.rem && n > 0; --n)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}
} // namespace

quint32 rootWindow() {
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    xcb_screen_t* screen = defaultScreen(c);
    return screen ? screen->root : 0;
}

// The server creates a name it does not know yet, so 0 means the request failed or there is no
// connection. Failures are not cached and the next call asks again.
quint32 atom(const char* name) {
    static QHash<QByteArray, quint32> cache;
    xcb_connection_t* c = connection();
    if (!c)
        return 0;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const quint32 value = reply ? reply->atom : 0;
    std::free(reply);
    if (value)
        cache.insert(key, value);
    return value;
}

namespace {
// `length` counts 32-bit units, so 1024 reads at most 4096 bytes and anything longer is cut. The
// caller frees the reply. It is null when the server reports an error, for instance because the
// window is already gone.
xcb_get_property_reply_t* getProperty(quint32 window, const char* property, quint32 length) {
    xcb_connection_t* c = connection();
    const quint32 prop = atom(property);
    if (!c || !window || !prop)
        return nullptr;
    return xcb_get_property_reply(c, xcb_get_property(c, 0, window, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, length),
                                  nullptr);
}
} // namespace

QList<quint32> cardinalProperty(quint32 window, const char* property) {
    QList<quint32> values;
    xcb_get_property_reply_t* reply = getProperty(window, property, 1024);
    // A property that does not exist comes back with format 0, so this test rejects it along with
    // values of another width.
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 bytes make 3 values.
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            values.append(data[i]);
    }
    std::free(reply);
    return values;
}

QByteArray byteProperty(quint32 window, const char* property) {
    QByteArray bytes;
    xcb_get_property_reply_t* reply = getProperty(window, property, 4096);
    // Copying by length keeps embedded null bytes, which splitting WM_CLASS depends on.
    if (reply && reply->format == 8)
        bytes =
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

// `window` is what the message is about; the event itself goes to the root window, where the
// window manager listens.
void sendRootClientMessage(quint32 window, const char* type, quint32 d0, quint32 d1, quint32 d2, quint32 d3,
                           quint32 d4) {
    xcb_connection_t* c = connection();
    const quint32 root = rootWindow();
    if (!c || !root)
        return;
    xcb_client_message_event_t event;
    // Clears the fields not set below, so no stray stack bytes go to the server.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(type);
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = d3;
    event.data.data32[4] = d4;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// A 0 may also be the property's own value, when the window manager reports that no window is
// active.
quint32 activeWindow() {
    const QList<quint32> values = cardinalProperty(rootWindow(), "_NET_ACTIVE_WINDOW");
    return values.isEmpty() ? 0 : values.first();
}

void requestActivation(quint32 window) {
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    // Source indication 2 (a pager acting for the user) with CurrentTime, so that focus-stealing prevention
    // does not refuse a request the user made by hot key.
    sendRootClientMessage(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME, 0);
    // With no sibling named, "above" means the top of the whole stack.
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}

bool hasCompositingManager() {
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    // The selection name carries the screen number, "_NET_WM_CM_S0" for screen 0. Interning may
    // create the atom, so the owner decides, not the atom's existence.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber());
    const quint32 selection = atom(name.constData());
    if (!selection)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return owned;
}

void flush() {
    if (xcb_connection_t* c = connection())
        xcb_flush(c);
}

// Rows must be packed, as the request carries no stride. At 4 bytes a pixel, 181 x 181 (131044
// bytes) fits under the limit of 131072 and 182 x 182 (132496) does not.
bool putImage(quint32 window, const QImage& image, QPoint devicePosition) {
    xcb_connection_t* c = connection();
    if (!c || !window || image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // One request: a small image only (the core limit is 256 kB).
    if (image.sizeInBytes() > 128 * 1024 || image.bytesPerLine() != image.width() * 4)
        return false;
    struct Target {
        quint32 gc = 0;
        bool deep = false;
    };
    // The first call for a window waits for its geometry; later calls reuse the entry, which also
    // remembers windows that cannot be drawn to.
    static QHash<quint32, Target> targets;
    auto it = targets.find(window);
    if (it == targets.end()) {
        Target target;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        // Pixels go over as they lie in memory: the server must read 32-bit words least significant byte first.
        target.deep = geometry && geometry->depth == 32 &&
                      xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
                      QSysInfo::ByteOrder == QSysInfo::LittleEndian;
        std::free(geometry);
        if (target.deep) {
            // A graphics context works only with drawables of the same root and depth, so it is
            // created from the window itself.
            target.gc = xcb_generate_id(c);
            xcb_create_gc(c, target.gc, window, 0, nullptr);
        }
        it = targets.insert(window, target);
    }
    if (!it->deep)
        return false;
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, it->gc, quint16(image.width()), quint16(image.height()),
                  qint16(devicePosition.x()), qint16(devicePosition.y()), 0, 32, quint32(image.sizeInBytes()),
                  image.constBits());
    // Sends the pixels now instead of with some later request. True means the request was sent,
    // not that the server has confirmed it.
    xcb_flush(c);
    return true;
}

} // namespace orvanta::platform::x11
