/*
 * Puts overlay windows above the others and limits where they take clicks and where they show.
 * create() picks the X11 implementation when there is an X connection, else the recording one. On
 * X11, regions pass through deviceRectangles into the server's shape requests, and whether the
 * painted region is applied at all depends on the cached compositor answer.
 */
#include "platform/OverlaySurface.h"

#include "platform/X11.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace orvanta::platform {

OverlaySurface::~OverlaySurface() = default;

void RecordingOverlaySurface::activate(QWindow* window) {
    // Counted even for a null window, which the X11 version does not accept.
    ++activateCount;
    if (window) {
        window->raise();
        window->requestActivate();
    }
}

namespace {

std::vector<xcb_rectangle_t> deviceRectangles(const QWindow* window, const QRegion& region) {
    const qreal dpr = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(size_t(region.rectCount()));
    for (const QRect& r : region) {
        // Rounds outward so that no partly covered pixel is lost: at ratio 1.5, a rectangle from x
        // 1 to 3 spans 1.5 to 6 and becomes x 1, width 5. The +1 and -1 are there because QRect's
        // right and bottom are inclusive.
        const QRect d(QPoint(qFloor(r.left() * dpr), qFloor(r.top() * dpr)),
                      QPoint(qCeil((r.right() + 1) * dpr) - 1, qCeil((r.bottom() + 1) * dpr) - 1));
        rects.push_back(xcb_rectangle_t{int16_t(d.x()), int16_t(d.y()), uint16_t(d.width()), uint16_t(d.height())});
    }
    return rects;
}

class X11OverlaySurface final : public OverlaySurface {
  public:
    void configure(QWindow* window) override {
        xcb_connection_t* c = x11::connection();
        if (!c)
            return;
        const quint32 id = quint32(window->winId());
        static const char* const states[] = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                                             "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
        // Before mapping the window manager reads the properties (Qt keeps the states it finds there when it
        // writes its own); once the window is mapped it only listens to requests (action 1 = add).
        QList<quint32> atoms = x11::cardinalProperty(id, "_NET_WM_STATE");
        // Only missing states are added, since the replace below would otherwise wipe those
        // already set or list one twice.
        for (const char* state : states)
            if (!atoms.contains(x11::atom(state)))
                atoms.append(x11::atom(state));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                            uint32_t(atoms.size()), atoms.constData());
        // The window manager convention's value for a window shown on all desktops.
        const quint32 allDesktops = 0xFFFFFFFFu;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, x11::atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                            &allDesktops);
        // Waits for the server; without a reply the window counts as unmapped and only the
        // properties are set.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        if (mapped) {
            for (const char* state : states)
                x11::sendRootClientMessage(id, "_NET_WM_STATE", 1, x11::atom(state), 0, 1);
            x11::sendRootClientMessage(id, "_NET_WM_DESKTOP", allDesktops, 1);
        }
        xcb_flush(c);
    }

    void setInputRegion(QWindow* window, const QRegion& region) override { shape(window, XCB_SHAPE_SK_INPUT, region); }

    void setPaintedRegion(QWindow* window, const QRegion& region) override {
        xcb_connection_t* c = x11::connection();
        if (!c)
            return;
        // An XCB_NONE mask removes a cut made earlier without a compositor. Nothing here reapplies
        // the region when a compositor starts or stops; that takes another call.
        if (hasCompositor()) {
            // Whole window: the compositor blends the transparent parts.
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, xcb_window_t(window->winId()), 0, 0, XCB_NONE);
            xcb_flush(c);
            return;
        }
        shape(window, XCB_SHAPE_SK_BOUNDING, region);
    }

    void activate(QWindow* window) override {
        window->raise();
        window->requestActivate();
        x11::requestActivation(quint32(window->winId()));
    }

    bool hasCompositor() const override {
        // Asked at most once a second: the answer changes only when a compositor starts or stops.
        if (!m_checked.isValid() || m_checked.elapsed() > 1000) {
            m_hasCompositor = x11::hasCompositingManager();
            // Starting the timer also makes it valid, so the first call always asks.
            m_checked.start();
        }
        return m_hasCompositor;
    }

  private:
    static void shape(QWindow* window, xcb_shape_kind_t kind, const QRegion& region) {
        xcb_connection_t* c = x11::connection();
        if (!c)
            return;
        const std::vector<xcb_rectangle_t> rects = deviceRectangles(window, region);
        // Replaces the previous shape. Rounding can make neighbouring rectangles overlap, so the
        // server is promised no order. An empty region sends no rectangles: as an input shape,
        // clicks then pass through the whole window; as a bounding shape, nothing of it shows.
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window->winId()), 0, 0,
                             uint32_t(rects.size()), rects.data());
        xcb_flush(c);
    }

    // Mutable because the const hasCompositor() refreshes this cache, which each surface keeps for
    // itself.
    mutable QElapsedTimer m_checked;
    mutable bool m_hasCompositor = false;
};

} // namespace

std::unique_ptr<OverlaySurface> OverlaySurface::create() {
    // Decided once, at creation; a surface does not change its kind later.
    if (x11::connection())
        return std::make_unique<X11OverlaySurface>();
    return std::make_unique<RecordingOverlaySurface>();
}

} // namespace orvanta::platform
