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

} // namespace orvanta::platform
