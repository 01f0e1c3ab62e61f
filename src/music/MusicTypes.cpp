/*
 * Hash functions for songs and playlists, and small conversions: repeat mode to text, theme name
 * to oscillator style, seconds to a clock text.
 */
#include "music/MusicTypes.h"

namespace orvanta::music {

size_t qHash(const Song& song, size_t seed) {
    // The has_value flags keep a missing artist or album apart from an empty one, which value_or
    // alone would hash alike.
    return qHashMulti(seed, song.name, song.artist.value_or(QString()), song.artist.has_value(),
                      song.album.value_or(QString()), song.album.has_value(), song.available);
}

size_t qHash(const Playlist& playlist, size_t seed) {
    return qHash(playlist.name, seed);
}

QString toString(RepeatMode mode) {
    switch (mode) {
    case RepeatMode::off:
        return QStringLiteral("off");
    case RepeatMode::one:
        return QStringLiteral("one");
    case RepeatMode::all:
        return QStringLiteral("all");
    }
    return {};
}

OscillatorStyle oscillatorStyleFromTheme(const QString& theme) {
    static const QHash<QString, OscillatorStyle> styles{
        {QStringLiteral("classic"), OscillatorStyle::classic}, {QStringLiteral("neon"), OscillatorStyle::neon},
        {QStringLiteral("rainbow"), OscillatorStyle::rainbow}, {QStringLiteral("minimal"), OscillatorStyle::minimal},
        {QStringLiteral("trans"), OscillatorStyle::trans},     {QStringLiteral("femboy"), OscillatorStyle::femboy},
    };
    // The match is exact, case included; any other name gives rainbow.
    return styles.value(theme, OscillatorStyle::rainbow);
}

} // namespace orvanta::music

namespace orvanta::music {

QString formatTime(double seconds) {
    // The fraction is cut, not rounded, and minutes run on past 59: 125.9 gives 2:05, 3600 gives
    // 60:00.
    const long long whole = static_cast<long long>(seconds);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

} // namespace orvanta::music
