#pragma once
// The animation a model change is made in. A model assigns its properties inside withAnimation(); views that
// react to the change signals read currentAnimation() and animate to the new value with that spring (or jump
// when there is none).
#include "platform/Spring.h"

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

// The springs of the notch.
inline constexpr platform::Spring expandSpring{0.33, 1.0};
inline constexpr platform::Spring hoverInSpring{0.33, 0.7};
inline constexpr platform::Spring hoverOutSpring{0.25, 1.0};
inline constexpr platform::Spring toastSpring{0.3, 1.0};

} // namespace orvanta::notch
