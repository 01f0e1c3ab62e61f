#pragma once
// Fonts sized in points of the design (1 pt = 1 device-independent pixel), fractional sizes included.
#include <QFont>

namespace orvanta::platform {

// Sets the size in pixels; a fractional size goes through the point size at the screen's logical DPI.
void setFontPixelSize(QFont& font, double pixels);

// The application's text font, and its monospaced companion.
QFont systemFont(double pixels, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double pixels, QFont::Weight weight = QFont::Normal);

// Whether every character of `font` advances the same. Measured where the font's flag says no: fontconfig gives
// some monospaced families (Noto Sans Mono) no spacing, and Qt then reports them proportional.
bool isFixedPitch(const QFont& font);

} // namespace orvanta::platform
