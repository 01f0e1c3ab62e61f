#pragma once
// Makes the eight animated backgrounds, the six particle effects and the eight animated icons the notch's views
// for their ids (before the overlay window is built).
#include "effects/EffectEnvironment.h"

namespace orvanta::effects {

void registerVisualEffects(const EffectEnvironment& environment = {});

} // namespace orvanta::effects
