#include "music/MusicViewStyle.h"

#include "platform/Symbols.h"
#include "platform/SystemColors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>

namespace orvanta::music {

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

void paintMaterial(QPainter& painter, const QRectF& rect, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(58, 58, 62, 165));
    painter.drawRoundedRect(rect, r, r);
    painter.setPen(QPen(withOpacity(Qt::white, 0.25), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    painter.restore();
}

void paintSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour, double radius,
                     const QPointF& offset) {
    if (colour.alpha() == 0 || radius <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Rings of falling strength stand in for a blur.
    const int steps = std::max(2, int(std::ceil(radius)));
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps;
        QColor ring = colour;
        ring.setAlphaF(float(colour.alphaF() * 1.6 / steps * (1.0 - double(i - 1) / steps)));
        painter.setBrush(ring);
        painter.drawRoundedRect(rect.translated(offset).adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                                cornerRadius + grow);
    }
    painter.restore();
}

QColor secondaryColour() {
    return platform::systemColor(platform::SystemColor::secondaryLabel);
}

double paintRatio(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

const QPixmap& PaintCache::picture(const QSize& size, double dpr, const std::function<void(QPainter&)>& draw) {
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    const bool sameShape = !m_picture.isNull() && m_picture.size() == pixels && m_picture.devicePixelRatio() == dpr;
    if (m_stale || !sameShape) {
        if (!sameShape) {
            m_picture = QPixmap(pixels);
            m_picture.setDevicePixelRatio(dpr);
        }
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        draw(picture);
        m_stale = false;
    }
    return m_picture;
}

void PaintCache::paint(QPainter& painter, const QSize& size, const std::function<void(QPainter&)>& draw,
                       const QPointF& at) {
    painter.drawPixmap(at, picture(size, paintRatio(painter), draw));
}

QPixmap sharedPicture(const QString& key, const QSize& size, double dpr, const std::function<void(QPainter&)>& draw) {
    const QString fullKey = key + QStringLiteral("@%1x%2x%3").arg(size.width()).arg(size.height()).arg(dpr);
    QPixmap picture;
    if (QPixmapCache::find(fullKey, &picture))
        return picture;
    picture = QPixmap((QSizeF(size) * dpr).toSize());
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        draw(painter);
    }
    QPixmapCache::insert(fullKey, picture);
    return picture;
}

void paintImageFill(QPainter& painter, const QImage& image, const QRectF& rect, double cornerRadius) {
    if (image.isNull())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
    const QSizeF source(image.size());
    const double scale = std::max(rect.width() / source.width(), rect.height() / source.height());
    const QSizeF shown(rect.width() / scale, rect.height() / scale);
    const QRectF cut((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2, shown.width(),
                     shown.height());
    painter.drawImage(rect, image, cut);
    painter.restore();
}

SymbolButton::SymbolButton(const QString& symbol, double pointSize, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_pointSize(pointSize),
      m_colour(platform::systemColor(platform::SystemColor::label)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void SymbolButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_cache.invalidate();
}

void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    m_cache.invalidate();
    update();
}

void SymbolButton::setSymbolColour(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    m_cache.invalidate();
    update();
}

void SymbolButton::setPadding(double padding) {
    m_padding = padding;
    updateGeometry();
}

void SymbolButton::setRing(bool ring) {
    if (ring == m_ring)
        return;
    m_ring = ring;
    m_cache.invalidate();
    update();
}

void SymbolButton::setDisc(const QColor& colour) {
    m_disc = colour;
    m_cache.invalidate();
    update();
}

QSize SymbolButton::sizeHint() const {
    const double side = m_pointSize * platform::symbolScale + 2 * m_padding;
    return {int(std::ceil(side)), int(std::ceil(side))};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Pressed, the symbol dims.
    if (isDown() != m_drawnDown) {
        m_drawnDown = isDown();
        m_cache.invalidate();
    }
    m_cache.paint(p, size(), [this](QPainter& q) { draw(q); });
}

void SymbolButton::draw(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    const double side = std::min(area.width(), area.height());
    const QRectF circle(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    if (m_disc.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_disc);
        p.drawEllipse(circle);
    }
    if (m_ring) {
        const QColor accent = platform::accentColor();
        p.setPen(QPen(accent, 1));
        p.setBrush(withOpacity(accent, 0.5));
        p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    QColor colour = m_colour;
    if (isDown())
        colour = withOpacity(colour, 0.6);
    platform::drawSymbol(p, m_symbol, area, colour, m_pointSize);
}

} // namespace orvanta::music
