#pragma once
// Stepped sliders bound to a number setting, and the texts that show their values. A slider moves in integer
// ticks, value = low + k × step (never accumulated, so 0.1 + 7 steps is exactly 0.8). It is set from the setting
// with its signals blocked: a stored value outside its range (a hand-edited file) is shown by the value text and
// never written back clamped.
#include <QSlider>
#include <QString>

namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::settings::page {

struct SliderRange {
    double low;
    double high;
    double step;
    int ticks() const;
    double valueAt(int tick) const;
    // The tick nearest to `value`, within 0 … ticks() (a value outside the range sits at an end).
    int tickFor(double value) const;
};

// A slider bound to a Double or Int property.
QSlider* boundSlider(AppSettings& settings, const char* property, SliderRange range, int width,
                     QWidget* parent = nullptr);

// A number truncated toward zero to a whole number; a value that is not finite or whose whole part does not fit
// 64 bits is shown as it is, in short scientific form.
QString wholeNumberText(double value);

// "18pt", "40%", "2.0x".
QString pointsText(double value);
QString percentText(double fraction);
QString multiplierText(double value);

} // namespace orvanta::settings::page
