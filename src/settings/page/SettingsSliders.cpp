/*
 * Turns a number setting into a horizontal slider and formats such numbers as text. The range
 * converts both ways: a refresh maps the stored value to its nearest tick, and moving the slider
 * maps the tick back to a value and writes it. The settings object and the property name are
 * captured without a copy, so both must outlive the slider.
 */
#include "settings/page/SettingsSliders.h"

#include "settings/AppSettings.h"
#include "settings/page/SettingsRows.h"

#include <QMetaProperty>
#include <QSignalBlocker>

#include <cmath>

namespace orvanta::settings::page {

int SliderRange::ticks() const {
    // Rounded, not truncated: 0.3 / 0.1 comes out just below 3 in binary and would lose the last
    // tick.
    return int(std::lround((high - low) / step));
}

double SliderRange::valueAt(int tick) const {
    if (step < 1) {
        // Whole multiples of the step's denominator keep decimal steps exact (0.8, not 0.8000000000000002).
        const double scale = std::round(1 / step);
        // With low 0.5, step 0.1 and tick 3: scale 10, (5 + 3) / 10 = 0.8.
        return (std::round(low * scale) + tick) / scale;
    }
    return low + tick * step;
}

int SliderRange::tickFor(double value) const {
    // NaN is not greater than 0, so it sits at the low end with minus infinity.
    if (!std::isfinite(value))
        return value > 0 ? ticks() : 0;
    const double k = std::round((value - low) / step);
    // Clamped while still a double, as casting one beyond int's range is undefined.
    return int(std::clamp(k, 0.0, double(ticks())));
}

QSlider* boundSlider(AppSettings& settings, const char* property, SliderRange range, int width, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, range.ticks());
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setFixedWidth(width);
    const QMetaProperty meta = settings.metaObject()->property(settings.metaObject()->indexOfProperty(property));
    const bool integral = meta.metaType().id() == QMetaType::LongLong || meta.metaType().id() == QMetaType::Int;
    const auto refresh = [slider, &settings, property, range] {
        const QSignalBlocker blocker(slider);
        slider->setValue(range.tickFor(readSetting(settings, property).toDouble()));
    };
    refresh();
    onChange(slider, settings, property, refresh);
    QObject::connect(slider, &QSlider::valueChanged, slider, [&settings, property, range, integral](int tick) {
        const double value = range.valueAt(tick);
        if (integral)
            writeSetting(settings, property, QVariant::fromValue(qint64(std::llround(value))));
        else
            writeSetting(settings, property, value);
    });
    return slider;
}

QString wholeNumberText(double value) {
    constexpr double limit = 9.2e18; // below 2^63
    if (std::isfinite(value) && std::fabs(value) < limit)
        return QString::number(qint64(std::trunc(value)));
    return QString::number(value, 'g', 3);
}

QString pointsText(double value) {
    return wholeNumberText(value) + QStringLiteral("pt");
}

QString percentText(double fraction) {
    return wholeNumberText(fraction * 100) + QStringLiteral("%");
}

// Rounds to one decimal where the other texts truncate: 0.96 gives 1.0x.
QString multiplierText(double value) {
    return QString::asprintf("%.1fx", value);
}

} // namespace orvanta::settings::page
