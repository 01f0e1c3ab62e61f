/*
 * Hands the notch's view registry one factory per visual, keyed by a string id for backgrounds and
 * icons and by a settings enum value for effects. Nothing is drawn or constructed here: a view
 * comes into being when its factory is called with a parent. Three templates cover the constructor
 * shapes the views share, and the flag icons go through a create function instead. Each factory
 * carries its own copy of the environment.
 */
#include "effects/VisualEffects.h"

#include "effects/BlinkingEyeIcon.h"
#include "effects/CyberGridBackgroundView.h"
#include "effects/DigitalRainBackgroundView.h"
#include "effects/EdgeParticleEffects.h"
#include "effects/FireFlameIcon.h"
#include "effects/FlagIcons.h"
#include "effects/InterstellarBackgroundView.h"
#include "effects/InterstellarEffect.h"
#include "effects/LavaLampBackgroundView.h"
#include "effects/MatrixRainEffect.h"
#include "effects/NebulaBackgroundView.h"
#include "effects/NyanCatIcon.h"
#include "effects/PlasmaBackgroundView.h"
#include "effects/PulseWaveBackgroundView.h"
#include "effects/RainbowShimmerBackgroundView.h"
#include "effects/UFOIcon.h"
#include "notch/NotchViewRegistry.h"

namespace orvanta::effects {

namespace {

// The environment is captured by value because the factory can run after registration returns,
// when the caller's object, possibly the default argument's temporary, is gone.
template <typename View> void background(const char* id, const EffectEnvironment& environment) {
    notch::NotchViewRegistry::shared().setBackgroundView(
        QString::fromLatin1(id), [environment](double ratio, QObject* parent) -> notch::NotchBackgroundLayer* {
            auto* view = new View(environment, parent);
            // The ratio is not a constructor argument, so it is set before the layer is handed out
            // and the caller never holds one without it.
            view->setPhysicalNotchRatio(ratio);
            return view;
        });
}

// View must be constructible from geometry, environment and parent, in that order; a type with
// another order fails to compile at its registration below.
template <typename View> void effect(settings::SpecialEffect id, const EffectEnvironment& environment) {
    notch::NotchViewRegistry::shared().setEffectView(
        id, [environment](const notch::SpecialEffectGeometry& geometry, QObject* parent) -> notch::NotchLayer* {
            return new View(geometry, environment, parent);
        });
}

template <typename View> void icon(const char* id, const EffectEnvironment& environment) {
    notch::NotchViewRegistry::shared().setAnimatedIcon(
        QString::fromLatin1(id),
        [environment](QObject* parent) -> notch::NotchLayer* { return new View(environment, parent); });
}

} // namespace

void registerVisualEffects(const EffectEnvironment& environment) {
    background<PlasmaBackgroundView>("plasma", environment);
    background<NebulaBackgroundView>("nebula", environment);
    background<CyberGridBackgroundView>("cyberGrid", environment);
    background<PulseWaveBackgroundView>("pulseWave", environment);
    background<RainbowShimmerBackgroundView>("rainbow", environment);
    background<LavaLampBackgroundView>("lavaLamp", environment);
    background<DigitalRainBackgroundView>("digitalRain", environment);
    background<InterstellarBackgroundView>("interstellar", environment);

    using settings::SpecialEffect;
    effect<FallingStarsEffect>(SpecialEffect::stars, environment);
    effect<MatrixRainEffect>(SpecialEffect::matrix, environment);
    effect<FirefliesEffect>(SpecialEffect::fireflies, environment);
    effect<SnowEffect>(SpecialEffect::snow, environment);
    effect<SakuraEffect>(SpecialEffect::sakura, environment);
    effect<InterstellarEffect>(SpecialEffect::interstellar, environment);

    icon<NyanCatIconView>("nyancat", environment);
    icon<BlinkingEyeIconView>("blinkingeye", environment);
    icon<FireFlameIconView>("fireflame", environment);
    icon<UFOIconView>("ufo", environment);
    // One class serves all four flags and picks by id, so the id travels inside the factory as its
    // own QString copy.
    for (const char* flag : {"transflag", "lgbtflag", "femboyflag", "lesbianflag"})
        notch::NotchViewRegistry::shared().setAnimatedIcon(
            QString::fromLatin1(flag), [environment, id = QString::fromLatin1(flag)](QObject* parent) {
                // The cast fixes the lambda's return type to the base layer pointer, which a
                // lambda without a declared return type would not deduce.
                return static_cast<notch::NotchLayer*>(FlagIconView::create(id, environment, parent));
            });
}

} // namespace orvanta::effects
