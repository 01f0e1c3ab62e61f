/*
 * Renders a path into two images, the filled shape and its blurred shadow, keeps them in one
 * shared hash and blits them on request. glowSprite() rounds the request into a Key, looks it up
 * and calls build() on a miss; drawGlowSprite() then paints the sprite and may store a merged
 * image in it. The returned reference points into the hash, and a later call that inserts can move
 * or drop its entries, so a sprite has to be drawn before the next one is asked for.
 */
#include "effects/GlowSprite.h"

#include "notch/NotchShadow.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace orvanta::effects {

namespace {

constexpr int cacheBound = 2048;

// Holds the request in whole numbers, so nearly equal requests share one sprite and equality is
// exact. The digits in a field's name are its multiplier: size16 is the size in sixteenths.
struct Key {
    std::uint32_t shape;
    int size16;
    QRgb fill;
    QRgb glow;
    int radius16;
    int offsetX16;
    int offsetY16;
    int turn1000;
    int scale8;
    friend bool operator==(const Key&, const Key&) = default;
};

size_t qHash(const Key& k, size_t seed = 0) {
    return qHashMulti(seed, k.shape, k.size16, k.fill, k.glow, k.radius16, k.offsetX16, k.offsetY16, k.turn1000,
                      k.scale8);
}

// Non-finite input becomes 0, and the clamp keeps the largest product, 1e6 × 1000, inside an int.
// A size of 10.03 gives 160.48, so 160, which is 10 once divided back.
int scaled(double v, double by) {
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e6, 1e6) * by)) : 0;
}

// The root of the determinant is the mean scale whatever the turn or mirroring: a 2× device has
// determinant 4 and gives 2. A singular transform falls back to 1.
double deviceScale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    const double s = std::sqrt(std::abs(t.determinant()));
    return std::isfinite(s) && s > 0 ? std::clamp(s, 0.125, 8.0) : 1.0;
}

GlowSprite build(const QPainterPath& shapeUp, const GlowSpriteKey& key, double scale) {
    GlowSprite sprite;
    // Images are y-down: the shape mirrored once here, and mirrored back when drawn.
    QTransform turnAndMirror;
    turnAndMirror.scale(1, -1);
    // QTransform applies the latest call first, so points are turned in y-up space and then
    // mirrored, which keeps the turn counter-clockwise.
    turnAndMirror.rotateRadians(key.rotation);
    const QPainterPath shape = turnAndMirror.map(shapeUp);
    const QPointF offset(key.glowOffset.x(), -key.glowOffset.y());
    // The extra unit leaves room for antialiased edges.
    const double margin = glowMargin(key.glowRadius, key.glowOffset) + 1;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * scale))),
                       std::max(1, int(std::ceil(bounds.height() * scale))));
    sprite.origin = -bounds.topLeft();

    auto paint = [&](QImage& image, const QColor& colour, QPointF shift) {
        image.fill(0);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(sprite.origin + shift);
        p.fillPath(shape, colour);
    };
    sprite.body = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    paint(sprite.body, key.fill, {});

    // The shadow follows the shape's coverage (its fill's alpha included), blurred, in the shadow colour.
    QImage coverage(pixels, QImage::Format_Alpha8);
    paint(coverage, key.fill, offset);
    notch::blurAlpha(coverage, key.glowRadius * scale);
    sprite.glow = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    sprite.glow.fill(key.glowColour);
    {
        QPainter p(&sprite.glow);
        // DestinationIn multiplies the flat shadow colour by the blurred coverage.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, coverage);
    }
    // Set only after painting: a painter opened on an image with a pixel ratio would apply the
    // scale a second time.
    sprite.body.setDevicePixelRatio(scale);
    sprite.glow.setDevicePixelRatio(scale);
    return sprite;
}

QHash<Key, GlowSprite>& cache() {
    static QHash<Key, GlowSprite> sprites;
    return sprites;
}

} // namespace

double glowMargin(double glowRadius, QPointF glowOffset) {
    // A radius of 4 with offset (1, -2) reaches 3 × 4 + 2 = 14.
    const double r = std::isfinite(glowRadius) ? std::max(glowRadius, 0.0) : 0.0;
    return 3 * r + std::max(std::abs(glowOffset.x()), std::abs(glowOffset.y()));
}

double glowTurn(double rotation, double period, int steps) {
    if (!std::isfinite(rotation) || !(period > 0) || steps <= 0)
        return 0;
    double r = std::fmod(rotation, period);
    if (r < 0)
        r += period;
    // The remainder folds the last half step back to 0: with period 1 and 16 steps, 0.98 gives
    // 15.68, rounds to 16 and becomes 0.
    return double(int(std::lround(r / period * steps)) % steps) * period / steps;
}

const GlowSprite& glowSprite(const QPainter& painter, const GlowSpriteKey& key,
                             const std::function<QPainterPath(double size)>& shape) {
    // Eighths match the key's scale8, so the images are built at exactly the scale they are filed
    // under: 1.3 becomes 1.25. The lower limit of 0.125 keeps this above zero.
    const double scale = std::round(deviceScale(painter) * 8) / 8;
    const Key k{key.shape,
                scaled(key.size, 16),
                key.fill.rgba(),
                key.glowColour.rgba(),
                scaled(key.glowRadius, 16),
                scaled(key.glowOffset.x(), 16),
                scaled(key.glowOffset.y(), 16),
                scaled(key.rotation, 1000),
                int(std::lround(scale * 8))};
    QHash<Key, GlowSprite>& sprites = cache();
    auto it = sprites.find(k);
    if (it != sprites.end())
        return *it;
    // A full cache is emptied whole, which ends every reference handed out before.
    if (sprites.size() >= cacheBound)
        sprites.clear();
    return *sprites.insert(k, build(shape(k.size16 / 16.0), key, scale));
}

void drawGlowSprite(QPainter& painter, const GlowSprite& sprite, QPointF at, double opacity, double glowOpacity,
                    double scale, bool withBody) {
    if (sprite.isNull() || !(opacity > 0) || !std::isfinite(at.x()) || !std::isfinite(at.y()) ||
        !std::isfinite(scale) || !(scale > 0))
        return;
    painter.save();
    painter.translate(at);
    if (scale != 1)
        painter.scale(scale, scale);
    painter.scale(1, -1);
    // Made at the device's scale, a sprite lands pixel for pixel: only a grown one needs smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != 1);
    const double base = painter.opacity();
    const QPointF topLeft = -sprite.origin;
    glowOpacity = std::clamp(glowOpacity, 0.0, 1.0);
    // A shadow opacity that stays the same (all but the fireflies') is drawn composited with the shape.
    if (withBody && glowOpacity > 0 && (sprite.compositeGlow < 0 || sprite.compositeGlow == glowOpacity)) {
        // The merged image is made for the first shadow opacity seen; a different one later takes
        // the two-blit path below.
        if (sprite.compositeGlow != glowOpacity) {
            sprite.composite = sprite.glow.copy();
            QPainter p(&sprite.composite);
            p.setOpacity(glowOpacity);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            // With DestinationIn only the source's alpha counts, so black at glowOpacity just
            // scales the shadow's alpha.
            p.fillRect(sprite.composite.rect(), Qt::black);
            p.setOpacity(1);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.drawImage(0, 0, sprite.body);
            sprite.compositeGlow = glowOpacity;
        }
        painter.setOpacity(base * std::min(opacity, 1.0));
        painter.drawImage(topLeft, sprite.composite);
        painter.restore();
        return;
    }
    const double glow = std::min(opacity, 1.0) * glowOpacity;
    if (glow > 0) {
        painter.setOpacity(base * glow);
        painter.drawImage(topLeft, sprite.glow);
    }
    if (withBody) {
        painter.setOpacity(base * std::min(opacity, 1.0));
        painter.drawImage(topLeft, sprite.body);
    }
    painter.restore();
}

int cachedGlowSpriteCount() {
    return int(cache().size());
}

} // namespace orvanta::effects
