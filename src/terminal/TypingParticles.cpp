/*
 * Simulates and paints short-lived particles. Adding appends them to one list, each update moves
 * and ages them, and drawing derives opacity from the life left. The list stays in order of age,
 * which the limit on its size relies on.
 */
#include "terminal/TypingParticles.h"

#include "platform/SystemColors.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::terminal {

namespace {
constexpr double gravity = 200;    // points per second squared, downward
constexpr double initialLift = 50; // points per second, upward
} // namespace

ParticleSystem::ParticleSystem(std::uint32_t seed) : m_random(seed) {}

void ParticleSystem::addParticles(QPointF at, int count) {
    using platform::SystemColor;
    static const QColor palette[] = {
        platform::systemColor(SystemColor::blue),   platform::systemColor(SystemColor::green),
        platform::systemColor(SystemColor::orange), platform::systemColor(SystemColor::pink),
        platform::systemColor(SystemColor::purple), platform::systemColor(SystemColor::yellow),
    };
    auto uniform = [this](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(m_random);
    };
    for (int i = 0; i < count; ++i) {
        const double angle = uniform(0, 2 * std::numbers::pi);
        const double speed = uniform(50, 120);
        const double life = uniform(0.3, 1.5);
        // The upper bound is the last palette index and must follow the palette's size.
        const QColor color = palette[std::uniform_int_distribution<int>(0, 5)(m_random)];
        const double size = uniform(2, 8);
        // Lift is subtracted because y grows downward: speed 100 straight up gives -150, which
        // gravity brings to zero after 0.75 seconds.
        m_particles.push_back(
            {at, QPointF(std::cos(angle) * speed, std::sin(angle) * speed - initialLift), life, life, color, size});
    }
    // With 18 particles and 5 new ones, the first 3 are erased. The size check keeps the iterator
    // from going before the beginning.
    if (m_particles.size() > size_t(maxParticles))
        m_particles.erase(m_particles.begin(), m_particles.end() - maxParticles);
}

void ParticleSystem::update(double deltaTime) {
    for (Particle& p : m_particles) {
        // The position moves with the velocity from before this step's gravity: at -150 and 0.1
        // seconds it rises 15 points, then the velocity becomes -130.
        p.position += p.velocity * deltaTime;
        p.velocity.ry() += gravity * deltaTime;
        p.life -= deltaTime;
    }
    std::erase_if(m_particles, [](const Particle& p) { return p.life <= 0; });
}

void ParticleSystem::draw(QPainter& painter) const {
    for (const Particle& p : m_particles) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor color = p.color;
        // Opacity is the share of life left: 0.3 of 1.2 seconds gives 0.25.
        color.setAlphaF(float(std::max(p.life / p.maxLife, 0.0)));
        painter.setBrush(color);
        painter.drawEllipse(p.position, p.size / 2, p.size / 2);
        painter.restore();
    }
}

QRectF ParticleSystem::bounds() const {
    QRectF area;
    for (const Particle& p : m_particles) {
        const QRectF r(p.position.x() - p.size / 2, p.position.y() - p.size / 2, p.size, p.size);
        area = area.isNull() ? r : area.united(r);
    }
    return area;
}

} // namespace orvanta::terminal
