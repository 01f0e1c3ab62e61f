#pragma once
// The library side of the player: its stored playlists, the songs of one in a chosen order, playing a song of a
// playlist, a song's artwork and playlist covers composed from up to four song artworks (cached by playlist name).
// Names travel as protocol arguments; the reads go on the library lane. Every call has a deadline and gives its
// default (empty list, null image, false) when refused, failed or late. The playlist "Orvanta Queue" is never
// listed. Main thread.
#include "music/MusicTypes.h"

#include <QCache>
#include <QSizeF>

#include <functional>
#include <optional>

class QObject;

namespace orvanta::music {

class MusicIPC;

class AMBridge {
  public:
    using Song = music::Song;
    using Playlist = music::Playlist;
    using SortBy = music::SortBy;

    static constexpr double playlistsTimeout = 5.0;
    static constexpr double songsTimeout = 10.0;
    static constexpr double playTimeout = 5.0;
    static constexpr double artworkTimeout = 5.0;
    static constexpr int coverCacheLimit = 40;
    static inline const QString queuePlaylistName = QStringLiteral("Orvanta Queue");

    explicit AMBridge(MusicIPC& ipc);
    // The application's one, on the shared lane.
    static AMBridge& shared();

    MusicIPC& ipc() const { return *m_ipc; }

    void getPlaylists(const QObject* receiver, std::function<void(QList<Playlist>)> done) const;
    void getSongs(const Playlist& playlist, SortBy sortBy, const QObject* receiver,
                  std::function<void(QList<Song>)> done) const;
    // Replaces the play queue with the playlist and plays its first song of that name the player can find. When
    // there is none the queue is left as it was; false, with a line on standard output, when it could not play;
    // false when refused or late. The breaker hears nothing. On the player lane, like every command.
    void play(const Song& song, const Playlist& playlist, const QObject* receiver,
              std::function<void(bool)> done) const;
    // Whether the player's library holds no song at all (false when that cannot be told).
    void isLibraryEmpty(const QObject* receiver, std::function<void(bool)> done) const;
    // The song's artwork; with `thumbnail` it comes reduced to that many points at `scale` (the whole picture when
    // that cannot be done).
    struct Thumbnail {
        QSizeF size;
        double scale = 1;
    };
    void getAlbumArtwork(const Song& song, std::optional<Thumbnail> thumbnail, const QObject* receiver,
                         std::function<void(QImage)> done) const;
    // The playlist with its cover (from the cache, else composed from up to four of its songs chosen at random);
    // unchanged when it has none.
    void loadPlaylistArtwork(const Playlist& playlist, const QSizeF& artworkSize, double scale,
                             const QObject* receiver, std::function<void(Playlist)> done);

    // Orders songs: as listed, or ascending by name, artist or album (absent = empty), compared localized and
    // case-insensitively; equal keys keep their order.
    static void sortSongs(QList<Song>& songs, SortBy sortBy);
    // The line written when a play command fails.
    static QString playErrorLine(const Song& song, const Playlist& playlist, const QString& error);
    // Where the first available song of that name lands in the queue once its playlist is loaded.
    static std::optional<qsizetype> queuePosition(const QList<Song>& songs, const QString& name);

    // Cover cache (tests).
    bool hasCachedCover(const QString& playlistName) const;

  private:
    MusicIPC* m_ipc;
    QCache<QString, QImage> m_playlistArtworkCache{coverCacheLimit};
};

} // namespace orvanta::music
