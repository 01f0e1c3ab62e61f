#pragma once
// The daemon's answers turned into the subsystem's values: the player status, the current song as a track,
// songs of a playlist, the stored playlists, a search by title, the library's song count, the favourite sticker,
// and a file's artwork bytes. Each read runs on a connection the calling thread owns, reads the answer within
// its bounds (see MpdReply) and, on any failure, gives its empty answer and leaves the reason in the connection.
// Titles, artists and albums come cleaned (cleanedPlayerText).
#include "music/MusicTypes.h"

#include <QByteArray>
#include <QVariantMap>

#include <optional>

struct mpd_song;

namespace orvanta::music {

class MpdConnection;

struct PlayerStatus {
    enum class State { stopped, playing, paused };
    State state = State::stopped;
    double elapsed = 0; // seconds
    bool repeat = false;
    bool single = false; // single mode on (not "oneshot")

    // repeat + single is one, repeat alone all, anything else off.
    RepeatMode repeatMode() const;
};

struct CurrentSong {
    MusicTrack track;
    QString uri;
};

// A song's title, else the base name of its file.
QString songName(const mpd_song* song);
Song toSong(const mpd_song* song);
MusicTrack toTrack(const mpd_song* song);

std::optional<PlayerStatus> readStatus(MpdConnection& connection);
// Nothing when no song is current (or on failure).
std::optional<CurrentSong> readCurrentSong(MpdConnection& connection);
// The songs of a stored playlist in its order, entries the daemon cannot find marked unavailable; nothing when it
// cannot be read.
std::optional<QList<Song>> readPlaylistSongs(MpdConnection& connection, const QString& playlist);
// The names of the stored playlists, in the daemon's order.
std::optional<QList<QString>> readPlaylistNames(MpdConnection& connection);
// The first file tagged with exactly this title (empty when there is none).
std::optional<QString> findSongByTitle(MpdConnection& connection, const QString& title);
// How many songs the library holds (0 when the daemon does not say).
std::optional<qint64> readSongCount(MpdConnection& connection);
// The "favorite" sticker of a file: true when present and not "0". Absent, or stickers disabled: false.
bool readFavoriteSticker(MpdConnection& connection, const QString& uri);
// A command whose answer is only OK or a refusal: `sending` is what the mpd_send_… call gave. True on OK.
bool runCommand(MpdConnection& connection, bool sending);

// The player-info record the now-playing state reads: "Player State" ("Playing", "Paused" or "Stopped") and, for a
// current song, "Name", "Artist", "Album" (when tagged) and "Total Time" in whole milliseconds (when known).
QVariantMap playerInfoRecord(const PlayerStatus& status, const std::optional<CurrentSong>& song);

// Artwork bytes are refused from this size on.
inline constexpr qint64 artworkSizeLimit = 10'000'000;
// The picture embedded in a file, else the cover image in its folder. Empty when there is none, or when the
// daemon announces one of artworkSizeLimit bytes or more (then nothing more is read).
QByteArray readArtworkData(MpdConnection& connection, const QString& uri);

} // namespace orvanta::music
