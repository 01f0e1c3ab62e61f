#pragma once
// The pointer-following spring simulation that bends the liquid notch outline. 60 times a second while it
// tracks, it turns the pointer's distance to the notch into a target strength and position for the bump,
// moves the values towards them with damped springs and rocks the bottom edge with a wobble. The notch model
// owns the one tracker and starts and stops it; the notch view draws the liquid outline from shapeValues().
// Main thread only.
#include "notch/NotchShape.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvanta::notch {

class NotchModel;

// What the tracker reads of its surroundings.
struct LiquidFormEnvironment {
    // The pointer in global screen coordinates (y downwards).
    std::function<QPointF()> pointer;
    // The primary screen's frame; nothing without a screen.
    std::function<std::optional<QRectF>()> primaryScreen;
    // Whether the overlay window exists yet.
    std::function<bool()> hasWindow;
    // The notch's current size for its state and page (the model's width and height).
    std::function<QSizeF()> notchSize;
    // The liquid-form sensitivity setting.
    std::function<double()> sensitivitySetting;
};

// Where the bump heads for a pointer position; `amount` 0 means "fade out where it was" (no position).
struct LiquidTargets {
    double amount = 0;
    std::optional<double> deformX;
    friend bool operator==(const LiquidTargets&, const LiquidTargets&) = default;
};

class LiquidFormTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTracking READ isTracking NOTIFY isTrackingChanged)
  public:
    using Environment = LiquidFormEnvironment;

    // Reads the model's settings, window and size, the pointer and the primary screen.
    explicit LiquidFormTracker(NotchModel* model);
    LiquidFormTracker(Environment environment, QObject* parent);

    double deformX() const { return m_deformX; }
    double deformAmount() const { return m_deformAmount; }
    double wobblePhase() const { return m_wobblePhase; }
    double sensitivity() const { return m_sensitivity; }
    LiquidShapeValues shapeValues() const { return {m_deformX, m_deformAmount, m_wobblePhase, m_sensitivity}; }
    double targetDeformX() const { return m_targetDeformX; }
    double targetDeformAmount() const { return m_targetDeformAmount; }
    double velocityX() const { return m_velocityX; }
    double velocityAmount() const { return m_velocityAmount; }
    double springStiffness() const { return m_springStiffness; }
    double damping() const { return m_damping; }
    double maxDeformDistance() const { return m_maxDeformDistance; }
    double wobbleFrequency() const { return m_wobbleFrequency; }
    double wobbleAmplitude() const { return m_wobbleAmplitude; }
    bool isTracking() const { return m_isTracking; }
    double elapsedTime() const { return m_elapsedTime; }
    double prevMouseX() const { return m_prevMouseX; }
    double mouseVelocityX() const { return m_mouseVelocityX; }
    bool isTimerActive() const { return m_timer.isActive(); }

    // Stores the sensitivity as given and recomputes the physics constants from it clamped to 0 … 1 (also
    // when unchanged).
    void setSensitivity(double sensitivity);

    // Starts the 60 Hz simulation; nothing while already tracking.
    void startTracking();
    // Stops it and clears the targets; the values stay where they are and the springs resume from them.
    void stopTracking();
    // One step of 1/60 s: the timer's work, callable directly (tests, benchmarks).
    void tick();

    static constexpr double tickInterval = 1.0 / 60.0;

    // The pure steps, in the pointer's screen coordinates with y downwards: the notch is the `notchSize`
    // rectangle centred on the screen's horizontal centre, hanging from its top edge.
    static LiquidTargets targetsFromPointer(const QPointF& pointer, const QRectF& screen, const QSizeF& notchSize,
                                            double maxDeformDistance);
    // Semi-implicit Euler step of a unit-mass damped spring; snaps to the target once close and slow.
    static void springStep(double& value, double& velocity, double target, double stiffness, double damping, double dt);
    static double wobble(double mouseVelocityX, double deformAmount, double wobbleAmplitude, double wobbleFrequency,
                         double elapsedTime);

  signals:
    void isTrackingChanged(bool isTracking);
    // One of deformX, deformAmount, wobblePhase or sensitivity changed: the liquid outline changed.
    void shapeChanged();

  private:
    void updatePhysicsConstants();
    void updateTargetsFromMouse();
    void updateSpringPhysics(double dt);
    void updateWobble(double dt);

    Environment m_environment;
    double m_deformX = 0;
    double m_deformAmount = 0;
    double m_wobblePhase = 0;
    double m_sensitivity = 0.8;
    double m_targetDeformX = 0;
    double m_targetDeformAmount = 0;
    double m_velocityX = 0;
    double m_velocityAmount = 0;
    double m_springStiffness = 0;
    double m_damping = 0;
    double m_maxDeformDistance = 0;
    double m_wobbleFrequency = 0;
    double m_wobbleAmplitude = 0;
    QTimer m_timer;
    bool m_isTracking = false;
    double m_elapsedTime = 0;
    double m_prevMouseX = 0;
    double m_mouseVelocityX = 0;
};

} // namespace orvanta::notch
