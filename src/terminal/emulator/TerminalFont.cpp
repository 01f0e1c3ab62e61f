/*
 * Resolves a family list by trying its names in order and stopping at the first one that matches
 * an installed family without regard to case. Both ways out with a font go through terminalFont,
 * so they share the same size rounding and fixed-pitch setup.
 */
#include "terminal/emulator/TerminalFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace orvanta::terminal::emulator {

QFont terminalFont(const QString& family, qreal pixelSize) {
    QFont font(family);
    // Whole pixels, at least 1: 13.5 becomes 14, and 0.2 becomes 1 instead of 0.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setKerning(false);
    return font;
}

std::optional<QFont> resolveTerminalFont(const QString& familyList, qreal pixelSize) {
    const QStringList installed = QFontDatabase::families();
    for (QString name : familyList.split(QLatin1Char(','))) {
        name = name.trimmed();
        if (name.isEmpty())
            continue;
        if (name.compare(QLatin1String("monospace"), Qt::CaseInsensitive) == 0) {
            QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            return terminalFont(fixed.family(), pixelSize);
        }
        for (const QString& family : installed) {
            if (family.compare(name, Qt::CaseInsensitive) == 0)
                return terminalFont(family, pixelSize);
        }
    }
    return std::nullopt;
}

} // namespace orvanta::terminal::emulator
