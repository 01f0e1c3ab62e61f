#pragma once
// What every animated view of the notch's decoration runs on: the process's one monotonic clock (a hand-driven
// one in tests), a source of seeds for its random numbers, and its repeating frame timer.
#include <QObject>

#include <cstdint>
#include <functional>
#include <random>

namespace orvanta::platform {
class FrameTicker;
class Scheduler;
} // namespace orvanta::platform

namespace orvanta::effects {

struct EffectEnvironment {
    // Null: the main scheduler's clock.
    platform::Scheduler* clock = nullptr;
    // Null: fresh seeds from the system's random device.
    std::function<std::uint32_t()> seeds;

    // Seconds on the clock (the media time of the animations).
    double now() const;
    std::uint32_t nextSeed() const;
};

// Uniform numbers over closed ranges, from a seeded generator.
class EffectRandom {
  public:
    explicit EffectRandom(std::uint32_t seed) : m_engine(seed) {}
    // Uniform in [a, b], both ends included; an upper bound below the lower one is raised to it, and a bound that
    // is not a finite number counts as the other one (or 0).
    double uniform(double a, double b);
    // One of 0 … count − 1, each with the same chance.
    int pick(int count);

  private:
    std::mt19937 m_engine;
};

// A running frame ticker owned by `owner`, ticking every `seconds` (rounded to whole milliseconds) on the beat
// every animation of that rate shares.
platform::FrameTicker* startFrameTimer(QObject* owner, double seconds, std::function<void()> onTick);

} // namespace orvanta::effects
