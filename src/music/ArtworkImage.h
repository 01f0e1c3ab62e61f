#pragma once
// Artwork pictures: decoding, the reductions the views need and the four-tile playlist cover. Sizes are in points;
// a result's device pixel ratio says how many pixels stand for a point. Safe on any thread.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>

#include <optional>

namespace orvanta::music {

// Null when the bytes are no image. With `pixels`, a larger JPEG is decoded straight to that size, stretched (its
// decoder then skips most of the work); other formats come whole, for the reductions below.
QImage decodeImage(const QByteArray& data, const QSize& pixels = {});

// The now-playing artwork: at most 160 × 160 points are kept as they are; a larger picture is redrawn stretched to
// 160 × 160 points of `scale` pixels each.
inline constexpr double nowPlayingArtworkSide = 160;
QImage nowPlayingArtwork(const QImage& decoded, double scale);
// The same from the picture's bytes, decoding a large picture straight to its reduced size.
QImage decodeNowPlayingArtwork(const QByteArray& data, double scale);

// `image` drawn stretched into `size` points at `scale` pixels per point; nothing when a side is 0 or less.
std::optional<QImage> downscaled(const QImage& image, const QSizeF& size, double scale);

// `image` at `size` points: unchanged when it already is, else stretched (aspect ratio not kept).
QImage resized(const QImage& image, const QSizeF& size, double scale);

// A playlist cover from up to four pictures: one fills the whole; two to four take the quadrants in reading order
// (top left, top right, bottom left, bottom right), empty quadrants left transparent. Null without pictures.
QImage mosaic(const QList<QImage>& images, const QSizeF& size, double scale);

// The picture's size in points.
inline QSizeF pointSize(const QImage& image) {
    return image.deviceIndependentSize();
}

} // namespace orvanta::music
