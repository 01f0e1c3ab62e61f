/*
 * Supplies time, seeds, random numbers and frame tickers to animations, with the main scheduler
 * and the system's random device as fallbacks.
 */
#include "effects/EffectEnvironment.h"

#include "platform/FrameBeat.h"
#include "platform/Scheduler.h"

#include <cmath>

namespace orvanta::effects {

double EffectEnvironment::now() const {
    return (clock ? *clock : platform::Scheduler::main()).now();
}

std::uint32_t EffectEnvironment::nextSeed() const {
    if (seeds)
        return seeds();
    static std::random_device device;
    return device();
}

double EffectRandom::uniform(double a, double b) {
    // The lower bound is repaired first, because the upper one is then checked against it: (NaN,
    // 3) gives 3 and (5, 2) gives 5.
    if (!std::isfinite(a))
        a = std::isfinite(b) ? b : 0.0;
    if (!std::isfinite(b) || b < a)
        b = a;
    // The generator's whole output range maps onto [0, 1], both ends reachable.
    const double u = double(m_engine() - std::mt19937::min()) / double(std::mt19937::max() - std::mt19937::min());
    return std::min(a + (b - a) * u, b);
}

int EffectRandom::pick(int count) {
    // Returns without drawing, so the generator's sequence does not advance.
    if (count <= 1)
        return 0;
    return std::uniform_int_distribution<int>(0, count - 1)(m_engine);
}

platform::FrameTicker* startFrameTimer(QObject* owner, double seconds, std::function<void()> onTick) {
    return new platform::FrameTicker(owner, seconds, std::move(onTick));
}

} // namespace orvanta::effects
