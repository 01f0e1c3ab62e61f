/*
 * Converts the two appearance enumerations to and from their raw strings. The names are spelled
 * out in toString alone: fromString compares the text with toString of each listed case, so both
 * directions agree. A case left out of its array in the header would still be written but not read
 * back.
 */
#include "settings/AppearanceEnums.h"

namespace orvanta::settings {
namespace {
// Returns the first listed case whose string equals the text: "snow" matches fifth, after "none",
// "stars", "matrix" and "fireflies".
template <typename Enum, std::size_t N> std::optional<Enum> match(QStringView raw, const std::array<Enum, N>& cases) {
    for (Enum value : cases)
        if (toString(value) == raw)
            return value;
    return std::nullopt;
}
} // namespace

QString toString(IdleNotchMusicStyle style) {
    switch (style) {
    case IdleNotchMusicStyle::oscillatorAndArtwork:
        return QStringLiteral("oscillatorAndArtwork");
    case IdleNotchMusicStyle::oscillatorAndArtworkSeparated:
        return QStringLiteral("oscillatorAndArtworkSeparated");
    case IdleNotchMusicStyle::onlyOscillator:
        return QStringLiteral("onlyOscillator");
    case IdleNotchMusicStyle::onlyArtwork:
        return QStringLiteral("onlyArtwork");
    }
    // Reached only by a value that is no named case, such as a cast integer. Having no default
    // label lets compilers warn about a case without a string.
    return {};
}

QString toString(SpecialEffect effect) {
    switch (effect) {
    case SpecialEffect::none:
        return QStringLiteral("none");
    case SpecialEffect::stars:
        return QStringLiteral("stars");
    case SpecialEffect::matrix:
        return QStringLiteral("matrix");
    case SpecialEffect::fireflies:
        return QStringLiteral("fireflies");
    case SpecialEffect::snow:
        return QStringLiteral("snow");
    case SpecialEffect::sakura:
        return QStringLiteral("sakura");
    case SpecialEffect::interstellar:
        return QStringLiteral("interstellar");
    }
    return {};
}

template <> std::optional<IdleNotchMusicStyle> fromString<IdleNotchMusicStyle>(QStringView raw) {
    return match(raw, allIdleNotchMusicStyles);
}

template <> std::optional<SpecialEffect> fromString<SpecialEffect>(QStringView raw) {
    return match(raw, allSpecialEffects);
}

} // namespace orvanta::settings
