/*
 * Keeps a fixed set of falling glyphs that the constructor creates and tick() moves, fades and
 * sends back to the notch's bottom edge. draw() and particleBounds() both place a glyph through
 * frameOf(), so the painted position and the reported area stay in step. Outlines are built once
 * per glyph at a reference size and scaled when a sprite is made, so the flicker does not lay out
 * text again.
 */
#include "effects/MatrixRainEffect.h"

#include "effects/EffectColors.h"
#include "effects/GlowSprite.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>

#include <cmath>

namespace orvanta::effects {

namespace {

constexpr double glyphShadowRadius = 3;
constexpr int outlineSize = 64;

QFont glyphFont() {
    QFont font;
    font.setPixelSize(outlineSize);
    return font;
}

// The glyph's outline at 64 px, y-down, its line's top-left corner at (0, 0).
const QPainterPath& glyphOutline(const QString& glyph) {
    // Entries stay for the life of the program. The returned reference is for immediate use, since
    // a later insertion may move the entry.
    static QHash<QString, QPainterPath> outlines;
    auto it = outlines.find(glyph);
    if (it == outlines.end()) {
        const QFont font = glyphFont();
        QPainterPath path;
        // addText() places the baseline, so the ascent is added to bring the top of the line to y
        // = 0.
        path.addText(QPointF(0, QFontMetricsF(font).ascent()), font, glyph);
        it = outlines.insert(glyph, path);
    }
    return *it;
}

} // namespace

const QString& MatrixRainEffect::matrixChars() {
    static const QString chars = [] {
        QString s;
        for (char16_t c = 0xFF71; c <= 0xFF9D; ++c)
            s += QChar(c);
        s += QStringLiteral("0123456789");
        return s;
    }();
    return chars;
}

MatrixRainEffect::MatrixRainEffect(const notch::SpecialEffectGeometry& geometry, const EffectEnvironment& environment,
                                   QObject* parent)
    : ParticleEffectView(geometry, environment, 1.0 / 30, parent) {
    const double L = leftEdge(), R = rightEdge();
    for (int i = 0; i < columnCount; ++i) {
        MatrixChar c;
        c.fontSize = random().uniform(10, 14);
        c.glyph = randomGlyph();
        // If the edges leave no width between them, the glyphs all start at the middle of the
        // view.
        c.x = L < R ? random().uniform(L, R) : viewWidth() * 0.5;
        c.y = bottomEdge();
        c.velocityY = -random().uniform(2, 4);
        m_chars.push_back(c);
    }
    particlesCreated();
}

QString MatrixRainEffect::randomGlyph() {
    const QString& chars = matrixChars();
    if (chars.isEmpty())
        return QStringLiteral("0");
    return chars.mid(random().pick(int(chars.size())), 1);
}

void MatrixRainEffect::tick() {
    const double H = viewHeight(), D = distanceMultiplier();
    // With H = 200 and D = 1 the fade starts at 120 and lasts 80, so a glyph is at half opacity
    // after 160 and gone after 200. It respawns past 240, or sooner if it falls 50 below the view.
    const double fadeStart = 0.6 * H * D, fadeLength = 0.4 * H * D;
    for (MatrixChar& c : m_chars) {
        c.glyphChanges = 0;
        c.distanceTraveled += std::hypot(c.velocityX, c.velocityY);
        double opacity = 1;
        if (c.distanceTraveled > fadeStart)
            opacity = std::max(1 - (c.distanceTraveled - fadeStart) / fadeLength, 0.0);
        // A NaN distance or height would pass through the clamp, so anything not finite hides the
        // glyph.
        c.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
        c.y += c.velocityY;
        if (c.y < -50 || c.distanceTraveled > 1.2 * H * D) {
            // The maximum keeps the range from running backwards when the right edge lies left of
            // the left one.
            c.x = random().uniform(leftEdge(), std::max(leftEdge(), rightEdge()));
            c.velocityY = -random().uniform(2, 4);
            c.glyph = randomGlyph();
            ++c.glyphChanges;
            c.y = bottomEdge();
            c.opacity = 1;
            c.velocityX = 0;
            c.distanceTraveled = 0;
        } else {
            c.x += c.velocityX;
        }
        // The rain flickers: a third of the glyphs change every tick.
        if (random().pick(3) == 0) {
            c.glyph = randomGlyph();
            ++c.glyphChanges;
        }
        c.centred = true;
    }
}

QRectF MatrixRainEffect::frameOf(const MatrixChar& c) const {
    const double w = viewWidth() / 20, h = 20;
    if (!c.centred)
        return {c.x, c.y, w, h};
    // In a view 400 wide, a glyph at (100, 50) has its frame's corner at (90, 40) once centred,
    // and at (100, 50) before that.
    return {c.x - w / 2, c.y - h / 2, w, h};
}

void MatrixRainEffect::draw(QPainter& painter) const {
    const QColor green = rgb(0, 1, 0);
    const QColor shadow = rgb(0, 0.5, 0);
    for (const MatrixChar& c : m_chars) {
        if (c.opacity <= 0 || c.glyph.isEmpty())
            continue;
        // Rounding to half pixels lets glyphs share sprites: 12.3 becomes 12.5, and the range 10 …
        // 14 yields at most nine sizes.
        const double size = std::round(c.fontSize * 2) / 2;
        // The character fills the low 16 bits under the tag bit, so different glyphs get different
        // keys: U+FF71 gives 0x1FF71.
        const GlowSpriteKey key{0x10000u | c.glyph.at(0).unicode(), size, green, shadow, glyphShadowRadius, {}};
        const QString glyph = c.glyph;
        const GlowSprite& sprite = glowSprite(painter, key, [&glyph](double s) {
            // The negative y scale turns the y-down outline into the y-up scene; s = 16 gives k =
            // 0.25.
            const double k = s / outlineSize;
            return QTransform::fromScale(k, -k).map(glyphOutline(glyph));
        });
        // The text hangs from the top-left corner of its layer.
        const QRectF frame = frameOf(c);
        drawGlowSprite(painter, sprite, QPointF(frame.left(), frame.bottom()), c.opacity, 1.0);
    }
}

QRectF MatrixRainEffect::particleBounds() const {
    QRectF bounds;
    const double margin = glowMargin(glyphShadowRadius) + 1;
    for (const MatrixChar& c : m_chars) {
        const QRectF frame = frameOf(c);
        // A glyph may be wider than its layer; it is never wider than its font size.
        const QRectF glyph(frame.left(), frame.bottom() - std::max(20.0, 1.5 * c.fontSize),
                           std::max(frame.width(), c.fontSize * 1.2), std::max(20.0, 1.5 * c.fontSize));
        bounds |= glyph.adjusted(-margin, -margin, margin, margin);
    }
    return bounds;
}

} // namespace orvanta::effects
