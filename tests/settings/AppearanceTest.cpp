// The colour-scheme table and the appearance enumerations.
#include "settings/AppearanceEnums.h"
#include "settings/TerminalColorScheme.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace orvanta::settings;

namespace {
// QColor keeps each channel as a 16-bit integer, so two fractions that round to the same step of
// 1/65535 compare equal. The casts are there because fromRgbF takes float.
QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
} // namespace

// Checks the table as a whole: its keys first, then the rules that each entry must keep whatever
// its colours are.
TEST(TerminalColorScheme, TableHoldsTheNineSchemes) {
    const auto& schemes = TerminalColorScheme::schemes();
    const QStringList names = {
        QStringLiteral("catppuccin-mocha"), QStringLiteral("default"),        QStringLiteral("dracula"),
        QStringLiteral("gruvbox-dark"),     QStringLiteral("monokai"),        QStringLiteral("nord"),
        QStringLiteral("one-dark"),         QStringLiteral("solarized-dark"), QStringLiteral("tokyo-night")};
    EXPECT_EQ(schemes.keys(), names); // sorted, as the terminal menu lists them
    // Parallel to the names above: entry i belongs to the i-th key in sorted order. A new scheme
    // has to go in at the same position in both lists.
    const QStringList displayNames = {
        QStringLiteral("Catppuccin Mocha"), QStringLiteral("Default"),        QStringLiteral("Dracula"),
        QStringLiteral("Gruvbox Dark"),     QStringLiteral("Monokai"),        QStringLiteral("Nord"),
        QStringLiteral("One Dark"),         QStringLiteral("Solarized Dark"), QStringLiteral("Tokyo Night")};
    // Counts along with the iterator, which walks the table in key order, so that displayNames can
    // be indexed.
    int i = 0;
    for (auto it = schemes.cbegin(); it != schemes.cend(); ++it, ++i) {
        const TerminalColorScheme& s = it.value();
        SCOPED_TRACE(s.name.toStdString());
        EXPECT_EQ(s.name, it.key());
        EXPECT_EQ(s.displayName, displayNames[i]);
        EXPECT_EQ(s.background, QColor(Qt::black));
        // Half of 65535 is 32767.5, which a 16-bit channel cannot hold, so the alpha read back may
        // be off by up to one step.
        EXPECT_NEAR(s.customSelectionBackground.alphaF(), 0.5, 1.0 / 65535);
        // A default-constructed QColor is invalid, so a slot that was never filled in shows up
        // here.
        for (const QColor& c : s.ansiColors)
            EXPECT_TRUE(c.isValid());
        // Only catppuccin-mocha has a cursor of its own.
        EXPECT_EQ(s.cursor == s.foreground, s.name != QStringLiteral("catppuccin-mocha"));
    }
}

TEST(TerminalColorScheme, ColoursOfTheTable) {
    struct Case {
        const char* scheme;
        int slot; // 0-15 ANSI, -1 foreground, -2 cursor, -3 selection
        QColor colour;
    };
    // Comparisons are exact, yet both spellings of white work: Qt::white and rgb(1, 1, 1) each
    // store 65535 in every channel. Dracula uses one colour for its foreground, cursor and slots 3
    // and 11, so all four are listed.
    const Case cases[] = {
        {"solarized-dark", 8, QColor(Qt::black)},
        {"dracula", 15, QColor(Qt::white)},
        {"one-dark", 15, QColor(Qt::white)},
        {"dracula", -1, rgb(0.945, 0.98, 0.549)},
        {"dracula", -2, rgb(0.945, 0.98, 0.549)},
        {"dracula", 3, rgb(0.945, 0.98, 0.549)},
        {"dracula", 11, rgb(0.945, 0.98, 0.549)},
        {"catppuccin-mocha", -2, rgb(0.957, 0.871, 0.702)},
        {"catppuccin-mocha", -1, rgb(0.804, 0.816, 0.867)},
        {"default", 0, rgb(0.18, 0.18, 0.18)},
        {"default", 4, rgb(0, 0, 0.8)},
        {"default", 15, rgb(1, 1, 1)},
        {"default", -3, rgb(0.25, 0.35, 0.55, 0.5)},
        {"nord", 7, rgb(0.898, 0.914, 0.941)},
        {"gruvbox-dark", 9, rgb(0.984, 0.286, 0.204)},
        {"tokyo-night", 15, rgb(0.788, 0.843, 0.898)},
        {"monokai", 5, rgb(0.682, 0.506, 1)},
        {"solarized-dark", 13, rgb(0.424, 0.443, 0.769)},
    };
    for (const Case& c : cases) {
        const TerminalColorScheme s = TerminalColorScheme::getScheme(QString::fromLatin1(c.scheme));
        // An unknown name yields the default scheme, so without this stop a misspelt row would be
        // compared with the wrong colours.
        ASSERT_EQ(s.name, QString::fromLatin1(c.scheme));
        // Slots from 0 up index the ANSI array, and the negative codes are tried in turn. The row
        // {"default", -3} passes over -1 and -2 and ends at the selection colour.
        const QColor got = c.slot >= 0    ? s.ansiColors[std::size_t(c.slot)]
                           : c.slot == -1 ? s.foreground
                           : c.slot == -2 ? s.cursor
                                          : s.customSelectionBackground;
        // Equality covers alpha too, which is why the selection row gives 0.5 as its fourth
        // figure.
        EXPECT_EQ(got, c.colour) << c.scheme << " slot " << c.slot;
    }
}

// Lookup is by exact key, case included. A null or unknown name gives a usable scheme and not an
// error.
TEST(TerminalColorScheme, GetSchemeFallsBackToDefault) {
    struct Case {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("dracula"), QStringLiteral("dracula")},
        {QStringLiteral("catppuccin-mocha"), QStringLiteral("catppuccin-mocha")},
        {QStringLiteral("Dracula"), QStringLiteral("default")}, // the display name is not a key
        {QStringLiteral("DRACULA"), QStringLiteral("default")},
        {QString(), QStringLiteral("default")},
        {QStringLiteral("no-such-scheme"), QStringLiteral("default")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalColorScheme::getScheme(c.name).name, c.expected) << c.name.toStdString();
    EXPECT_EQ(TerminalColorScheme::getScheme(QStringLiteral("dracula")).displayName, QStringLiteral("Dracula"));
}

TEST(AppearanceEnums, RawValuesRoundTripExactly) {
    const QStringList styles = {QStringLiteral("oscillatorAndArtwork"), QStringLiteral("oscillatorAndArtworkSeparated"),
                                QStringLiteral("onlyOscillator"), QStringLiteral("onlyArtwork")};
    // Must stop the test on a mismatch, because the loop indexes styles with the size of the enum
    // array.
    ASSERT_EQ(allIdleNotchMusicStyles.size(), std::size_t(styles.size()));
    for (std::size_t i = 0; i < allIdleNotchMusicStyles.size(); ++i) {
        EXPECT_EQ(toString(allIdleNotchMusicStyles[i]), styles[qsizetype(i)]);
        EXPECT_EQ(fromString<IdleNotchMusicStyle>(styles[qsizetype(i)]), allIdleNotchMusicStyles[i]);
    }
    const QStringList effects = {QStringLiteral("none"),        QStringLiteral("stars"), QStringLiteral("matrix"),
                                 QStringLiteral("fireflies"),   QStringLiteral("snow"),  QStringLiteral("sakura"),
                                 QStringLiteral("interstellar")};
    ASSERT_EQ(allSpecialEffects.size(), std::size_t(effects.size()));
    for (std::size_t i = 0; i < allSpecialEffects.size(); ++i) {
        EXPECT_EQ(toString(allSpecialEffects[i]), effects[qsizetype(i)]);
        EXPECT_EQ(fromString<SpecialEffect>(effects[qsizetype(i)]), allSpecialEffects[i]);
    }
    // Near misses: changed case, a trailing space, the empty string. Neither enumeration trims,
    // folds case or picks a default; the result is nullopt, and a fallback is the caller's choice.
    for (const char* other : {"OnlyArtwork", "onlyartwork", "onlyArtwork ", "", "Stars", "NONE"}) {
        EXPECT_EQ(fromString<IdleNotchMusicStyle>(QString::fromLatin1(other)), std::nullopt) << other;
        EXPECT_EQ(fromString<SpecialEffect>(QString::fromLatin1(other)), std::nullopt) << other;
    }
    // A set drops duplicates, so a size of 7 proves that no effect is listed twice.
    const QSet<SpecialEffect> set(allSpecialEffects.begin(), allSpecialEffects.end());
    EXPECT_EQ(set.size(), 7);
}
