/*
 * Holds the choices offered by the Appearance page and turns stored texts into preview colours,
 * symbols, words and scales. The lists are function-local statics, built at the first call and
 * then returned by reference, so callers share one copy and must not change it. Menus take their
 * entries from these lists, while the preview lookups search the same lists from the front, which
 * keeps a menu entry and its swatch in step. The stored names are matched literally, so renaming
 * one makes values saved earlier count as unknown; labels can change freely.
 */
#include "settings/page/AppearanceTables.h"

#include "platform/SystemColors.h"

namespace orvanta::settings::page {

namespace {
// The explicit casts are there because QColor takes its components as float, while the tables are
// written with double literals. Components and alpha run from 0 to 1.
QColor rgb(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
// Uses one level for the three channels, which gives a grey: white(0.15) is rgb(0.15, 0.15, 0.15).
// A level of 1 with alpha 0.3 is the translucent white of "glass".
QColor white(double level, double a = 1.0) {
    return rgb(level, level, level, a);
}
} // namespace

const QList<MenuEntry>& oscillatorThemes() {
    static const QList<MenuEntry> themes{
        {QStringLiteral("Classic"), QStringLiteral("classic")}, {QStringLiteral("Neon"), QStringLiteral("neon")},
        {QStringLiteral("Rainbow"), QStringLiteral("rainbow")}, {QStringLiteral("Minimal"), QStringLiteral("minimal")},
        {QStringLiteral("Trans"), QStringLiteral("trans")},     {QStringLiteral("Femboy"), QStringLiteral("femboy")},
    };
    return themes;
}

const QList<MenuEntry>& accentColours() {
    static const QList<MenuEntry> colours{
        {QStringLiteral("Accent Color"), QStringLiteral("accentColor")},
        {QStringLiteral("Green"), QStringLiteral("green")},
        {QStringLiteral("Blue"), QStringLiteral("blue")},
        {QStringLiteral("Orange"), QStringLiteral("orange")},
        {QStringLiteral("Red"), QStringLiteral("red")},
        {QStringLiteral("Purple"), QStringLiteral("purple")},
        {QStringLiteral("Pink"), QStringLiteral("pink")},
        {QStringLiteral("Yellow"), QStringLiteral("yellow")},
        {QStringLiteral("Cyan"), QStringLiteral("cyan")},
        {QStringLiteral("Mint"), QStringLiteral("mint")},
        {QStringLiteral("Indigo"), QStringLiteral("indigo")},
        {QStringLiteral("Brown"), QStringLiteral("brown")},
        {QStringLiteral("Gray"), QStringLiteral("gray")},
    };
    return colours;
}

// The order matters: the menu puts its separator after the first plainBackgroundCount entries, so
// "gradient" must stay the last of the plain ones. A new plain style goes before the separator and
// needs that count raised. The symbol also tells apart entries with the same colour, such as
// "digitalRain" and "cyberGrid".
const QList<BackgroundStyle>& backgroundStyles() {
    static const QList<BackgroundStyle> styles{
        {QStringLiteral("Semi-Transparent"), QStringLiteral("transparent"), rgb(0, 0, 0, 0.7), {}},
        {QStringLiteral("Glass"), QStringLiteral("glass"), white(1, 0.3), QStringLiteral("drop.fill")},
        {QStringLiteral("Pure Black"), QStringLiteral("black"), rgb(0, 0, 0), {}},
        {QStringLiteral("Charcoal"), QStringLiteral("charcoal"), white(0.1), {}},
        {QStringLiteral("Dark Gray"), QStringLiteral("darkGray"), white(0.15), {}},
        {QStringLiteral("Gradient"), QStringLiteral("gradient"), white(0.1), {}},
        {QStringLiteral("Interstellar Travel"), QStringLiteral("interstellar"), rgb(0.02, 0.02, 0.06),
         QStringLiteral("staroflife.fill")},
        {QStringLiteral("Digital Rain"), QStringLiteral("digitalRain"), rgb(0, 0.3, 0.4),
         QStringLiteral("arrow.down.circle.fill")},
        {QStringLiteral("Pulse Wave"), QStringLiteral("pulseWave"), rgb(0.1, 0.2, 0.4),
         QStringLiteral("waveform.circle.fill")},
        {QStringLiteral("Nebula"), QStringLiteral("nebula"), rgb(0.2, 0.1, 0.3), QStringLiteral("sparkles")},
        {QStringLiteral("Rainbow Shimmer"), QStringLiteral("rainbow"), rgb(0.5, 0.3, 0.5), QStringLiteral("rainbow")},
        {QStringLiteral("Plasma"), QStringLiteral("plasma"), rgb(0.4, 0.2, 0.5),
         QStringLiteral("circle.hexagongrid.fill")},
        {QStringLiteral("Lava Lamp"), QStringLiteral("lavaLamp"), rgb(0.5, 0.1, 0.1), QStringLiteral("drop.fill")},
        {QStringLiteral("Cyber Grid"), QStringLiteral("cyberGrid"), rgb(0, 0.3, 0.4),
         QStringLiteral("squareshape.split.3x3")},
    };
    return styles;
}

// A linear search is enough for a list this short. The id is compared, not the label, so
// "darkGray" matches and "Dark Gray" falls through to black.
QColor backgroundPreviewColor(const QString& id) {
    for (const BackgroundStyle& style : backgroundStyles())
        if (style.id == id)
            return style.swatch;
    return rgb(0, 0, 0);
}

// An empty result has two causes: the id is unknown, or the style has no symbol, as with
// "charcoal". The swatch treats both alike and draws the fill alone.
QString backgroundPreviewIcon(const QString& id) {
    for (const BackgroundStyle& style : backgroundStyles())
        if (style.id == id)
            return style.symbol;
    return {};
}

const QList<ShadowStyle>& shadowStyles() {
    // "none" has a transparent swatch, so just the outline of the preview remains visible. The
    // page also compares the stored name with "none" to hide the opacity and radius controls, so
    // that name must not change on one side alone.
    static const QList<ShadowStyle> styles{
        {QStringLiteral("No Shadow"), QStringLiteral("none"), QColor(Qt::transparent)},
        {QStringLiteral("Accent Color"), QStringLiteral("accentColor"), platform::accentColor()},
        {QStringLiteral("Midnight Black"), QStringLiteral("dark"), rgb(0, 0, 0)},
        {QStringLiteral("Pure White"), QStringLiteral("light"), rgb(1, 1, 1)},
        {QStringLiteral("Electric Blue"), QStringLiteral("electricBlue"), rgb(0, 0.5, 1)},
        {QStringLiteral("Neon Green"), QStringLiteral("neonGreen"), rgb(0, 1, 0)},
        {QStringLiteral("Hot Pink"), QStringLiteral("hotPink"), rgb(1, 0.08, 0.58)},
        {QStringLiteral("Sunset Orange"), QStringLiteral("sunsetOrange"), rgb(1, 0.5, 0)},
        {QStringLiteral("Deep Purple"), QStringLiteral("deepPurple"), rgb(0.5, 0, 0.8)},
        {QStringLiteral("Crimson Red"), QStringLiteral("crimsonRed"), rgb(0.86, 0.08, 0.24)},
        {QStringLiteral("Golden Yellow"), QStringLiteral("goldenYellow"), rgb(1, 0.84, 0)},
        {QStringLiteral("Cyan Glow"), QStringLiteral("cyanGlow"), rgb(0, 1, 1)},
    };
    return styles;
}

QColor shadowPreviewColor(const QString& name) {
    for (const ShadowStyle& style : shadowStyles())
        if (style.name == name)
            return style.swatch;
    return platform::accentColor();
}

const QList<MenuEntry>& specialEffects() {
    static const QList<MenuEntry> effects = [] {
        // Labels are paired with allSpecialEffects by position. An effect that is added or moved
        // there needs its label at the same index here, and the array must be at least as long as
        // allSpecialEffects, because the loop below runs to that size.
        const QString labels[] = {QStringLiteral("None"),   QStringLiteral("Stars"), QStringLiteral("Matrix Rain"),
                                  QStringLiteral("Fireflies"), QStringLiteral("Snow"), QStringLiteral("Sakura"),
                                  QStringLiteral("Interstellar Travel")};
        QList<MenuEntry> list;
        for (size_t i = 0; i < allSpecialEffects.size(); ++i)
            list.append({labels[i], toString(allSpecialEffects[i])});
        return list;
    }();
    return effects;
}

// The upper bounds are inclusive and tested in rising order, so the first match decides: 0.2 is
// "Subtle", 0.3 is "Gentle" and 0.7 is "Fast". Anything above 0.8 is "Extreme", and values below
// the slider's minimum of 0.1 still read "Subtle".
QString sensitivityWord(double s) {
    if (s <= 0.2)
        return QStringLiteral("Subtle");
    if (s <= 0.4)
        return QStringLiteral("Gentle");
    if (s <= 0.6)
        return QStringLiteral("Medium");
    if (s <= 0.8)
        return QStringLiteral("Fast");
    return QStringLiteral("Extreme");
}

std::optional<double> iconPreviewScale(const QString& id, double s) {
    // The added 14 makes these grow more slowly than the size setting: 14 gives 1, and 32 gives 46
    // / 28, about 1.64.
    if (id == QLatin1String("nyancat") || id == QLatin1String("blinkingeye") || id == QLatin1String("fireflame"))
        return (s + 14) / 28;
    // The flags scale in direct proportion: 14 gives 0.5 and 28 gives 1.
    if (id == QLatin1String("transflag") || id == QLatin1String("lgbtflag") || id == QLatin1String("femboyflag") ||
        id == QLatin1String("lesbianflag"))
        return s / 28;
    // The divisor is doubled, so the result is half that of the first group: 32 gives 46 / 56,
    // about 0.82.
    if (id == QLatin1String("ufo"))
        return (s + 14) / 56;
    return std::nullopt;
}

} // namespace orvanta::settings::page
