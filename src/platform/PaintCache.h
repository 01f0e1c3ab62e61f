#pragma once
// A still part of a view painted once into an image and then blitted, pixel for pixel where it was drawn: for
// what repaints often around a picture that seldom changes (a small animation over a shadowed, clipped, scaled
// artwork or a gradient-filled outline). The image lies on the device's pixel grid where the drawing lands, so
// the blit puts the same pixels where drawing them again would. Main thread only.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <type_traits>

class QPainter;

namespace orvanta::platform {

// A cache key of plain values, compared byte for byte (cheaper per frame than formatting numbers).
template <typename... Values> QByteArray paintCacheKey(const Values&... values) {
    static_assert((std::is_trivially_copyable_v<Values> && ...));
    QByteArray key;
    (key.append(reinterpret_cast<const char*>(&values), sizeof(Values)), ...);
    return key;
}

class PaintCache {
  public:
    // Paints `draw` (in the painter's coordinates, reaching no further than `area`) through the cache: drawn
    // again only when `key` (what the drawing depends on), the area or the painter's device placement changed.
    // A painter that rotates, shears or scales other than by its device's ratio draws directly.
    void paint(QPainter& painter, const QRectF& area, const QByteArray& key, const std::function<void(QPainter&)>& draw);
    void clear() { m_image = QImage(); }
    // How many times the picture has been drawn (tests).
    int drawCount() const { return m_drawCount; }

  private:
    QImage m_image;
    QByteArray m_key;
    QTransform m_transform; // the device transform it was drawn with, less the whole pixels of its place
    QRect m_pixels;         // where it lies in device pixels
    int m_drawCount = 0;
};

} // namespace orvanta::platform
