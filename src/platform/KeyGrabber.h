#pragma once
// System-wide key combinations: grabbing one makes its presses come to us whatever window has the focus.
// Combinations are given as the design's virtual key code and Carbon modifier bits (see KeyCodes.h).
#include <QObject>

#include <memory>

namespace orvanta::platform {

class KeyGrabber : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Grabs the combination under `id`. False when it cannot be grabbed: no counterpart for the key, or another
    // client holds the combination (reported at once, not later).
    virtual bool grab(quint32 id, int carbonKeyCode, unsigned carbonModifiers) = 0;
    // Releases the combination grabbed under `id`; harmless when there is none.
    virtual void ungrab(quint32 id) = 0;

    // The window system's implementation: X11 on the xcb platform, otherwise one that grabs nothing and
    // reports failure.
    static std::unique_ptr<KeyGrabber> create(QObject* parent = nullptr);

  signals:
    // A grabbed combination was pressed (delivered from the main event loop).
    void pressed(quint32 id);
};

} // namespace orvanta::platform
