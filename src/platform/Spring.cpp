#include "platform/Spring.h"

#include <cmath>
#include <numbers>

namespace orvanta::platform {
namespace {

constexpr double maximumSettlingDuration = 60.0;

// The displacement from the target, d(t) = 1 - value(t), solves d'' + 2ζω d' + ω² d = 0 with d(0) = 1 and
// d'(0) = -v0. Its closed form per damping regime:
//   under-damped   e^{-ζωt} (cos ω_d t + b sin ω_d t),  ω_d = ω √(1 - ζ²)
//   critical       e^{-ωt} (1 + b t)
//   over-damped    c1 e^{r1 t} + c2 e^{r2 t},           r = -ζω ± ω √(ζ² - 1)
class Motion {
  public:
    Motion(double omega, double zeta, double v0) : m_omega(omega), m_zeta(std::max(0.0, zeta)) {
        if (std::abs(m_zeta - 1.0) < 1e-6) { // near ζ = 1 the other forms divide by almost nothing
            m_regime = Regime::critical;
            m_b = omega - v0;
        } else if (m_zeta < 1.0) {
            m_regime = Regime::under;
            m_wd = omega * std::sqrt(1.0 - m_zeta * m_zeta);
            m_b = (m_zeta * omega - v0) / m_wd;
        } else {
            m_regime = Regime::over;
            const double root = omega * std::sqrt(m_zeta * m_zeta - 1.0);
            m_r1 = -m_zeta * omega + root;
            m_r2 = -m_zeta * omega - root;
            m_c2 = (-v0 - m_r1) / (m_r2 - m_r1);
            m_c1 = 1.0 - m_c2;
        }
    }

    double displacement(double t) const {
        switch (m_regime) {
        case Regime::under:
            return std::exp(-m_zeta * m_omega * t) * (std::cos(m_wd * t) + m_b * std::sin(m_wd * t));
        case Regime::critical:
            return std::exp(-m_omega * t) * (1.0 + m_b * t);
        case Regime::over:
            return m_c1 * std::exp(m_r1 * t) + m_c2 * std::exp(m_r2 * t);
        }
        return 0.0;
    }

    double displacementVelocity(double t) const {
        switch (m_regime) {
        case Regime::under: {
            const double c = std::cos(m_wd * t), s = std::sin(m_wd * t);
            return std::exp(-m_zeta * m_omega * t) * (-m_zeta * m_omega * (c + m_b * s) + m_wd * (m_b * c - s));
        }
        case Regime::critical:
            return std::exp(-m_omega * t) * (m_b - m_omega * (1.0 + m_b * t));
        case Regime::over:
            return m_c1 * m_r1 * std::exp(m_r1 * t) + m_c2 * m_r2 * std::exp(m_r2 * t);
        }
        return 0.0;
    }

    // A bound on |d(s)| for every s >= t that never grows with t: once it is below epsilon the spring
    // has settled for good.
    double envelope(double t) const {
        switch (m_regime) {
        case Regime::under:
            return std::exp(-m_zeta * m_omega * t) * std::sqrt(1.0 + m_b * m_b);
        case Regime::critical: {
            // (1 + |b| s) e^{-ωs} rises until s = 1/ω - 1/|b| and falls after it.
            const double b = std::abs(m_b);
            const double peak = b > 0.0 ? std::max(0.0, 1.0 / m_omega - 1.0 / b) : 0.0;
            const double s = std::max(t, peak);
            return std::exp(-m_omega * s) * (1.0 + b * s);
        }
        case Regime::over:
            return std::abs(m_c1) * std::exp(m_r1 * t) + std::abs(m_c2) * std::exp(m_r2 * t);
        }
        return 0.0;
    }

  private:
    enum class Regime { under, critical, over };
    Regime m_regime = Regime::critical;
    double m_omega, m_zeta;
    double m_b = 0.0, m_wd = 0.0;
    double m_r1 = 0.0, m_r2 = 0.0, m_c1 = 0.0, m_c2 = 0.0;
};

Motion motion(const Spring& spring, double v0) {
    return {spring.angularFrequency(), spring.dampingFraction, v0};
}

} // namespace

double Spring::angularFrequency() const {
    return 2.0 * std::numbers::pi / response;
}

double Spring::value(double t, double initialVelocity) const {
    if (response <= 0.0 || t <= 0.0)
        return response <= 0.0 && t > 0.0 ? 1.0 : 0.0;
    return 1.0 - motion(*this, initialVelocity).displacement(t);
}

double Spring::velocity(double t, double initialVelocity) const {
    if (response <= 0.0)
        return 0.0;
    if (t <= 0.0)
        return initialVelocity;
    return -motion(*this, initialVelocity).displacementVelocity(t);
}

double Spring::settlingDuration(double initialVelocity) const {
    if (response <= 0.0)
        return 0.0;
    const Motion m = motion(*this, initialVelocity);
    // Walk forward in millisecond steps, remembering the last time the spring was outside the band,
    // until the envelope proves it never leaves the band again.
    constexpr double step = 1e-3;
    double lastOutside = 0.0;
    for (double t = 0.0; t < maximumSettlingDuration; t += step) {
        if (std::abs(m.displacement(t)) >= settlingEpsilon)
            lastOutside = t + step;
        else if (m.envelope(t) < settlingEpsilon)
            return lastOutside;
    }
    return maximumSettlingDuration;
}

namespace {
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}
} // namespace

QEasingCurve easeInOutCurve() {
    return bezier(0.42, 0.0, 0.58, 1.0);
}

QEasingCurve easeInCurve() {
    return bezier(0.42, 0.0, 1.0, 1.0);
}

QEasingCurve easeOutCurve() {
    return bezier(0.0, 0.0, 0.58, 1.0);
}

SpringAnimation::SpringAnimation(const Spring& spring, QObject* parent) : QVariantAnimation(parent), m_spring(spring) {
    updateDuration();
}

SpringAnimation::SpringAnimation(QObject* target, const QByteArray& propertyName, const Spring& spring, QObject* parent)
    : QVariantAnimation(parent), m_spring(spring), m_target(target), m_propertyName(propertyName) {
    updateDuration();
}

void SpringAnimation::setSpring(const Spring& spring) {
    m_spring = spring;
    updateDuration();
}

void SpringAnimation::setInitialVelocity(double velocity) {
    m_initialVelocity = velocity;
    updateDuration();
}

void SpringAnimation::updateDuration() {
    setDuration(int(std::ceil(m_spring.settlingDuration(m_initialVelocity) * 1000.0)));
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const {
    // The spring ends within epsilon of the target; the last frame lands on it exactly.
    if (progress >= 1.0)
        return to;
    const double t = progress * duration() / 1000.0;
    return QVariantAnimation::interpolated(from, to, m_spring.value(t, m_initialVelocity));
}

void SpringAnimation::updateCurrentValue(const QVariant& value) {
    if (m_target && !m_propertyName.isEmpty() && state() != Stopped)
        m_target->setProperty(m_propertyName.constData(), value);
}

void SpringAnimation::updateState(State newState, State oldState) {
    // Like QPropertyAnimation: without a start value of the caller's, every run starts where the
    // property is at that moment.
    if (newState == Running && oldState == Stopped && m_target && !m_propertyName.isEmpty()) {
        const bool ours = m_propertyStartValue.isValid() && startValue() == m_propertyStartValue;
        if (!startValue().isValid() || ours) {
            m_propertyStartValue = m_target->property(m_propertyName.constData());
            setStartValue(m_propertyStartValue);
        } else {
            m_propertyStartValue = QVariant();
        }
    }
    QVariantAnimation::updateState(newState, oldState);
}

} // namespace orvanta::platform
