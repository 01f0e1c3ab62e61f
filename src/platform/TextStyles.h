#pragma once
// The system's named text styles (large title … caption) at the dark desktop's sizes, as pixel-sized fonts.
#include <QFont>

namespace orvanta::platform {

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption };

// The style's size in points (1 pt = 1 px).
double textStyleSize(TextStyle style);

// The application's font at the style's size and weight (headline is semibold).
QFont textStyleFont(TextStyle style, QFont::Weight weight = QFont::Normal);

} // namespace orvanta::platform
