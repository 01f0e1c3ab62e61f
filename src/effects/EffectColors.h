#pragma once
// Colours from components as the animations compute them. Components outside 0 … 1 are clamped (a hue of 1.05,
// an alpha below 0 counts as 0) and a component that is not a number counts as 0, so no computed colour is ever
// rejected or undefined.
#include <QColor>

namespace orvanta::effects {

double clamp01(double value);
// The remainder of x divided by 1, keeping the sign of x.
double frac(double x);

QColor rgb(double red, double green, double blue, double alpha = 1);
QColor hsb(double hue, double saturation, double brightness, double alpha = 1);
QColor grey(double white, double alpha = 1);
QColor withAlpha(const QColor& colour, double alpha);

} // namespace orvanta::effects
