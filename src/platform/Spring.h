#pragma once
// Spring motion stated as a response (the period of the undamped oscillation, in seconds) and a damping
// fraction (1 = critically damped, below 1 overshoots, above 1 creeps in), and the standard cubic
// Bézier ease curves, for Qt animations.
#include <QByteArray>
#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>

namespace orvanta::platform {

struct Spring {
    double response = 0.55;
    double dampingFraction = 0.825;

    // How close to the target counts as arrived, as a fraction of the distance travelled.
    static constexpr double settlingEpsilon = 1e-3;

    double angularFrequency() const; // ω = 2π / response

    // Position at time t (seconds) of a move from 0 to 1 that starts at rest, or with
    // `initialVelocity` (distances per second). Past 1 while overshooting.
    double value(double t, double initialVelocity = 0.0) const;
    double velocity(double t, double initialVelocity = 0.0) const;

    // The time after which the position stays within settlingEpsilon of the target (capped at 60 s for
    // springs that barely damp).
    double settlingDuration(double initialVelocity = 0.0) const;

    friend bool operator==(const Spring&, const Spring&) = default;
};

// SwiftUI's cubic Bézier curves: ease-in-out (0.42, 0, 0.58, 1), ease-in (0.42, 0, 1, 1), ease-out
// (0, 0, 0.58, 1).
QEasingCurve easeInOutCurve();
QEasingCurve easeInCurve();
QEasingCurve easeOutCurve();

// A QVariantAnimation whose progress follows a spring: its duration is the spring's settling time and
// values between the start and end values (numbers, points, sizes, rects, colours) overshoot as the
// spring does. With a target object it writes each value into the target's property, like
// QPropertyAnimation, and starts from the property's current value when no start value is set.
// Keep the easing curve linear; the spring is the curve.
class SpringAnimation : public QVariantAnimation {
    Q_OBJECT
  public:
    explicit SpringAnimation(const Spring& spring = {}, QObject* parent = nullptr);
    SpringAnimation(QObject* target, const QByteArray& propertyName, const Spring& spring = {},
                    QObject* parent = nullptr);

    Spring spring() const { return m_spring; }
    void setSpring(const Spring& spring);

    // Velocity at the start, in distances (start to end) per second.
    double initialVelocity() const { return m_initialVelocity; }
    void setInitialVelocity(double velocity);

    QObject* targetObject() const { return m_target; }
    QByteArray propertyName() const { return m_propertyName; }

  protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;
    void updateCurrentValue(const QVariant& value) override;
    void updateState(State newState, State oldState) override;

  private:
    void updateDuration();

    Spring m_spring;
    double m_initialVelocity = 0.0;
    QPointer<QObject> m_target;
    QByteArray m_propertyName;
    QVariant m_propertyStartValue; // the start value this animation read from the property itself
};

} // namespace orvanta::platform
