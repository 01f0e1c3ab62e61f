/*
 * Turns encoded artwork bytes into pictures and redraws them at the size asked for. Each redraw
 * starts from a transparent canvas and stretches the source over its target, so the aspect ratio
 * is not kept. The now-playing path lets the decoder do the reduction where it can and redraws
 * otherwise. The functions share no state; a failure gives a null picture, an empty optional or,
 * when the now-playing redraw gets no canvas, the unreduced picture.
 */
#include "music/ArtworkImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cmath>

namespace orvanta::music {

namespace {

// Sides are cut to whole pixels: 50.5 points at 1.5 give 75. A side that comes to 0 gives a null
// image, which callers must check for before painting.
QImage canvas(const QSizeF& size, double scale) {
    QImage image(int(size.width() * scale), int(size.height() * scale), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and mosaic() may leave quadrants undrawn.
    image.fill(Qt::transparent);
    return image;
}

void drawStretched(QPainter& painter, const QImage& source, const QRectF& target) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in pixels, so size() takes in the whole picture whatever its device
    // pixel ratio.
    painter.drawImage(target, source, QRectF(QPointF(), QSizeF(source.size())));
}

} // namespace

QImage decodeImage(const QByteArray& data, const QSize& pixels) {
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Only JPEG's decoder reduces a picture as it decodes it, in its own colours. The other formats' reduced reads
    // scale the decoded bits, and lose a palette, a 1-bit colour table or 16-bit alpha on the way (noise, wrong
    // colours): they are decoded whole, and the painter, which reads every format in its own colours, reduces them.
    if (pixels.isValid() && !pixels.isEmpty() && size.isValid() &&
        (size.width() > pixels.width() || size.height() > pixels.height()) && reader.format() == "jpeg")
        reader.setScaledSize(pixels);
    QImage image = reader.read();
    // A failed read, scaled or not, gets a second try from the bytes at full size.
    if (image.isNull())
        return QImage::fromData(data);
    return image;
}

QImage decodeNowPlayingArtwork(const QByteArray& data, double scale) {
    const int pixels = int(std::trunc(scale * nowPlayingArtworkSide));
    QImage image = decodeImage(data, QSize(pixels, pixels));
    if (image.isNull() || (image.width() <= nowPlayingArtworkSide && image.height() <= nowPlayingArtworkSide))
        return image;
    // The pixels are already final, so only the ratio is set. At scale 1.33 there are trunc(212.8)
    // = 212 of them and the ratio is 1.325, which makes exactly 160 points.
    if (image.size() == QSize(pixels, pixels)) {
        image.setDevicePixelRatio(pixels / nowPlayingArtworkSide);
        return image;
    }
    return nowPlayingArtwork(image, scale);
}

QImage nowPlayingArtwork(const QImage& decoded, double scale) {
    if (decoded.isNull())
        return {};
    const QSizeF size = pointSize(decoded);
    if (size.width() <= nowPlayingArtworkSide && size.height() <= nowPlayingArtworkSide)
        return decoded;
    // The bitmap has trunc(scale × 160) pixels a side and stands for 160 points.
    const int pixels = int(std::trunc(scale * nowPlayingArtworkSide));
    if (pixels <= 0)
        return decoded;
    // A ratio of 1 lets the painter work in pixels; the real ratio is set once it has ended.
    QImage image = canvas({double(pixels), double(pixels)}, 1.0);
    if (image.isNull())
        return decoded;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawStretched(painter, decoded, QRectF(0, 0, pixels, pixels));
    painter.end();
    image.setDevicePixelRatio(pixels / nowPlayingArtworkSide);
    return image;
}

std::optional<QImage> downscaled(const QImage& image, const QSizeF& size, double scale) {
    if (image.isNull() || size.width() <= 0 || size.height() <= 0 || scale <= 0)
        return std::nullopt;
    QImage result = canvas(size, scale);
    if (result.isNull())
        return std::nullopt;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawStretched(painter, image, QRectF(QPointF(), size));
    return result;
}

QImage resized(const QImage& image, const QSizeF& size, double scale) {
    if (pointSize(image) == size)
        return image;
    return downscaled(image, size, scale).value_or(QImage());
}

QImage mosaic(const QList<QImage>& images, const QSizeF& size, double scale) {
    if (images.isEmpty())
        return {};
    if (images.size() == 1)
        return resized(images.first(), size, scale);
    QImage result = canvas(size, scale);
    if (result.isNull())
        return {};
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = size.width() / 2;
    const double h = size.height() / 2;
    // Remainder and whole division give column and row: i = 3 lands right and bottom. Pictures
    // past the fourth are left out.
    for (qsizetype i = 0; i < std::min<qsizetype>(images.size(), 4); ++i)
        drawStretched(painter, images.at(i), QRectF((i % 2) * w, (i / 2) * h, w, h));
    return result;
}

} // namespace orvanta::music
