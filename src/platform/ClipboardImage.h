#pragma once
// Puts an image on the clipboard as PNG (and as an image for applications that ask for one).
#include <QByteArray>
#include <QImage>

namespace orvanta::platform {

class ClipboardWriter {
  public:
    virtual ~ClipboardWriter();
    // True only when the clipboard really holds the image afterwards (on X11: this process owns the selection).
    virtual bool writeImage(const QImage& image, const QByteArray& png) = 0;

    // The system clipboard. Tests may install their own (not owned; nullptr restores the default).
    static ClipboardWriter& shared();
    static void setShared(ClipboardWriter* writer);
};

} // namespace orvanta::platform
