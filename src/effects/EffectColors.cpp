/*
 * Builds colours from double components, sending each through clamp01() so that Qt receives only
 * numbers from 0 to 1.
 */
#include "effects/EffectColors.h"

#include <cmath>

namespace orvanta::effects {

double clamp01(double value) {
    if (!(value > 0)) // also NaN
        return 0;
    return value < 1 ? value : 1;
}

double frac(double x) {
    // Truncation goes towards zero, so 1.25 gives 0.25 and -1.25 gives -0.25. Infinities and NaN
    // give 0.
    return std::isfinite(x) ? x - std::trunc(x) : 0.0;
}

QColor rgb(double red, double green, double blue, double alpha) {
    return QColor::fromRgbF(float(clamp01(red)), float(clamp01(green)), float(clamp01(blue)), float(clamp01(alpha)));
}

QColor hsb(double hue, double saturation, double brightness, double alpha) {
    return QColor::fromHsvF(float(clamp01(hue)), float(clamp01(saturation)), float(clamp01(brightness)),
                            float(clamp01(alpha)));
}

QColor grey(double white, double alpha) {
    return rgb(white, white, white, alpha);
}

QColor withAlpha(const QColor& colour, double alpha) {
    QColor c = colour;
    c.setAlphaF(float(clamp01(alpha)));
    return c;
}

} // namespace orvanta::effects
