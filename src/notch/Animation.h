#pragma once
// The animation a model change is made in. A model assigns its properties inside withAnimation(); views that
// react to the change signals read currentAnimation() and animate to the new value with that spring (or jump
// when there is none).
#include "platform/Spring.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <utility>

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

// The springs of the notch.
inline constexpr platform::Spring expandSpring{0.33, 1.0};
inline constexpr platform::Spring hoverInSpring{0.33, 0.7};
inline constexpr platform::Spring hoverOutSpring{0.25, 1.0};
inline constexpr platform::Spring toastSpring{0.3, 1.0};

} // namespace orvanta::notch
