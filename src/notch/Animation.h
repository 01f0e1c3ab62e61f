#pragma once
// The animation a model change is made in. A model assigns its properties inside withAnimation(); views that
// react to the change signals read currentAnimation() and animate to the new value with that spring (or jump
// when there is none).
#include "platform/Spring.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

class QVariantAnimation;

namespace orvanta::notch {

namespace detail {
std::optional<platform::Spring>& animationSlot();
}

inline std::optional<platform::Spring> currentAnimation() {
    return detail::animationSlot();
}

template <typename Body> void withAnimation(const platform::Spring& spring, Body&& body) {
    std::optional<platform::Spring>& slot = detail::animationSlot();
    const std::optional<platform::Spring> outer = slot;
    slot = spring;
    std::forward<Body>(body)();
    slot = outer;
}

// Stops the animation in `slot` and starts a spring from `from` to `to` in its place, handing every value to
// `apply`. Owned by `owner`; deleted when it stops.
platform::SpringAnimation* startSpring(QPointer<platform::SpringAnimation>& slot, const platform::Spring& spring,
                                       const QVariant& from, const QVariant& to, QObject* owner,
                                       std::function<void(const QVariant&)> apply);
// Stops the animation in `slot`, if any.
void stopSpring(QPointer<platform::SpringAnimation>& slot);

// The other kind of animated change: the ease-in-out curve over a duration in seconds.
struct EaseInOut {
    double duration = 0.25;
    friend bool operator==(const EaseInOut&, const EaseInOut&) = default;
};
using Motion = std::variant<platform::Spring, EaseInOut>;

// Like startSpring, with either kind of motion.
QVariantAnimation* startMotion(QPointer<QVariantAnimation>& slot, const Motion& motion, const QVariant& from,
                               const QVariant& to, QObject* owner, std::function<void(const QVariant&)> apply);
void stopMotion(QPointer<QVariantAnimation>& slot);

// A number a view moves towards its targets (a hover, a presence, an opacity), with a motion or at once, telling
// every step. A new target starts from where the number is. Main thread only.
class AnimatedNumber : public QObject {
    Q_OBJECT
  public:
    explicit AnimatedNumber(double value = 0, QObject* parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    bool isMoving() const { return m_animation != nullptr; }
    // No motion: jumps there. The same target again changes nothing.
    void moveTo(double target, const std::optional<Motion>& motion);

  signals:
    void valueChanged(double value);
    // The number arrived at its target (at once or at the end of its motion).
    void arrived(double value);

  private:
    void apply(double value);

    double m_value;
    double m_target;
    QPointer<QVariantAnimation> m_animation;
};

// The springs of the notch.
inline constexpr platform::Spring expandSpring{0.33, 1.0};
inline constexpr platform::Spring hoverInSpring{0.33, 0.7};
inline constexpr platform::Spring hoverOutSpring{0.25, 1.0};
inline constexpr platform::Spring toastSpring{0.3, 1.0};

} // namespace orvanta::notch
