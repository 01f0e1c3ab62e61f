/*
 * Gives each text style a fixed size and builds its font from the application's font, replacing
 * only pixel size and weight, so the family carries over.
 */
#include "platform/TextStyles.h"

#include <QApplication>

#include <cmath>

namespace orvanta::platform {

double textStyleSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 10;
    }
    // Reached only by a value outside the enumerators.
    return 13;
}

QFont textStyleFont(TextStyle style, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(int(std::lround(textStyleSize(style))));
    // Normal is also the default argument, so a headline asked for explicitly in Normal becomes
    // DemiBold too.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold : weight);
    return font;
}

} // namespace orvanta::platform
