#pragma once
// The system colours of the dark appearance, with fixed values, and the accent colour (the table's blue).
#include <QAnyStringView>
#include <QColor>

#include <optional>

namespace orvanta::platform {

enum class SystemColor {
    // Named colours.
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    brown,
    gray,
    // The accent colour: blue.
    accent,
    // Text and content.
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    text,
    placeholderText,
    link,
    separator,
    selectedTextBackground,
    selectedContentBackground,
    windowBackground,
    controlBackground,
    textBackground,
    underPageBackground,
};

QColor systemColor(SystemColor color);

inline QColor accentColor() {
    return systemColor(SystemColor::accent);
}

// Looks a colour up by name: the cases above ("red", "secondaryLabel", "accent"), plus "accentColor" for
// the accent, "primary" and "secondary" for the label colours of foreground text, and "white", "black"
// and "clear". Names are case-sensitive; an unknown name gives nothing.
std::optional<QColor> systemColorNamed(QAnyStringView name);

// White at an opacity, and a colour with its opacity replaced (kept within 0…1): the overlays' everyday tints.
inline QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

inline QColor withAlpha(QColor colour, double opacity) {
    colour.setAlphaF(float(opacity < 0 ? 0 : opacity > 1 ? 1 : opacity));
    return colour;
}

} // namespace orvanta::platform
