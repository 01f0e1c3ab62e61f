#pragma once
// Appearance choices the settings store keeps as raw strings in the settings file.
#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace orvanta::settings {

// What the collapsed notch shows while music plays. The raw value is the case name.
enum class IdleNotchMusicStyle { oscillatorAndArtwork, oscillatorAndArtworkSeparated, onlyOscillator, onlyArtwork };

inline constexpr std::array<IdleNotchMusicStyle, 4> allIdleNotchMusicStyles{
    IdleNotchMusicStyle::oscillatorAndArtwork, IdleNotchMusicStyle::oscillatorAndArtworkSeparated,
    IdleNotchMusicStyle::onlyOscillator, IdleNotchMusicStyle::onlyArtwork};

// The particle effect drawn around the notch. The raw value is the case name.
enum class SpecialEffect { none, stars, matrix, fireflies, snow, sakura, interstellar };

inline constexpr std::array<SpecialEffect, 7> allSpecialEffects{
    SpecialEffect::none, SpecialEffect::stars,  SpecialEffect::matrix,      SpecialEffect::fireflies,
    SpecialEffect::snow, SpecialEffect::sakura, SpecialEffect::interstellar};

// Raw values. fromString matches exactly (case-sensitive) and gives nothing for any other text.
QString toString(IdleNotchMusicStyle style);
QString toString(SpecialEffect effect);

template <typename Enum> std::optional<Enum> fromString(QStringView raw);
template <> std::optional<IdleNotchMusicStyle> fromString<IdleNotchMusicStyle>(QStringView raw);
template <> std::optional<SpecialEffect> fromString<SpecialEffect>(QStringView raw);

// Hashing by raw value, so the enumerations can key QHash/QSet.
inline size_t qHash(IdleNotchMusicStyle style, size_t seed = 0) {
    return ::qHash(toString(style), seed);
}
inline size_t qHash(SpecialEffect effect, size_t seed = 0) {
    return ::qHash(toString(effect), seed);
}

} // namespace orvanta::settings
