#include "music/MpdReads.h"

#include "music/MpdConnection.h"

#include <mpd/client.h>

#include <cmath>
#include <memory>

namespace orvanta::music {

namespace {

std::optional<QString> tag(const mpd_song* song, mpd_tag_type type) {
    const char* value = mpd_song_get_tag(song, type, 0);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

struct SongDeleter {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};
struct StatusDeleter {
    void operator()(mpd_status* status) const { mpd_status_free(status); }
};

enum class ChunkResult { data, none, tooLarge, failed };

// One binary answer of readpicture or albumart from `offset`: the announced total and the chunk.
ChunkResult readChunk(MpdConnection& connection, bool embedded, const QByteArray& uri, qint64 offset, qint64* total,
                      QByteArray* chunk) {
    mpd_connection* c = connection.get();
    const bool sent = embedded ? mpd_send_readpicture(c, uri.constData(), unsigned(offset))
                               : mpd_send_albumart(c, uri.constData(), unsigned(offset));
    if (!sent) {
        connection.check();
        return ChunkResult::failed;
    }
    qint64 size = -1;
    qint64 length = -1;
    while (mpd_pair* pair = mpd_recv_pair(c)) {
        const std::string_view name(pair->name);
        if (name == "size")
            size = QByteArray(pair->value).toLongLong();
        else if (name == "binary")
            length = QByteArray(pair->value).toLongLong();
        mpd_return_pair(c, pair);
        if (length >= 0)
            break;
    }
    chunk->clear();
    if (length > 0) {
        chunk->resize(length);
        if (!mpd_recv_binary(c, chunk->data(), size_t(length))) {
            connection.check();
            return ChunkResult::failed;
        }
    }
    mpd_response_finish(c);
    if (!connection.check())
        return ChunkResult::failed;
    if (length <= 0 || size <= 0)
        return ChunkResult::none;
    *total = size;
    return size >= artworkSizeLimit ? ChunkResult::tooLarge : ChunkResult::data;
}

// The whole picture of one kind; empty when there is none. `refused` tells a too-large picture apart.
QByteArray readPicture(MpdConnection& connection, bool embedded, const QByteArray& uri, bool* tooLarge) {
    QByteArray data;
    qint64 total = 0;
    QByteArray chunk;
    do {
        switch (readChunk(connection, embedded, uri, data.size(), &total, &chunk)) {
        case ChunkResult::data:
            break;
        case ChunkResult::tooLarge:
            *tooLarge = true;
            return {};
        case ChunkResult::none:
        case ChunkResult::failed:
            return {};
        }
        data.append(chunk);
    } while (data.size() < total && !chunk.isEmpty());
    return data.size() == total ? data : QByteArray();
}

} // namespace

RepeatMode PlayerStatus::repeatMode() const {
    if (repeat && single)
        return RepeatMode::one;
    return repeat ? RepeatMode::all : RepeatMode::off;
}

QString songName(const mpd_song* song) {
    if (std::optional<QString> title = tag(song, MPD_TAG_TITLE))
        return *title;
    const QString uri = QString::fromUtf8(mpd_song_get_uri(song));
    return uri.mid(uri.lastIndexOf(QLatin1Char('/')) + 1);
}

Song toSong(const mpd_song* song) {
    return {songName(song), tag(song, MPD_TAG_ARTIST), tag(song, MPD_TAG_ALBUM),
            QString::fromUtf8(mpd_song_get_uri(song))};
}

MusicTrack toTrack(const mpd_song* song) {
    MusicTrack track{songName(song), tag(song, MPD_TAG_ARTIST), tag(song, MPD_TAG_ALBUM), std::nullopt};
    if (const unsigned ms = mpd_song_get_duration_ms(song); ms > 0)
        track.duration = ms / 1000.0;
    return track;
}

std::optional<PlayerStatus> readStatus(MpdConnection& connection) {
    std::unique_ptr<mpd_status, StatusDeleter> status(mpd_run_status(connection.get()));
    if (!status) {
        connection.check();
        return std::nullopt;
    }
    PlayerStatus result;
    switch (mpd_status_get_state(status.get())) {
    case MPD_STATE_PLAY:
        result.state = PlayerStatus::State::playing;
        break;
    case MPD_STATE_PAUSE:
        result.state = PlayerStatus::State::paused;
        break;
    default:
        result.state = PlayerStatus::State::stopped;
        break;
    }
    result.elapsed = mpd_status_get_elapsed_ms(status.get()) / 1000.0;
    result.repeat = mpd_status_get_repeat(status.get());
    result.single = mpd_status_get_single_state(status.get()) == MPD_SINGLE_ON;
    return result;
}

std::optional<CurrentSong> readCurrentSong(MpdConnection& connection) {
    std::unique_ptr<mpd_song, SongDeleter> song(mpd_run_current_song(connection.get()));
    if (!song) {
        connection.check();
        return std::nullopt;
    }
    return CurrentSong{toTrack(song.get()), QString::fromUtf8(mpd_song_get_uri(song.get()))};
}

std::optional<QList<Song>> readPlaylistSongs(MpdConnection& connection, const QString& playlist) {
    mpd_connection* c = connection.get();
    if (!mpd_send_list_playlist_meta(c, playlist.toUtf8().constData())) {
        connection.check();
        return std::nullopt;
    }
    QList<Song> songs;
    while (mpd_song* raw = mpd_recv_song(c)) {
        std::unique_ptr<mpd_song, SongDeleter> song(raw);
        Song entry = toSong(song.get());
        // The daemon lists an entry it cannot find in its library by its file name alone, with no modification
        // time; loading the playlist leaves such an entry out of the queue. Streams (a URL) are loaded all the same.
        entry.available = mpd_song_get_last_modified(song.get()) != 0 || entry.uri.contains(QLatin1String("://"));
        songs.append(std::move(entry));
    }
    mpd_response_finish(c);
    if (!connection.check())
        return std::nullopt;
    return songs;
}

bool readFavoriteSticker(MpdConnection& connection, const QString& uri) {
    mpd_connection* c = connection.get();
    if (uri.isEmpty() || !mpd_send_sticker_get(c, "song", uri.toUtf8().constData(), "favorite")) {
        connection.check();
        return false;
    }
    bool favourite = false;
    while (mpd_pair* pair = mpd_recv_sticker(c)) {
        favourite = std::string_view(pair->value) != "0";
        mpd_return_sticker(c, pair);
    }
    mpd_response_finish(c);
    return connection.check() && favourite;
}

QVariantMap playerInfoRecord(const PlayerStatus& status, const std::optional<CurrentSong>& song) {
    QVariantMap record;
    switch (status.state) {
    case PlayerStatus::State::playing:
        record.insert(QStringLiteral("Player State"), QStringLiteral("Playing"));
        break;
    case PlayerStatus::State::paused:
        record.insert(QStringLiteral("Player State"), QStringLiteral("Paused"));
        break;
    case PlayerStatus::State::stopped:
        record.insert(QStringLiteral("Player State"), QStringLiteral("Stopped"));
        break;
    }
    if (!song)
        return record;
    const MusicTrack& track = song->track;
    if (track.name)
        record.insert(QStringLiteral("Name"), *track.name);
    if (track.artist)
        record.insert(QStringLiteral("Artist"), *track.artist);
    if (track.album)
        record.insert(QStringLiteral("Album"), *track.album);
    if (track.duration)
        record.insert(QStringLiteral("Total Time"), qlonglong(std::llround(*track.duration * 1000)));
    return record;
}

QByteArray readArtworkData(MpdConnection& connection, const QString& uri) {
    if (uri.isEmpty())
        return {};
    const QByteArray raw = uri.toUtf8();
    bool tooLarge = false;
    QByteArray data = readPicture(connection, true, raw, &tooLarge);
    if (data.isEmpty() && !tooLarge && !connection.isBroken())
        data = readPicture(connection, false, raw, &tooLarge);
    return data;
}

} // namespace orvanta::music
