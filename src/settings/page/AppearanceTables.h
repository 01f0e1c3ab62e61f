#pragma once
// The option tables of the Appearance page and the lookups that read a stored text with them. Every lookup
// compares exactly (case-sensitive) and falls back to a fixed value when nothing matches.
#include "settings/AppearanceEnums.h"
#include "settings/page/SettingsRows.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace orvanta::settings::page {

// Oscillator themes: label and stored name.
const QList<MenuEntry>& oscillatorThemes();
// Accent colours of the notch icon: label and stored name.
const QList<MenuEntry>& accentColours();

struct BackgroundStyle {
    QString label;
    QString id;
    QColor swatch;
    QString symbol; // empty: none
};
// The fourteen backgrounds; the first six are the plain ones.
const QList<BackgroundStyle>& backgroundStyles();
inline constexpr int plainBackgroundCount = 6;
// Swatch colour and symbol for a stored background id (black and none for an unknown id).
QColor backgroundPreviewColor(const QString& id);
QString backgroundPreviewIcon(const QString& id);

struct ShadowStyle {
    QString label;
    QString name;
    QColor swatch;
};
const QList<ShadowStyle>& shadowStyles();
// Swatch colour for a stored shadow name (the accent colour for an unknown name).
QColor shadowPreviewColor(const QString& name);

// Special effects in declaration order: label and stored value.
const QList<MenuEntry>& specialEffects();

// The word for a liquid-form sensitivity: Subtle, Gentle, Medium, Fast, Extreme.
QString sensitivityWord(double sensitivity);

// How much an animated icon's preview is scaled at icon size `size` (nothing for a symbol or "random").
std::optional<double> iconPreviewScale(const QString& id, double size);

} // namespace orvanta::settings::page
