#pragma once
// The four effects whose particles leave the notch's left, bottom and right edges, drift downwards and outwards in
// a straight line, fade after a distance the distance multiplier scales, and are then respawned on an edge: small
// glowing stars, pulsing fireflies, six-pointed snowflakes and cherry-blossom petals. One spawn rule and one
// motion rule; shapes, colours, sizes, speeds and a few ranges differ by effect.
#include "effects/ParticleEffectView.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>

#include <vector>

namespace orvanta::effects {

enum class EdgeParticleKind { stars, fireflies, snow, sakura };

// The records of Star, Firefly, Snowflake and Petal in one: fireflies do not rotate, only fireflies glow.
struct EdgeParticle {
    double startX = 0;
    double startY = 0;
    double x = 0;
    double y = 0;
    double size = 0;
    double rotation = 0;
    double rotationSpeed = 0;
    double velocityX = 0;
    double velocityY = 0;
    double fadeStartDistance = 0;
    double opacity = 1; // the fade factor
    double distanceTraveled = 0;
    double glowPhase = 0;
    double glowSpeed = 0;
    // The layer as last set: its opacity and its shadow's opacity.
    double layerOpacity = 1;
    double shadowOpacity = 0;
};

class EdgeParticlesView : public ParticleEffectView {
    Q_OBJECT
  public:
    struct Style {
        int count;
        double sizeMin, sizeMax;
        QColor fill;
        QColor shadowColour;
        QPointF shadowOffset; // y-up
        double shadowRadius;
        double shadowOpacity;
        double speedMin, speedMax;
        bool rotates;
        double rotationSpeedMax;
        bool glows;
        double bottomFloorAtCreation, bottomFloorOnRespawn;
        double bottomHeadingMaxAtCreation, bottomHeadingMaxOnRespawn;
    };
    static const Style& style(EdgeParticleKind kind);

    EdgeParticlesView(EdgeParticleKind kind, const notch::SpecialEffectGeometry& geometry,
                      const EffectEnvironment& environment, QObject* parent = nullptr);

    EdgeParticleKind kind() const { return m_kind; }
    std::vector<EdgeParticle>& particles() { return m_particles; }
    const std::vector<EdgeParticle>& particles() const { return m_particles; }
    // The particle's outline around (0, 0), y-up, for a size.
    static QPainterPath shape(EdgeParticleKind kind, double size);

  protected:
    void tick() override;
    void draw(QPainter& painter) const override;
    QRectF particleBounds() const override;

  private:
    void spawn(EdgeParticle& particle, bool creating);

    EdgeParticleKind m_kind;
    const Style& m_style;
    std::vector<EdgeParticle> m_particles;
};

// The effects by their names.
class FallingStarsEffect : public EdgeParticlesView {
  public:
    FallingStarsEffect(const notch::SpecialEffectGeometry& g, const EffectEnvironment& e, QObject* parent = nullptr)
        : EdgeParticlesView(EdgeParticleKind::stars, g, e, parent) {}
};
class FirefliesEffect : public EdgeParticlesView {
  public:
    FirefliesEffect(const notch::SpecialEffectGeometry& g, const EffectEnvironment& e, QObject* parent = nullptr)
        : EdgeParticlesView(EdgeParticleKind::fireflies, g, e, parent) {}
};
class SnowEffect : public EdgeParticlesView {
  public:
    SnowEffect(const notch::SpecialEffectGeometry& g, const EffectEnvironment& e, QObject* parent = nullptr)
        : EdgeParticlesView(EdgeParticleKind::snow, g, e, parent) {}
};
class SakuraEffect : public EdgeParticlesView {
  public:
    SakuraEffect(const notch::SpecialEffectGeometry& g, const EffectEnvironment& e, QObject* parent = nullptr)
        : EdgeParticlesView(EdgeParticleKind::sakura, g, e, parent) {}
};

} // namespace orvanta::effects
