#pragma once
// "interstellar": coloured warp stars leave a small disc at the notch's centre, accelerate, stretch along their
// way, draw a fading trail and grow as they go.
#include "effects/ParticleEffectView.h"

#include <QColor>
#include <QLineF>

#include <optional>
#include <vector>

namespace orvanta::effects {

struct WarpStar {
    double startX = 0;
    double startY = 0;
    double x = 0;
    double y = 0;
    double baseSize = 1;
    double velocityX = 0;
    double velocityY = 0;
    double speed = 0;
    double acceleration = 1;
    double opacity = 0;
    double distanceTraveled = 0;
    double hue = 0;
    double trailLength = 0;
    QColor colour;
    // The layers as last drawn: nothing while the star is not drawn.
    struct Body {
        double width;
        double height;
        double angle; // of the motion, radians
    };
    std::optional<Body> body;
    std::optional<QLineF> trail;
    double trailWidth = 0;
};

class InterstellarEffect : public ParticleEffectView {
    Q_OBJECT
  public:
    InterstellarEffect(const notch::SpecialEffectGeometry& geometry, const EffectEnvironment& environment,
                       QObject* parent = nullptr);

    static constexpr int starCount = 25;
    std::vector<WarpStar>& stars() { return m_stars; }
    const std::vector<WarpStar>& stars() const { return m_stars; }
    // The distance at which a star is respawned: 120 × the multiplier.
    double maxDistance() const { return 120 * distanceMultiplier(); }

  protected:
    void tick() override;
    void draw(QPainter& painter) const override;
    QRectF particleBounds() const override;

  private:
    void respawnStar(WarpStar& star);

    std::vector<WarpStar> m_stars;
};

} // namespace orvanta::effects
