/*
 * Simulates the bump that follows the pointer along the notch outline. Each timer tick refreshes
 * the physics constants if the setting changed, derives targets from the pointer, moves the
 * deformation towards them with two springs and computes the wobble from the results. That order
 * matters, because the wobble uses the pointer speed and the deformation of the same tick.
 * Listeners are told only when the resulting shape differs.
 */
#include "notch/LiquidFormTracker.h"

#include "notch/NotchModel.h"
#include "overlay/NotchWindow.h"
#include "settings/AppSettings.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvanta::notch {

namespace {

// Each reader asks the model or the screen afresh when called, so size and setting changes show up
// at the next tick.
LiquidFormEnvironment modelEnvironment(NotchModel* model) {
    LiquidFormEnvironment e;
    e.pointer = [] { return QPointF(QCursor::pos()); };
    e.primaryScreen = []() -> std::optional<QRectF> {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        return QRectF(screen->geometry());
    };
    e.hasWindow = [model] { return model->notchWindow() && model->notchWindow()->window(); };
    e.notchSize = [model] { return QSizeF(model->width(), model->height()); };
    e.sensitivitySetting = [model] { return model->appSettings()->liquidFormSensitivity(); };
    return e;
}

} // namespace

LiquidFormTracker::LiquidFormTracker(NotchModel* model) : LiquidFormTracker(modelEnvironment(model), model) {}

LiquidFormTracker::LiquidFormTracker(Environment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {
    // A coarse timer may stray by several percent, which would show as uneven motion. Simulated
    // time advances by a fixed 1/60 s per tick, not by the clock.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &LiquidFormTracker::tick);
    updatePhysicsConstants();
}

void LiquidFormTracker::setSensitivity(double sensitivity) {
    const bool changed = sensitivity != m_sensitivity;
    m_sensitivity = sensitivity;
    updatePhysicsConstants();
    if (changed)
        emit shapeChanged();
}

// At the default sensitivity of 0.8 this gives stiffness 41.6, damping 4.4, distance 164,
// frequency 8 and amplitude 0.32. Higher sensitivity means a stiffer, less damped spring that
// overshoots more; at 0 the wobble vanishes.
void LiquidFormTracker::updatePhysicsConstants() {
    const double s = std::clamp(m_sensitivity, 0.0, 1.0);
    m_springStiffness = 8 + 42 * s;
    m_damping = 8 - 4.5 * s;
    m_maxDeformDistance = 100 + 80 * s;
    m_wobbleFrequency = 4 + 5 * s;
    m_wobbleAmplitude = 0.4 * s;
}

void LiquidFormTracker::startTracking() {
    if (m_isTracking)
        return;
    m_isTracking = true;
    // Restarts the wobble's sine; the deformation and its velocities carry on from where they
    // were.
    m_elapsedTime = 0;
    m_timer.start();
    emit isTrackingChanged(true);
}

void LiquidFormTracker::stopTracking() {
    const bool wasTracking = m_isTracking;
    m_isTracking = false;
    m_timer.stop();
    m_targetDeformX = 0;
    m_targetDeformAmount = 0;
    if (wasTracking)
        emit isTrackingChanged(false);
}

void LiquidFormTracker::tick() {
    // Taken before the setting is read, so a sensitivity change alone also counts as a changed
    // shape.
    const LiquidShapeValues before = shapeValues();
    m_elapsedTime += tickInterval;
    if (m_environment.sensitivitySetting) {
        const double setting = m_environment.sensitivitySetting();
        if (setting != m_sensitivity) {
            m_sensitivity = setting;
            updatePhysicsConstants();
        }
    }
    updateTargetsFromMouse();
    updateSpringPhysics(tickInterval);
    updateWobble(tickInterval);
    if (shapeValues() != before)
        emit shapeChanged();
}

LiquidTargets LiquidFormTracker::targetsFromPointer(const QPointF& pointer, const QRectF& screen,
                                                    const QSizeF& notchSize, double maxDeformDistance) {
    // For a 200 by 32 notch centred at x 720 on a screen with its top at 0, a pointer at (860, 62)
    // is 40 outside and 30 below, so 50 away. With a reach of 100 the falloff is 0.5, the amount
    // 0.125, and the position 1.4 is clamped to 1.
    const double dx = pointer.x() - screen.center().x();
    const double half = notchSize.width() / 2;
    // How far the pointer is below the notch's bottom edge (negative above it).
    const double below = pointer.y() - (screen.top() + notchSize.height());
    const double outside = std::max(std::abs(dx) - half, 0.0);
    const double down = std::max(below, 0.0);
    const double dist = std::sqrt(outside * outside + down * down);
    if (!(dist < maxDeformDistance && std::abs(dx) < half + maxDeformDistance))
        return {};
    const double falloff = 1 - dist / maxDeformDistance;
    LiquidTargets targets;
    targets.amount = falloff * falloff * falloff;
    // A notch hardly wider than a point would make the division blow up, so the plain offset is
    // used there.
    targets.deformX = std::clamp(half > 1 ? dx / half : dx, -1.0, 1.0);
    return targets;
}

void LiquidFormTracker::updateTargetsFromMouse() {
    const QPointF pointer = m_environment.pointer ? m_environment.pointer() : QPointF();
    if (!m_environment.hasWindow || !m_environment.hasWindow()) {
        // The position target stays, so the bump sinks in place instead of sliding to the centre.
        m_targetDeformAmount = 0;
        return;
    }
    const QSizeF size = m_environment.notchSize ? m_environment.notchSize() : QSizeF();
    const std::optional<QRectF> screen = m_environment.primaryScreen ? m_environment.primaryScreen() : std::nullopt;
    if (!screen) {
        m_targetDeformAmount = 0;
        return;
    }
    // Change per tick times 60 ticks gives points per second: 10 points make 600.
    m_mouseVelocityX = (pointer.x() - m_prevMouseX) * 60;
    m_prevMouseX = pointer.x();
    const LiquidTargets targets = targetsFromPointer(pointer, *screen, size, m_maxDeformDistance);
    m_targetDeformAmount = targets.amount;
    if (targets.deformX)
        m_targetDeformX = *targets.deformX;
}

void LiquidFormTracker::springStep(double& value, double& velocity, double target, double stiffness, double damping,
                                   double dt) {
    const double before = value;
    // The new velocity moves the value in the same step. From rest at 0 towards 1, with stiffness
    // 41.6 and damping 4.4, one tick gives velocity 0.693 and value 0.0116.
    velocity += dt * (-stiffness * (value - target) - damping * velocity);
    value += dt * velocity;
    // Both tests are needed, since a swinging spring passes its target at full speed.
    if (std::abs(before - target) < 0.001 && std::abs(velocity) < 0.001) {
        value = target;
        velocity = 0;
    }
}

void LiquidFormTracker::updateSpringPhysics(double dt) {
    springStep(m_deformX, m_velocityX, m_targetDeformX, m_springStiffness, m_damping, dt);
    springStep(m_deformAmount, m_velocityAmount, m_targetDeformAmount, m_springStiffness, m_damping, dt);
}

double LiquidFormTracker::wobble(double mouseVelocityX, double deformAmount, double wobbleAmplitude,
                                 double wobbleFrequency, double elapsedTime) {
    // Speed counts up to 1000 points per second, and a still pointer keeps 0.3 of the strength. At
    // 500, with amount 1 and amplitude 0.32, the peak is 0.65 * 0.32 = 0.208.
    const double speed = std::min(std::abs(mouseVelocityX) / 1000, 1.0);
    return (0.3 + 0.7 * speed) * deformAmount * wobbleAmplitude *
           std::sin(2 * std::numbers::pi * wobbleFrequency * elapsedTime);
}

void LiquidFormTracker::updateWobble(double) {
    m_wobblePhase = wobble(m_mouseVelocityX, m_deformAmount, m_wobbleAmplitude, m_wobbleFrequency, m_elapsedTime);
}

} // namespace orvanta::notch
