#pragma once
// "ufo", the default notch icon: a 56 × 56 scene of twinkling stars and a small planet with a ring, circled by a
// saucer with blinking windows and a faint beam, with a trail of dots; every few seconds the saucer halts and
// abducts a small green figure from the planet's surface.
#include "effects/AnimatedIconView.h"
#include "effects/Glide.h"
#include "effects/LayerPainting.h"

#include <QImage>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QPainterPath;

namespace orvanta::effects {

class UFOIconView : public AnimatedIconView {
    Q_OBJECT
  public:
    // The two clocks and the abduction's state.
    struct Clocks {
        double animationPhase = 0; // advances every tick: planet, stars, trail
        double orbitTime = 0;      // advances except during an abduction: the saucer
        double frozenOrbitTime = 0;
        double nextAbductionTime = 0;
        double abductionProgress = 0;
        bool abductionActive = false;
    };
    // A shape layer with a position and a transform (a scale, then a rotation about its position).
    struct Figure {
        Glide<QPointF> position;
        Glide<double> scale{1.0};
        Glide<double> rotation{0.0};
        Glide<double> opacity{0.0};
        double zPosition = 0;
    };
    struct Saucer {
        Glide<double> containerRotation{0.0};
        Glide<double> containerOpacity{1.0};
        double containerZ = 0;
        Glide<QPointF> partPosition{QPointF(24, 0)}; // body, dome, windows and beam share it
        Glide<double> partScale{1.0};
        Glide<double> partRotation{0.0};
        Glide<double> beamOpacity{0.5};
        std::array<Glide<double>, 3> windowOpacity{Glide<double>(1.0), Glide<double>(1.0), Glide<double>(1.0)};
    };
    struct Spotlight {
        Glide<std::vector<QPointF>> path;
        Glide<double> opacity{0.0};
        double zPosition = 0.4;
    };

    explicit UFOIconView(const EffectEnvironment& environment, QObject* parent = nullptr);

    static constexpr double normalizePeriod = 400 * M_PI;

    Clocks& clocks() { return m_clocks; }
    const Clocks& clocks() const { return m_clocks; }
    const Saucer& saucer() const { return m_saucer; }
    const Spotlight& spotlight() const { return m_spotlight; }
    const Figure& victim() const { return m_victim; }
    const Figure& victimArms() const { return m_arms; }
    const std::array<Glide<double>, 20>& starOpacities() const { return m_starOpacity; }
    const std::array<Glide<QRectF>, 5>& trailLayers() const { return m_trail; }
    const std::array<Glide<double>, 5>& trailOpacities() const { return m_trailOpacity; }
    // Where the saucer is drawn at `now`: its position through the container's transform as presented (before
    // the first frame is drawn, the point on the orbit's circle).
    QPointF saucerPoint(double now) const;
    bool hasRendered() const { return m_rendered; }

  protected:
    void tick(double t) override;
    void draw(QPainter& painter, double now) const override;
    bool isGliding(double now) const override;
    double overflow() const override { return 14; }
    void rendered() override { m_rendered = true; }

  private:
    void updatePlanetAnimation(double now);
    void updateUFOOrbitAnimation(double now);
    void updateStarsAnimation(double now);
    void updateTrailAnimation(double now);
    void updateAbductionAnimation(double now);
    void normalizeTimeIfNeeded();
    void drawSaucer(QPainter& painter, double now) const;
    void drawFigure(QPainter& painter, const Figure& figure, const QPainterPath& path, bool filled, double now) const;

    EffectRandom m_random;
    Clocks m_clocks;
    Saucer m_saucer;
    Spotlight m_spotlight;
    Figure m_victim;
    Figure m_arms;
    std::array<Glide<double>, 20> m_starOpacity;
    Glide<double> m_atmosphereScale{1.0};
    Glide<double> m_atmosphereOpacity{1.0};
    Glide<double> m_ringRotation{0.0};
    std::array<Glide<QRectF>, 5> m_trail;
    std::array<Glide<double>, 5> m_trailOpacity;
    bool m_rendered = false;
    mutable CachedPicture m_planetPicture;
    mutable CachedPicture m_atmospherePicture;
    mutable CachedPicture m_ringPicture;
};

} // namespace orvanta::effects
