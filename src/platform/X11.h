#pragma once
// Small helpers over the X connection that Qt's xcb platform already holds. Every function is harmless
// (returns nothing, does nothing) when the application does not run on X11.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QList>
#include <QString>

#include <optional>

struct xcb_connection_t;

namespace orvanta::platform::x11 {

// The connection of the running QGuiApplication on the xcb platform, or nullptr.
xcb_connection_t* connection();
// The root window of the default screen, or 0.
quint32 rootWindow();
// Interned atom (cached), or 0.
quint32 atom(const char* name);

// A window property read as a list of 32-bit values (CARDINAL, WINDOW, ATOM), or empty.
QList<quint32> cardinalProperty(quint32 window, const char* property);
// A window property read as raw bytes (STRING, UTF8_STRING), or empty.
QByteArray byteProperty(quint32 window, const char* property);

// Sends a 32-bit client message to the root window with the EWMH event mask.
void sendRootClientMessage(quint32 window, const char* type, quint32 d0, quint32 d1 = 0, quint32 d2 = 0, quint32 d3 = 0,
                           quint32 d4 = 0);

// The window the window manager reports as active (_NET_ACTIVE_WINDOW), or 0.
quint32 activeWindow();
// Asks the window manager to activate `window` (_NET_ACTIVE_WINDOW as a pager would, so that focus-stealing
// prevention does not refuse it) and raises it.
void requestActivation(quint32 window);

// Whether a compositing manager runs on the default screen (_NET_WM_CM_Sn has an owner).
bool hasCompositingManager();

// Flushes pending requests.
void flush();

// Writes `image` (premultiplied ARGB, its own pixels, no scaling) into `window` with its top-left corner at
// `devicePosition`, straight to the server; false (and nothing sent) when the window is not a 32-bit one or the
// image is too large for one request. For a small, often-changing part of a window that its toolkit would
// otherwise repaint and hand over at far greater cost.
bool putImage(quint32 window, const QImage& image, QPoint devicePosition);

} // namespace orvanta::platform::x11
