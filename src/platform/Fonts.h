#pragma once
// Fonts sized in points of the design (1 pt = 1 device-independent pixel), fractional sizes included.
#include <QFont>

namespace orvanta::platform {

// Sets the size in pixels; a fractional size goes through the point size at the screen's logical DPI.
void setFontPixelSize(QFont& font, double pixels);

// The application's text font, and its monospaced companion.
QFont systemFont(double pixels, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(double pixels, QFont::Weight weight = QFont::Normal);

} // namespace orvanta::platform
