#include "platform/PaintCache.h"

#include <QPainter>

#include <cmath>

namespace orvanta::platform {

void PaintCache::paint(QPainter& painter, const QRectF& area, const QByteArray& key,
                       const std::function<void(QPainter&)>& draw) {
    if (area.isEmpty())
        return;
    const QTransform device = painter.deviceTransform();
    // Only what blends plainly over what lies beneath comes out the same through an image.
    if (device.type() > QTransform::TxScale || painter.opacity() < 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        draw(painter);
        return;
    }
    const QRect pixels = device.mapRect(area).toAlignedRect();
    // The placement within a pixel decides the pixels; a move by whole pixels only moves them.
    const QTransform within = device * QTransform::fromTranslate(-pixels.x(), -pixels.y());
    if (m_image.isNull() || key != m_key || pixels.size() != m_pixels.size() || within != m_transform) {
        m_image = QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        QPainter p(&m_image);
        p.setRenderHints(painter.renderHints());
        p.setTransform(within);
        draw(p);
        p.end();
        m_image.setDevicePixelRatio(painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
        m_key = key;
        m_transform = within;
        ++m_drawCount;
    }
    m_pixels = pixels;
    // What maps the painter's coordinates to the device's without a transform of its own (the device's ratio and
    // where a widget lies in its window's backing store).
    const QTransform base = painter.worldTransform().inverted() * device;
    painter.save();
    painter.resetTransform();
    painter.drawImage(base.inverted().map(QPointF(pixels.topLeft())), m_image);
    painter.restore();
}

} // namespace orvanta::platform
