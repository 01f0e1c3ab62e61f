#pragma once
// The value types the music subsystem shares: songs and playlists of the library, the song order, the repeat
// mode, a track as the player reports it and the oscillator's colour styles.
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace orvanta::music {

// The title shown while nothing plays.
inline const QString noMusicTitle = QStringLiteral("No Music");

// A song of a playlist. Its identity is its name; equality looks at name, artist, album and whether it can be
// played. The file it comes from rides along for the player's sake and is no part of either.
struct Song {
    QString name; // empty when the player gave none
    std::optional<QString> artist = std::nullopt;
    std::optional<QString> album = std::nullopt;
    QString uri = QString(); // the player's file name (not compared)
    // False for a playlist entry the player cannot find (a file gone from its library): it is listed, never played.
    bool available = true;

    const QString& id() const { return name; }
    friend bool operator==(const Song& a, const Song& b) {
        return a.name == b.name && a.artist == b.artist && a.album == b.album && a.available == b.available;
    }
};
size_t qHash(const Song& song, size_t seed = 0);

// A stored playlist. Identity and equality are its name: with and without its cover it compares equal.
struct Playlist {
    QString name;
    QImage artwork; // null until a cover is composed

    const QString& id() const { return name; }
    friend bool operator==(const Playlist& a, const Playlist& b) { return a.name == b.name; }
};
size_t qHash(const Playlist& playlist, size_t seed = 0);

// Song order on the music page.
enum class SortBy { playlist, name, artist, album };

enum class RepeatMode { off, one, all };

// Why the player cannot be used, as the music page tells the user.
enum class PlayerProblem {
    none,
    unreachable,   // nothing answers where the player should be (or it stopped answering)
    needsPassword, // it refuses us without the right password
};
QString toString(RepeatMode mode);
inline constexpr RepeatMode allRepeatModes[] = {RepeatMode::off, RepeatMode::one, RepeatMode::all};

// The audio oscillator's colour styles, in order.
enum class OscillatorStyle { classic, neon, rainbow, minimal, trans, femboy };
// The style a theme text names (exact comparison); any other text is rainbow.
OscillatorStyle oscillatorStyleFromTheme(const QString& theme);

// The player's current track, each field absent when the player did not give it.
struct MusicTrack {
    std::optional<QString> name;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<double> duration; // seconds
    friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

} // namespace orvanta::music

namespace orvanta::music {

// Whole minutes and two-digit seconds of `seconds` truncated ("%d:%02d"); minutes are not folded into hours.
QString formatTime(double seconds);

} // namespace orvanta::music
