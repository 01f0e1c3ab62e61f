#include "notch/Animation.h"

namespace orvanta::notch::detail {

std::optional<platform::Spring>& animationSlot() {
    static std::optional<platform::Spring> slot;
    return slot;
}

} // namespace orvanta::notch::detail
