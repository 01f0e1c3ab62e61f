#pragma once
// What the overlay needs of the window system: a window that floats above the others on every desktop, stays
// out of task bars and pagers, and takes the pointer only inside a region (everywhere else clicks go through
// to the windows beneath). Without a compositor, translucent pixels come out black, so the window's visible
// outline is also cut to the region that is painted.
#include <QRegion>

#include <memory>

class QWindow;

namespace orvanta::platform {

class OverlaySurface {
  public:
    virtual ~OverlaySurface();

    // Applies the floating, sticky, skip-taskbar and skip-pager states. Call once the window is mapped.
    virtual void configure(QWindow* window) = 0;
    // The region (window coordinates, device-independent pixels) where the window takes pointer events.
    virtual void setInputRegion(QWindow* window, const QRegion& region) = 0;
    // The region that is painted; without a compositor the window is cut to it, with one it is left whole.
    virtual void setPaintedRegion(QWindow* window, const QRegion& region) = 0;
    // Asks the window manager to activate and raise the window.
    virtual void activate(QWindow* window) = 0;
    // Whether translucent pixels blend with what lies beneath.
    virtual bool hasCompositor() const = 0;

    // The window system's implementation: X11 on the xcb platform, otherwise one that only remembers.
    static std::unique_ptr<OverlaySurface> create();
};

// Remembers what it was asked; for platforms without these facilities (offscreen) and for tests.
class RecordingOverlaySurface : public OverlaySurface {
  public:
    void configure(QWindow*) override { ++configureCount; }
    void setInputRegion(QWindow*, const QRegion& region) override { inputRegion = region; }
    void setPaintedRegion(QWindow*, const QRegion& region) override { paintedRegion = region; }
    void activate(QWindow* window) override;
    bool hasCompositor() const override { return true; }

    int configureCount = 0;
    int activateCount = 0;
    QRegion inputRegion;
    QRegion paintedRegion;
};

} // namespace orvanta::platform
