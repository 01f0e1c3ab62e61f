// Toasts, and the notch screenshot that reports through them.
#include "notch/NotchModel.h"

#include "notch/Animation.h"
#include "overlay/NotchWindow.h"
#include "platform/ClipboardImage.h"
#include "platform/Logging.h"
#include "platform/NewFile.h"
#include "settings/AppSettings.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QLayout>
#include <QStandardPaths>
#include <QWidget>

#include <cstring>

namespace orvanta::notch {

// A hide still pending from an earlier toast is cancelled first; otherwise it could close this
// message before its own duration has run.
void NotchModel::showToastNotification(const QString& message, double duration) {
    m_toastTask.cancel();
    setToastMessage(message);
    withAnimation(toastSpring, [&] { setShowToast(true); });
    m_toastTask.schedule(duration, this, [this] { withAnimation(toastSpring, [&] { setShowToast(false); }); });
}

// Closes the toast ahead of its timer. Only the visibility flag changes: the message text stays
// set while the toast animates away.
void NotchModel::hideToast() {
    m_toastTask.cancel();
    withAnimation(toastSpring, [&] { setShowToast(false); });
}

// The quotes keep "at" literal, since its letters would otherwise be read as format fields. The
// time is written with dots, so 14:07:09 becomes 14.07.09 and the name holds no colons.
QString NotchModel::screenshotFileName(const QDateTime& time) {
    return QStringLiteral("Orvanta Screenshot ") + time.toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) +
           QStringLiteral(".png");
}

QWidget* NotchModel::screenshotContentView() const {
    return m_notchWindow ? m_notchWindow->contentView() : nullptr;
}

// One capture runs at a time. Once the progress flag is set, every early return has to clear it,
// or all later requests would be skipped; on the full path it stays set until finishScreenshot
// clears it.
void NotchModel::takeScreenshot() {
    if (m_isScreenshotInProgress) {
        qCInfo(lcNotch, "Screenshot already in progress, skipping new request");
        return;
    }
    if (!m_notchWindow || !m_notchWindow->window())
        return;
    setIsScreenshotInProgress(true);

    QWidget* view = screenshotContentView();
    // The cast also yields null for a null view, so a missing content view ends here too.
    if (!qobject_cast<overlay::NotchHostingView*>(view)) {
        qCInfo(lcNotch, "Content view is not the expected NotchHostingView");
        setIsScreenshotInProgress(false);
        return;
    }
    // Styles and pending layout changes are applied before the size is read, so the bitmap and the
    // drawn children agree on the geometry.
    view->ensurePolished();
    if (QLayout* layout = view->layout())
        layout->activate();
    const QSize bounds = view->size();

    // The whole view at the display's pixel density, transparent where nothing is drawn.
    const qreal dpr = view->devicePixelRatioF();
    // The bitmap is sized in device pixels: a 640 × 200 view at a ratio of 1.5 needs 960 × 300.
    QImage capture(bounds * dpr, QImage::Format_ARGB32_Premultiplied);
    if (capture.isNull() || bounds.isEmpty()) {
        qCInfo(lcNotch, "Failed to create bitmap representation");
        setIsScreenshotInProgress(false);
        return;
    }
    // With the ratio set, painting uses the view's logical coordinates and fills the whole bitmap.
    // The fill is needed because a new QImage holds uninitialised pixels, and the crop relies on
    // alpha 0 where nothing was drawn.
    capture.setDevicePixelRatio(dpr);
    capture.fill(Qt::transparent);
    // DrawChildren alone leaves out the view's own window background, which could otherwise make
    // the empty margins opaque and defeat the crop.
    view->render(&capture, QPoint(), QRegion(), QWidget::DrawChildren);

    const QImage image = cropTransparentAreas(capture, QSizeF(bounds));
    // Any other value selects neither target: nothing is encoded, and the closing toast is the
    // generic one.
    const QString location = m_appSettings->screenshotSaveLocation();
    const bool toClipboard =
        location == QLatin1String("Clipboard") || location == QLatin1String("Clipboard and Desktop");
    const bool toDesktop = location == QLatin1String("Desktop") || location == QLatin1String("Clipboard and Desktop");
    bool copied = false;
    bool saved = false;

    // Encoded once for both targets; if it stays empty, both count as failed.
    QByteArray png;
    if (toClipboard || toDesktop) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    if (toClipboard)
        copied = !png.isEmpty() && platform::ClipboardWriter::shared().writeImage(image, png);
    if (toDesktop && !png.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // The Desktop folder is optional on Linux desktops; create it like a file manager would.
        QDir().mkpath(folder);
        // Names go down to the second and are easy to guess: a taken name, or a link planted at it, gets the
        // next free one rather than being replaced or written through.
        QString error;
        saved =
            platform::writeNewFile(folder, screenshotFileName(QDateTime::currentDateTime()), png, &error).has_value();
        if (!saved)
            qCWarning(lcNotch, "Failed to save screenshot to Desktop: %s", qUtf8Printable(error));
    }
    // The outcome is captured by value, so the report does not depend on this function's locals.
    m_screenshotCompletionTask.schedule(0, this,
                                        [this, location, copied, saved] { finishScreenshot(location, copied, saved); });
}

// Takes the location the capture used instead of reading the setting again, so the message fits
// what was done even if the setting has changed since.
void NotchModel::finishScreenshot(const QString& location, bool copied, bool saved) {
    QString message;
    if (location == QLatin1String("Clipboard"))
        message = copied ? QStringLiteral("Screenshot copied to clipboard.")
                         : QStringLiteral("Failed to copy screenshot to clipboard.");
    else if (location == QLatin1String("Desktop"))
        message = saved ? QStringLiteral("Screenshot saved to Desktop.")
                        : QStringLiteral("Failed to save screenshot to Desktop.");
    else if (location == QLatin1String("Clipboard and Desktop"))
        message = copied && saved ? QStringLiteral("Screenshot saved and copied.")
                                  : QStringLiteral("Screenshot operation partially failed.");
    else
        message = QStringLiteral("Screenshot taken.");
    showToastNotification(message, 3.0);
    setIsScreenshotInProgress(false);
}

// Cuts the capture down to the smallest rectangle holding every pixel with non-zero alpha, so
// faint shadows survive. A null or fully transparent capture, or a failed allocation, gives back
// the whole image.
QImage NotchModel::cropTransparentAreas(const QImage& capture, const QSizeF& originalSize) {
    auto uncropped = [&] {
        QImage whole = capture;
        // The ratio is worked out from the widths: 960 pixels over 640 logical units gives 1.5.
        if (!whole.isNull() && originalSize.width() > 0)
            whole.setDevicePixelRatio(whole.width() / originalSize.width());
        return whole;
    };
    if (capture.isNull())
        return uncropped();
    // The scan and the copy below both assume 4 bytes per pixel, hence the conversion of other
    // formats.
    const QImage pixels = capture.hasAlphaChannel() && capture.format() == QImage::Format_ARGB32_Premultiplied
                              ? capture
                              : capture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = pixels.width();
    const int h = pixels.height();
    // The bounds start inverted, so the first visible pixel sets all four; maxX still at -1
    // afterwards means none was found.
    int minX = w, minY = h, maxX = -1, maxY = -1;
    // Row by row through scan lines: rows may be padded beyond 4 × width bytes.
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    if (maxX < 0)
        return uncropped();
    // Both edges are inclusive, hence the + 1: visible columns 3 to 6 give a width of 4.
    const int cw = maxX - minX + 1;
    const int ch = maxY - minY + 1;
    QImage cropped(cw, ch, QImage::Format_ARGB32_Premultiplied);
    if (cropped.isNull())
        return uncropped();
    // Copied row by row because the two images can have different row strides. With minX 3 and
    // width 4, each row skips 12 bytes and copies 16.
    for (int y = 0; y < ch; ++y)
        std::memcpy(cropped.scanLine(y), pixels.constScanLine(minY + y) + size_t(minX) * 4, size_t(cw) * 4);
    cropped.setDevicePixelRatio(capture.devicePixelRatio());
    return cropped;
}

} // namespace orvanta::notch
