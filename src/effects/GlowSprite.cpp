#include "effects/GlowSprite.h"

#include <QHash>
#include <QPainter>

#include <cmath>
#include <vector>

namespace orvanta::effects {

namespace {

constexpr int cacheBound = 1024;

struct Key {
    std::uint32_t shape;
    int size16;
    QRgb fill;
    QRgb glow;
    int radius16;
    int offsetX16;
    int offsetY16;
    int scale8;
    friend bool operator==(const Key&, const Key&) = default;
};

size_t qHash(const Key& k, size_t seed = 0) {
    return qHashMulti(seed, k.shape, k.size16, k.fill, k.glow, k.radius16, k.offsetX16, k.offsetY16, k.scale8);
}

int sixteenths(double v) {
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e6, 1e6) * 16)) : 0;
}

double deviceScale(const QPainter& painter) {
    const QTransform t = painter.deviceTransform();
    const double s = std::sqrt(std::abs(t.determinant()));
    return std::isfinite(s) && s > 0 ? std::clamp(s, 0.125, 8.0) : 1.0;
}

// One pass of a Gaussian along lines of `count` values `step` apart, `lines` lines starting `next` apart.
void blurPass(std::vector<float>& values, const std::vector<float>& kernel, int count, int step, int lines, int next) {
    const int radius = int(kernel.size() / 2);
    std::vector<float> line(static_cast<size_t>(count));
    for (int l = 0; l < lines; ++l) {
        float* start = values.data() + l * next;
        for (int i = 0; i < count; ++i)
            line[size_t(i)] = start[i * step];
        for (int i = 0; i < count; ++i) {
            float v = 0;
            for (int k = std::max(-radius, -i); k <= radius && i + k < count; ++k)
                v += line[size_t(i + k)] * kernel[size_t(k + radius)];
            start[i * step] = v;
        }
    }
}

// A separable Gaussian blur of a w × h alpha map, in place.
void blurAlpha(std::vector<float>& alpha, int w, int h, double sigma) {
    if (sigma < 0.3)
        return;
    const int radius = int(std::ceil(sigma * 3));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = float(std::exp(-double(i * i) / (2 * sigma * sigma)));
        sum += kernel[size_t(i + radius)];
    }
    for (float& k : kernel)
        k /= sum;
    blurPass(alpha, kernel, w, 1, h, w); // rows
    blurPass(alpha, kernel, h, w, w, 1); // columns
}

GlowSprite build(const QPainterPath& shapeUp, const GlowSpriteKey& key, double scale) {
    GlowSprite sprite;
    // Images are y-down: the shape mirrored once here, and mirrored back when drawn.
    const QPainterPath shape = QTransform::fromScale(1, -1).map(shapeUp);
    const QPointF offset(key.glowOffset.x(), -key.glowOffset.y());
    const double margin = glowMargin(key.glowRadius, key.glowOffset) + 1;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * scale))),
                       std::max(1, int(std::ceil(bounds.height() * scale))));
    sprite.origin = -bounds.topLeft();

    auto canvas = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    };
    auto paintShape = [&](QImage& image, const QColor& colour, QPointF shift) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(sprite.origin + shift);
        p.fillPath(shape, colour);
    };
    sprite.body = canvas();
    paintShape(sprite.body, key.fill, {});

    // The shadow follows the shape's coverage (its fill's alpha included), blurred, in the shadow colour.
    QImage coverage = canvas();
    paintShape(coverage, key.fill, offset);
    const int w = pixels.width(), h = pixels.height();
    std::vector<float> alpha(size_t(w * h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y * w + x)] = float(qAlpha(line[x])) / 255.f;
    }
    blurAlpha(alpha, w, h, key.glowRadius * scale);
    sprite.glow = canvas();
    const QColor g = key.glowColour;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(sprite.glow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = std::clamp(alpha[size_t(y * w + x)] * g.alphaF(), 0.f, 1.f);
            line[x] = qRgba(int(std::lround(g.redF() * a * 255)), int(std::lround(g.greenF() * a * 255)),
                            int(std::lround(g.blueF() * a * 255)), int(std::lround(a * 255)));
        }
    }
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
    const double r = std::isfinite(glowRadius) ? std::max(glowRadius, 0.0) : 0.0;
    return 3 * r + std::max(std::abs(glowOffset.x()), std::abs(glowOffset.y()));
}

const GlowSprite& glowSprite(const QPainter& painter, const GlowSpriteKey& key,
                             const std::function<QPainterPath(double size)>& shape) {
    const double scale = std::round(deviceScale(painter) * 8) / 8;
    const Key k{key.shape,
                sixteenths(key.size),
                key.fill.rgba(),
                key.glowColour.rgba(),
                sixteenths(key.glowRadius),
                sixteenths(key.glowOffset.x()),
                sixteenths(key.glowOffset.y()),
                int(std::lround(scale * 8))};
    QHash<Key, GlowSprite>& sprites = cache();
    auto it = sprites.find(k);
    if (it != sprites.end())
        return *it;
    if (sprites.size() >= cacheBound)
        sprites.clear();
    return *sprites.insert(k, build(shape(k.size16 / 16.0), key, scale));
}

void drawGlowSprite(QPainter& painter, const GlowSprite& sprite, QPointF at, double rotation, double opacity,
                    double glowOpacity, QSizeF stretch) {
    if (sprite.isNull() || !(opacity > 0) || !std::isfinite(at.x()) || !std::isfinite(at.y()) ||
        !std::isfinite(rotation) || !std::isfinite(stretch.width()) || !std::isfinite(stretch.height()))
        return;
    painter.save();
    painter.translate(at);
    if (rotation != 0)
        painter.rotate(rotation * 180 / M_PI);
    if (stretch != QSizeF(1, 1))
        painter.scale(stretch.width(), stretch.height());
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double base = painter.opacity();
    const QPointF topLeft = -sprite.origin;
    const double glow = std::min(opacity, 1.0) * std::clamp(glowOpacity, 0.0, 1.0);
    if (glow > 0) {
        painter.setOpacity(base * glow);
        painter.drawImage(topLeft, sprite.glow);
    }
    painter.setOpacity(base * std::min(opacity, 1.0));
    painter.drawImage(topLeft, sprite.body);
    painter.restore();
}

int cachedGlowSpriteCount() {
    return int(cache().size());
}

} // namespace orvanta::effects
