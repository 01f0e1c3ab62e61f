/*
 * Builds fonts from the application's font and the system's fixed one, both sized by
 * setFontPixelSize(), and tells by the font's flag or by measuring whether it is monospaced.
 */
#include "platform/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace orvanta::platform {

void setFontPixelSize(QFont& font, double pixels) {
    if (pixels <= 0)
        return;
    if (std::abs(pixels - std::round(pixels)) < 1e-6) {
        font.setPixelSize(int(std::lround(pixels)));
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // QFont takes only whole pixel sizes, so a fraction goes in as points: 13.5 pixels at 96 DPI
    // is 13.5 * 72 / 96 = 10.125 points.
    font.setPointSizeF(pixels * 72.0 / (dpi > 0 ? dpi : 96.0));
}

QFont systemFont(double pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    setFontPixelSize(font, pixels);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double pixels, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    setFontPixelSize(font, pixels);
    font.setWeight(weight);
    return font;
}

bool isFixedPitch(const QFont& font) {
    if (QFontInfo(font).fixedPitch())
        return true;
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(u'0');
    if (advance <= 0)
        return false;
    // Narrow, wide and punctuation characters, whose advances differ from a digit's in
    // proportional fonts; the tolerance absorbs rounding.
    for (const QChar c : QStringView(u"iW m.,_|"))
        if (std::abs(metrics.horizontalAdvance(c) - advance) > 0.01)
            return false;
    return true;
}

} // namespace orvanta::platform
