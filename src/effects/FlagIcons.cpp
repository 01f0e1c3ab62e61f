/*
 * Draws striped flags whose outlines are recomputed from the clock. create() picks colours and
 * phase step by id, tick() gives each stripe a new outline to glide to, and draw() fills the
 * outlines shown at that moment. Colours and stripe layers are paired by index, so both lists must
 * keep the same length and order.
 */
#include "effects/FlagIcons.h"

#include "effects/EffectColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

FlagIconView::FlagIconView(const QList<QColor>& colors, double phaseOffset, const EffectEnvironment& environment,
                           QObject* parent)
    : AnimatedIconView(QSizeF(28, 20), 1.0 / 15, environment, parent, Axis::down), m_stripeColors(colors),
      m_phaseOffset(phaseOffset), m_stripeLayers(size_t(colors.size())) {}

FlagIconView* FlagIconView::create(const QString& id, const EffectEnvironment& environment, QObject* parent) {
    const QColor white(Qt::white);
    if (id == QLatin1String("transflag")) {
        const QColor blue = rgb(0.36, 0.81, 0.98), pink = rgb(0.96, 0.66, 0.72);
        return new FlagIconView({blue, pink, white, pink, blue}, 0.2, environment, parent);
    }
    if (id == QLatin1String("lgbtflag"))
        return new FlagIconView({rgb(0.89, 0, 0.07), rgb(1, 0.55, 0), rgb(1, 0.93, 0), rgb(0, 0.51, 0.18),
                                 rgb(0, 0.32, 0.65), rgb(0.46, 0.03, 0.53)},
                                0.15, environment, parent);
    if (id == QLatin1String("femboyflag")) {
        const QColor rose = rgb(1, 0.71, 0.82), pink = rgb(0.96, 0.66, 0.72), blue = rgb(0.64, 0.87, 0.93);
        return new FlagIconView({rose, pink, blue, white, blue, pink, rose}, 0.18, environment, parent);
    }
    if (id == QLatin1String("lesbianflag"))
        return new FlagIconView(
            {rgb(0.84, 0.32, 0.2), rgb(1, 0.6, 0.4), white, rgb(0.85, 0.46, 0.63), rgb(0.64, 0.2, 0.4)}, 0.25,
            environment, parent);
    return nullptr;
}

// Both edges carry the same wave, so a stripe keeps its height while it ripples. The point count
// must not vary with time, or Glide would jump to the new outline instead of gliding.
std::vector<QPointF> FlagIconView::createWavingStripePath(double yOffset, double height, double time, double phase) {
    std::vector<QPointF> points;
    // 27 whole x positions from 2 to 28, once for each edge.
    points.reserve(54);
    for (int x = 2; x <= 28; ++x)
        points.emplace_back(x, yOffset + 1.5 * std::sin(3 * time + 0.3 * x + phase));
    for (int x = 28; x >= 2; --x)
        points.emplace_back(x, yOffset + height + 1.5 * std::sin(3 * time + 0.3 * x + phase));
    return points;
}

void FlagIconView::tick(double t) {
    const int n = int(m_stripeLayers.size());
    if (n == 0)
        return;
    // Stripes share 20 points: five are 4 high, six about 3.33.
    const double h = 20.0 / n;
    // The phase step makes the facing edges of two stripes part slightly, by up to 3 × sin(step /
    // 2). For the largest step in create(), 0.25, that is about 0.37 points, less than the half
    // point of overlap in draw().
    for (int i = 0; i < n; ++i)
        m_stripeLayers[size_t(i)].set(createWavingStripePath(h * i, h, t, m_phaseOffset * i), t);
}

std::vector<std::vector<QPointF>> FlagIconView::stripePaths() const {
    std::vector<std::vector<QPointF>> paths;
    // target() needs a value, so a stripe without one yields an empty list. These are the outlines
    // being glided to, not those on show.
    for (const auto& stripe : m_stripeLayers)
        paths.push_back(stripe.has() ? stripe.target() : std::vector<QPointF>());
    return paths;
}

std::vector<QPointF> FlagIconView::presentedStripePath(int index, double now) const {
    // at() throws for an index out of range; a negative one turns into a huge size_t and throws
    // too.
    return m_stripeLayers.at(size_t(index)).presented(now);
}

bool FlagIconView::isGliding(double now) const {
    return std::any_of(m_stripeLayers.begin(), m_stripeLayers.end(),
                       [now](const auto& stripe) { return stripe.isGliding(now); });
}

void FlagIconView::draw(QPainter& painter, double now) const {
    // The pole, with the stripes over it.
    painter.fillRect(QRectF(0, 0, 2, 20), grey(0.3));
    painter.setPen(Qt::NoPen);
    for (size_t i = 0; i < m_stripeLayers.size(); ++i) {
        if (!m_stripeLayers[i].has())
            continue;
        // A copy, so raising its first half, the top edge, leaves the gliding outline untouched.
        std::vector<QPointF> points = m_stripeLayers[i].presented(now);
        // Each stripe reaches half a point into the one drawn before it, so that no seam of background shows
        // between two antialiased edges.
        if (i > 0)
            for (size_t k = 0; k < points.size() / 2; ++k)
                points[k].ry() -= 0.5;
        painter.setBrush(m_stripeColors.at(qsizetype(i)));
        painter.drawPolygon(points.data(), int(points.size()));
    }
}

} // namespace orvanta::effects
