#pragma once
// What the overlay window hosts (the notch view). Besides drawing itself it tells the window where it takes the
// pointer and what it paints, because the window covers the whole screen and lets everything else through.
#include <QRegion>
#include <QWidget>

namespace orvanta::overlay {

class OverlayContent : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // The content's outline (the notch, or its open panel): the pointer entering it is the hover, so it takes
    // the pointer even while the window lets mouse events through.
    virtual QRegion hitRegion() const = 0;
    // Everything that takes clicks while the window accepts mouse events (the outline and, say, a toast).
    virtual QRegion interactiveRegion() const { return hitRegion(); }
    // Everything that is painted (the window is cut to it when no compositor blends transparent pixels).
    virtual QRegion paintedRegion() const = 0;

  signals:
    // One of the regions changed.
    void regionsChanged();
};

} // namespace orvanta::overlay
