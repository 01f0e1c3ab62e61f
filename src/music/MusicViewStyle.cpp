/*
 * Paints the shared look of the music views, either straight onto a painter or through kept
 * pictures. The material, shadow and image functions draw directly and restore the painter they
 * were given. Bar backgrounds and symbol buttons go through sharedPicture(), which looks a drawing
 * up in Qt's pixmap cache by a text key and draws it only when it is absent. PaintCache does the
 * same for a single owner, who has to call invalidate() when the content changes. In both cases
 * the caller is responsible for noticing change: a key or an invalidation that misses something
 * leaves an outdated picture on screen.
 */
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
    // Corners are held to half the shorter side, so a 40 by 20 bar asked for a radius of 16 gets
    // 10.
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(58, 58, 62, 165));
    painter.drawRoundedRect(rect, r, r);
    painter.setPen(QPen(withOpacity(Qt::white, 0.25), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-unit pen straddles its path, so the path moves in by half a unit to keep the whole
    // outline inside the rectangle.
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
    // Rings go from the widest and faintest to the narrowest and strongest, and overlap so that
    // strength builds up inwards. With a radius of 4 there are 4 steps: the first ring grows by 4
    // at 0.1 of the colour's alpha, the last by 1 at 0.4. Having at least two steps keeps the
    // factor at 0.8 or below, so the alpha stays in range.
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

namespace {

// The shadow has to go down first, since the translucent material lets it show through. The clip
// cuts off what the rings spread beyond the rectangle.
void drawBarBackground(QPainter& painter, const QRectF& rect, double radius, const QColor& shadow,
                       double shadowRadius) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    paintSoftShadow(painter, rect, radius, shadow, shadowRadius);
    paintMaterial(painter, rect, radius);
    painter.restore();
}

} // namespace

void paintBarBackground(QPainter& painter, const QRectF& rect, double radius, const QColor& shadow,
                        double shadowRadius) {
    const double dpr = paintRatio(painter);
    // Beyond its rounded ends (and a pixel of edge softening) every column of the bar is the same.
    const double end = std::ceil(std::min(radius, rect.height() / 2)) + 2;
    // Two ends and two spare columns between them: a radius of 20 on a height of 40 gives ends of
    // 22 and a sample 46 wide.
    const double sample = 2 * end + 2;
    const bool whole = rect.x() == std::round(rect.x()) && rect.y() == std::round(rect.y()) &&
                       rect.height() == std::round(rect.height());
    // Drawn directly when the bar is too narrow to have a middle to stretch, or when a fractional
    // position, height or pixel ratio would keep the copied pieces off whole pixels.
    if (rect.width() <= sample || !whole || dpr != std::round(dpr)) {
        drawBarBackground(painter, rect, radius, shadow, shadowRadius);
        return;
    }
    const QSize size(int(sample), int(rect.height()));
    // The height is not in this key because sharedPicture() appends the size and the pixel ratio
    // itself.
    const QString key = QStringLiteral("music.bar/%1/%2/%3").arg(radius).arg(shadow.rgba(), 0, 16).arg(shadowRadius);
    const QPixmap bar = sharedPicture(key, size, dpr, [&](QPainter& p) {
        drawBarBackground(p, QRectF(QPointF(0, 0), QSizeF(size)), radius, shadow, shadowRadius);
    });
    const double height = rect.height();
    const double px = dpr;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(QRectF(rect.left(), rect.top(), end, height), bar, QRectF(0, 0, end * px, height * px));
    // Source rectangles count device pixels, target rectangles logical units. A single pixel
    // column is stretched here, and smooth scaling is off so that its neighbours do not blend in.
    painter.drawPixmap(QRectF(rect.left() + end, rect.top(), rect.width() - 2 * end, height), bar,
                       QRectF(end * px, 0, 1, height * px));
    painter.drawPixmap(QRectF(rect.right() - end, rect.top(), end, height), bar,
                       QRectF((sample - end) * px, 0, end * px, height * px));
    painter.restore();
}

double paintRatio(const QPainter& painter) {
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// Redraws when marked stale or when the pixel size or ratio differs. The returned reference is to
// the member itself, so a later call may change what it shows.
const QPixmap& PaintCache::picture(const QSize& size, double dpr, const std::function<void(QPainter&)>& draw) {
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    const bool sameShape = !m_picture.isNull() && m_picture.size() == pixels && m_picture.devicePixelRatio() == dpr;
    if (m_stale || !sameShape) {
        if (!sameShape) {
            m_picture = QPixmap(pixels);
            m_picture.setDevicePixelRatio(dpr);
        }
        // A reused picture still holds the last drawing, which would show through translucent
        // parts of the new one.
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

// `draw` must depend on nothing that `key` leaves out, apart from size and ratio, which are added
// here. An entry the cache has dropped is simply drawn again.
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
    // The larger ratio makes the image cover the rectangle. A 200 by 100 image in a 64 by 64
    // square gets a scale of 0.64, so a 100 by 100 piece starting at x 50 is shown.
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

// Only a repaint is needed, as the size hint depends on the point size and padding and not on the
// symbol.
void SymbolButton::setSymbol(const QString& symbol) {
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setSymbolColour(const QColor& colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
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
    update();
}

// An invalid colour takes the disc away again.
void SymbolButton::setDisc(const QColor& colour) {
    m_disc = colour;
    update();
}

QSize SymbolButton::sizeHint() const {
    const double side = m_pointSize * platform::symbolScale + 2 * m_padding;
    return {int(std::ceil(side)), int(std::ceil(side))};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    // Buttons of one look share their picture (the header's come and go with every opened playlist).
    QPainter p(this);
    const QColor accent = m_ring ? platform::accentColor() : QColor();
    // Everything draw() reads from the button must appear in this key, or buttons that look
    // different would share a picture. The last number packs the state: 2 is enabled, 3 enabled
    // and pressed, 0 disabled. The accent colour counts only while there is a ring.
    const QString key = QStringLiteral("music.symbolbutton/") + m_symbol +
                        QStringLiteral("/%1/%2/%3/%4/%5")
                            .arg(m_pointSize)
                            .arg(m_colour.rgba(), 0, 16)
                            .arg(m_disc.isValid() ? m_disc.rgba() : 0u, 0, 16)
                            .arg(accent.isValid() ? accent.rgba() : 0u, 0, 16)
                            .arg(int(isDown()) + 2 * int(isEnabled()));
    const QSize area = size();
    p.drawPixmap(QPointF(), sharedPicture(key, area, paintRatio(p), [&](QPainter& q) { draw(q, area); }));
}

void SymbolButton::draw(QPainter& p, const QSize& size) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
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
    // A button that cannot act is dimmed.
    if (!isEnabled())
        colour = withOpacity(colour, 0.3);
    platform::drawSymbol(p, m_symbol, area, colour, m_pointSize);
}

} // namespace orvanta::music
