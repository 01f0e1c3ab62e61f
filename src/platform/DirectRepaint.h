#pragma once
// A small area of a window that changes many times a second (an animated icon, the music bars) costs far more
// through the toolkit's own repaint, which clears its backing store, repaints every widget under the area, hands
// it to the server and then waits for the server before it may touch that area again, than the drawing itself.
// Here the window's widgets paint the area into an image of its own, exactly as they would into the backing
// store, and the image goes straight into the window. What lies under the widget is painted once and kept until
// the toolkit repaints part of it; each frame then paints only the widget over it (while nothing lies above the
// widget there). The backing store keeps its older picture of the area until
// the toolkit repaints it for another reason (which paints the area as it is then). Main thread only.
class QRect;
class QWidget;

namespace orvanta::platform {

// Repaints `area` (in `widget`'s coordinates) of `widget`'s window now, straight to the window; false when that
// cannot be done (no X11 window of 32 bits, not on screen, a fractional scale, an area too large): then the
// caller updates the area the usual way.
bool repaintDirectly(QWidget* widget, const QRect& area);

} // namespace orvanta::platform
