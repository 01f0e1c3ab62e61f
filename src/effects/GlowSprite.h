#pragma once
// Shapes with a soft shadow around them (glowing stars, snowflakes, petals, fireflies, glyphs). The shadow's blur
// is computed once per shape, size, turn, colour and device scale and the images are reused every frame, drawn
// with the layer's opacity; nothing is blurred per frame, and the images are only ever moved or scaled, never
// turned (turned image blits are the raster engine's slowest path).
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>

#include <cstdint>
#include <functional>

class QPainter;

namespace orvanta::effects {

struct GlowSprite {
    QImage body; // the shape in its fill colour
    QImage glow; // the shape's blurred shadow in the shadow colour, at full shadow opacity
    // Where the shape's own (0, 0) lies in both images, in logical units from their top-left corner.
    QPointF origin;
    // The shape over its shadow at one shadow opacity, made on first use: one blit instead of two.
    mutable QImage composite;
    mutable double compositeGlow = -1;
    bool isNull() const { return body.isNull(); }
};

struct GlowSpriteKey {
    std::uint32_t shape = 0; // what the shape is, chosen by the caller
    double size = 0;         // the size the shape is built from
    QColor fill;
    QColor glowColour;
    double glowRadius = 0; // the shadow's blur radius, points
    QPointF glowOffset;    // y-up
    double rotation = 0;   // radians, counter-clockwise: the shape is turned by it before its shadow is made
};

// The sprite for `key` at the painter's device scale, built from `shape` (y-up, around (0, 0), given the size
// rounded to 1/16 pt) when it is not cached yet.
const GlowSprite& glowSprite(const QPainter& painter, const GlowSpriteKey& key,
                             const std::function<QPainterPath(double size)>& shape);

// Draws the sprite with its (0, 0) at `at` (y-up scene), scaled by `scale`: the shadow at opacity × glowOpacity,
// then, unless `withBody` is false, the shape at opacity.
void drawGlowSprite(QPainter& painter, const GlowSprite& sprite, QPointF at, double opacity, double glowOpacity,
                    double scale = 1, bool withBody = true);

// The turn, among `steps` even steps of a shape's symmetry period, nearest to `rotation`: what a turning
// shape's shadow is made for.
double glowTurn(double rotation, double period, int steps = 16);

// How far a shadow of this blur radius and offset reaches beyond its shape.
double glowMargin(double glowRadius, QPointF glowOffset = {});

// The number of sprites held (the cache forgets everything past a bound).
int cachedGlowSpriteCount();

} // namespace orvanta::effects
