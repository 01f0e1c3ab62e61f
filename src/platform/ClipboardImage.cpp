#include "platform/ClipboardImage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace orvanta::platform {

ClipboardWriter::~ClipboardWriter() = default;

namespace {

class SystemClipboardWriter final : public ClipboardWriter {
  public:
    bool writeImage(const QImage& image, const QByteArray& png) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return false;
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), png);
        mime->setImageData(image);
        clipboard->clear();
        clipboard->setMimeData(mime);
        // The clipboard hands back our own data only while it holds it; when taking the selection failed it
        // answers for the other owner (or for nobody).
        return clipboard->mimeData() == mime;
    }
};

ClipboardWriter* installed = nullptr;

} // namespace

ClipboardWriter& ClipboardWriter::shared() {
    static SystemClipboardWriter system;
    return installed ? *installed : system;
}

void ClipboardWriter::setShared(ClipboardWriter* writer) {
    installed = writer;
}

} // namespace orvanta::platform
