#pragma once
// Typing particles: small coloured circles that burst from the caret when text is typed, rise, fall back and
// fade. Positions are in the caret's own coordinates (y grows downward).
#include <QColor>
#include <QPointF>

#include <random>
#include <vector>

class QPainter;

namespace orvanta::terminal {

struct Particle {
    QPointF position;
    QPointF velocity; // points per second
    double life = 0;  // seconds left
    double maxLife = 0;
    QColor color;
    double size = 0; // diameter in points
};

class ParticleSystem {
  public:
    static constexpr int maxParticles = 20;

    explicit ParticleSystem(std::uint32_t seed = std::random_device{}());

    const std::vector<Particle>& particles() const { return m_particles; }
    bool isEmpty() const { return m_particles.empty(); }

    // New particles at `at`; the oldest go beyond maxParticles.
    void addParticles(QPointF at, int count);
    // Moves every particle by `deltaTime` seconds under gravity and drops the dead ones.
    void update(double deltaTime);
    void draw(QPainter& painter) const;
    // The area the particles cover, in their coordinates (empty when there are none).
    QRectF bounds() const;

  private:
    std::vector<Particle> m_particles;
    std::mt19937 m_random;
};

} // namespace orvanta::terminal
