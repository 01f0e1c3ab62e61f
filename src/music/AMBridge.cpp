/*
 * Turns library questions and play requests into work for MusicIPC::call, which gets a lane, a
 * deadline, a default result, the work and the callback. The work takes a connection that may be
 * null and captures copies rather than the bridge, so it shares no state with it. The playlist
 * cover cache is touched outside the work, in loadPlaylistArtwork and its callback. Playing reads
 * the playlist before it changes the queue, since the position to play must be worked out from the
 * entries the player can load.
 */
#include "music/AMBridge.h"

#include "music/ArtworkImage.h"
#include "music/MpdConnection.h"
#include "music/MpdReads.h"
#include "music/MusicText.h"
#include "music/MusicIPC.h"

#include <mpd/client.h>

#include <QCollator>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace orvanta::music {

namespace {

using Reports = MusicIPC::Reports;
using Lane = MusicIPC::Lane;

// A missing artist or album gives an empty key, so such songs compare equal and stay in their
// listed order among themselves.
QString sortKey(const Song& song, SortBy sortBy) {
    switch (sortBy) {
    case SortBy::name:
        return song.name;
    case SortBy::artist:
        return song.artist.value_or(QString());
    case SortBy::album:
        return song.album.value_or(QString());
    case SortBy::playlist:
        break;
    }
    return {};
}

// A song's picture; with `pixels` a larger one comes decoded to that size.
QImage songArtwork(MpdConnection& connection, const Song& song, const QSize& pixels = {}) {
    // A song without a URI is looked up by its title; when that finds nothing, the artwork read
    // gets an empty URI.
    const QString uri = song.uri.isEmpty() ? findSongByTitle(connection, song.name).value_or(QString()) : song.uri;
    return decodeImage(readArtworkData(connection, uri), pixels);
}

} // namespace

AMBridge::AMBridge(MusicIPC& ipc) : m_ipc(&ipc) {}

AMBridge& AMBridge::shared() {
    static AMBridge bridge(MusicIPC::shared());
    return bridge;
}

void AMBridge::sortSongs(QList<Song>& songs, SortBy sortBy) {
    if (sortBy == SortBy::playlist)
        return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // One collation key per song, not two per comparison. The C locale's keys are the plain text whatever the
    // case setting, so there the text is case-folded first, as its comparison does.
    const bool plain = collator.locale() == QLocale::c();
    // The index leads from a sorted key back to its song, so the sort moves small records rather
    // than songs.
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(songs.size()));
    for (qsizetype i = 0; i < songs.size(); ++i)
    {
        const QString key = sortKey(songs.at(i), sortBy);
        keyed.push_back({collator.sortKey(plain ? key.toCaseFolded() : key), i});
    }
    // Stable, so that songs with equal keys, such as those of one album, keep the playlist's
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key.compare(b.key) < 0; });
    QList<Song> sorted;
    sorted.reserve(songs.size());
    // Each index occurs once in keyed, so no song is read again after it was moved from.
    for (const Keyed& k : keyed)
        sorted.append(std::move(songs[k.index]));
    songs = std::move(sorted);
}

QString AMBridge::playErrorLine(const Song& song, const Playlist& playlist, const QString& error) {
    return QStringLiteral("Error playing song '") + song.name + QStringLiteral("' from playlist '") + playlist.name +
           QStringLiteral("': ") + (error.isEmpty() ? QStringLiteral("Unknown error") : error);
}

void AMBridge::getPlaylists(const QObject* receiver, std::function<void(QList<Playlist>)> done) const {
    m_ipc->call<QList<Playlist>>(
        Lane::library, Reports::blocking, playlistsTimeout, {},
        [](MpdConnection* connection) {
            QList<Playlist> playlists;
            // No connection and a failed read both end as an empty list; the caller cannot tell
            // them from a player without playlists.
            const std::optional<QList<QString>> names = connection ? readPlaylistNames(*connection) : std::nullopt;
            for (const QString& name : names.value_or(QList<QString>()))
                if (name != queuePlaylistName)
                    playlists.append({name, {}});
            return playlists;
        },
        receiver, std::move(done));
}

void AMBridge::getSongs(const Playlist& playlist, SortBy sortBy, const QObject* receiver,
                        std::function<void(QList<Song>)> done) const {
    m_ipc->call<QList<Song>>(
        Lane::library, Reports::blocking, songsTimeout, {},
        [name = playlist.name, sortBy](MpdConnection* connection) {
            if (!connection)
                return QList<Song>();
            // A playlist that cannot be read gives an empty list, like one without songs.
            QList<Song> songs = readPlaylistSongs(*connection, name).value_or(QList<Song>());
            // Sorted here, so the deadline covers it and the main thread never does it.
            sortSongs(songs, sortBy);
            return songs;
        },
        receiver, std::move(done));
}

void AMBridge::play(const Song& song, const Playlist& playlist, const QObject* receiver,
                    std::function<void(bool)> done) const {
    // Reports::nothing differs from the library calls here: a song that cannot be played says
    // nothing about whether the player answers.
    m_ipc->call<bool>(
        Lane::player, Reports::nothing, playTimeout, false,
        [song, playlist](MpdConnection* connection) {
            QString error;
            bool played = false;
            if (connection) {
                // Read afresh rather than taken from the caller, because the position depends on
                // which entries are available now.
                const std::optional<QList<Song>> songs = readPlaylistSongs(*connection, playlist.name);
                const std::optional<qsizetype> position = songs ? queuePosition(*songs, song.name) : std::nullopt;
                if (!songs) {
                    error = connection->lastError();
                } else if (!position) {
                    // queuePosition gives nothing both for a name that is not listed and for one
                    // whose entries are all unavailable; this second look tells the two apart for
                    // the message.
                    const bool listed =
                        std::any_of(songs->cbegin(), songs->cend(), [&](const Song& s) { return s.name == song.name; });
                    error = listed ? QStringLiteral("The song's file is not in the music library")
                                   : QStringLiteral("No song of that name in the playlist");
                } else {
                    // Checked above: the queue is only replaced when the song is there to play.
                    mpd_connection* c = connection->get();
                    // Held in a local so that the pointer passed to mpd_send_load stays valid
                    // while the command list is written.
                    const QByteArray name = playerNameBytes(playlist.name);
                    // The order matters: clearing makes the loaded songs start at position 0, and
                    // playing comes last because its position counts in the queue just loaded. The
                    // && chain stops at the first command that cannot be sent, and runCommand
                    // learns of it through `sending`.
                    const bool sending = mpd_command_list_begin(c, false) && mpd_send_clear(c) &&
                                         mpd_send_load(c, name.constData()) &&
                                         mpd_send_play_pos(c, unsigned(*position)) && mpd_command_list_end(c);
                    played = runCommand(*connection, sending);
                    if (!played)
                        error = connection->lastError();
                }
            } else {
                error = QStringLiteral("The music player is not reachable");
            }
            if (!played) {
                std::fputs((playErrorLine(song, playlist, error) + QLatin1Char('\n')).toUtf8().constData(), stdout);
                std::fflush(stdout);
            }
            return played;
        },
        receiver, std::move(done));
}

// Counts just the available songs ahead of the match. With A unavailable and B and C available, C
// is at 1 although it is third in the list; an unavailable song of the wanted name is passed over
// for a later one.
std::optional<qsizetype> AMBridge::queuePosition(const QList<Song>& songs, const QString& name) {
    // Loading the playlist leaves out the entries the player cannot find, so they take no place in the queue.
    qsizetype position = 0;
    for (const Song& s : songs) {
        if (!s.available)
            continue;
        if (s.name == name)
            return position;
        ++position;
    }
    return std::nullopt;
}

void AMBridge::isLibraryEmpty(const QObject* receiver, std::function<void(bool)> done) const {
    m_ipc->call<bool>(
        Lane::library, Reports::blocking, playlistsTimeout, false,
        [](MpdConnection* connection) {
            const std::optional<qint64> songs = connection ? readSongCount(*connection) : std::nullopt;
            // An optional without a value does not equal 0, so an unknown count answers false
            // rather than "empty".
            return songs == 0;
        },
        receiver, std::move(done));
}

void AMBridge::getAlbumArtwork(const Song& song, std::optional<Thumbnail> thumbnail, const QObject* receiver,
                               std::function<void(QImage)> done) const {
    m_ipc->call<QImage>(
        Lane::library, Reports::blocking, artworkTimeout, QImage(),
        [song, thumbnail](MpdConnection* connection) {
            if (!connection)
                return QImage();
            // Points times scale: a 40 by 40 thumbnail at scale 2 is decoded for 80 by 80 pixels.
            // An empty size asks for no reduction.
            const QSize pixels = thumbnail ? (thumbnail->size * thumbnail->scale).toSize() : QSize();
            QImage image = songArtwork(*connection, song, pixels);
            if (image.isNull() || !thumbnail)
                return image;
            // A size that cannot be drawn keeps the whole picture.
            return downscaled(image, thumbnail->size, thumbnail->scale).value_or(image);
        },
        receiver, std::move(done));
}

void AMBridge::loadPlaylistArtwork(const Playlist& playlist, const QSizeF& artworkSize, double scale,
                                   const QObject* receiver, std::function<void(Playlist)> done) {
    // A cached cover is answered at once, before this function returns, so callers must be ready
    // for `done` during the call. The pointer belongs to the cache, hence the copy.
    if (const QImage* cached = m_playlistArtworkCache.object(playlist.name)) {
        done({playlist.name, *cached});
        return;
    }
    m_ipc->call<QImage>(
        Lane::library, Reports::blocking, artworkTimeout, QImage(),
        [name = playlist.name, artworkSize, scale](MpdConnection* connection) {
            if (!connection)
                return QImage();
            QList<Song> songs = readPlaylistSongs(*connection, name).value_or(QList<Song>());
            // Entries the player cannot find have no file to read a picture from; left in, they
            // could use up some of the four picks.
            songs.removeIf([](const Song& song) { return !song.available; });
            std::shuffle(songs.begin(), songs.end(), *QRandomGenerator::global());
            QList<QImage> images;
            // first() must not be asked for more than the list holds, so a playlist of two songs
            // takes two. A song without a picture is not replaced by a fifth, and the cover is
            // then made from fewer images.
            for (const Song& song : songs.first(std::min<qsizetype>(songs.size(), 4))) {
                QImage image = songArtwork(*connection, song, (artworkSize * scale).toSize());
                if (!image.isNull())
                    images.append(image);
                // Further reads on a broken connection would fail too; the images gathered so far
                // still go into the cover.
                if (connection->isBroken())
                    break;
            }
            return mosaic(images, artworkSize, scale);
        },
        receiver,
        [this, playlist, done = std::move(done)](QImage cover) {
            // Covers that could not be made are not cached: the next call asks again.
            if (cover.isNull()) {
                done(playlist);
                return;
            }
            // The cache takes ownership of the new image. Each entry has the default cost of 1, so
            // coverCacheLimit counts covers, and inserting beyond 40 drops the least recently
            // used.
            m_playlistArtworkCache.insert(playlist.name, new QImage(cover));
            done({playlist.name, cover});
        });
}

bool AMBridge::hasCachedCover(const QString& playlistName) const {
    return m_playlistArtworkCache.contains(playlistName);
}

} // namespace orvanta::music
