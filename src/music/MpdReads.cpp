/*
 * Sends commands to the music player daemon and turns the answers into the application's own
 * values: status, songs, playlists, counts, stickers and pictures. A read sends its command, takes
 * the pairs through an MpdReply, and trusts the result only once finish() has seen the daemon's
 * closing OK. Single records are fed to libmpdclient objects, while song listings go through
 * forEachListedSong(), which hands over one song at a time. The functions keep no state between
 * calls; why a read failed is left in the connection. An answer has to be read to its end before
 * the next command is sent on the same connection.
 */
#include "music/MpdReads.h"

#include "music/MpdConnection.h"
#include "music/MusicText.h"

#include <mpd/client.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace orvanta::music {

namespace {

// Cleaned where it is read, so that every view and comparison sees the same text.
QString playerText(const char* value) {
    return cleanedPlayerText(QString::fromUtf8(value));
}

// Only the first value of a tag is read. A missing tag gives nullopt, which callers can tell from
// a tag that is present but empty.
std::optional<QString> tag(const mpd_song* song, mpd_tag_type type) {
    const char* value = mpd_song_get_tag(song, type, 0);
    if (!value)
        return std::nullopt;
    return playerText(value);
}

struct SongDeleter {
    void operator()(mpd_song* song) const { mpd_song_free(song); }
};
using SongPointer = std::unique_ptr<mpd_song, SongDeleter>;

bool isPairNamed(const mpd_pair* pair, const char* name) {
    return std::strcmp(pair->name, name) == 0;
}

// Whether a command went out (`sending` is what its mpd_send_… call gave); when not, the connection says why.
bool commandWentOut(MpdConnection& connection, bool sending) {
    if (!sending)
        connection.check();
    return sending;
}

template <typename Record> using OwnedRecord = std::unique_ptr<Record, void (*)(Record*)>;

// A record the daemon answers a command with (`sending` is what sending the command gave), fed pair by pair to
// the libmpdclient object `begun`; null when it could not be read.
template <typename Record>
OwnedRecord<Record> readRecord(MpdConnection& connection, bool sending, Record* begun,
                               void (*feed)(Record*, const mpd_pair*), void (*free)(Record*)) {
    // Takes ownership before anything can fail, so `begun` is freed even when the command did not
    // go out.
    OwnedRecord<Record> record(begun, free);
    if (!commandWentOut(connection, sending) || !record)
        return {nullptr, free};
    MpdReply reply(connection, MpdConnection::recordReply);
    while (const mpd_pair* pair = reply.next())
        feed(record.get(), pair);
    // next() gives null on a failure as well as at the end, so only finish() tells a complete
    // record from one cut short.
    if (!reply.finish())
        return {nullptr, free};
    return record;
}

// The songs of a listing, each handed to `take` as it completes; false when the listing failed. A song begins at
// its "file" line; anything before the first is passed over.
template <typename Take> bool forEachListedSong(MpdConnection& connection, Take take) {
    MpdReply reply(connection, MpdConnection::listingReply);
    SongPointer song;
    qint64 lines = 0;
    while (const mpd_pair* pair = reply.next()) {
        if (isPairNamed(pair, "file")) {
            // A song has no end marker: the next "file" line is what completes the one before it.
            if (song)
                take(song.get());
            song.reset(mpd_song_begin(pair));
            // The count starts again with each song, so a long listing is fine while a single song
            // with 2,001 lines after its "file" line breaks the connection.
            lines = 0;
            if (!song) {
                connection.overrun(QStringLiteral("The music player named a song without a file"));
                return false;
            }
        } else if (song) {
            // Each line of a song is kept until the song ends: one song is held to a record's size.
            if (++lines > MpdConnection::recordReply.lines) {
                connection.overrun(QStringLiteral("The music player's song is too long"));
                return false;
            }
            mpd_song_feed(song.get(), pair);
        }
    }
    // Songs completed earlier have already been handed to `take` by now, so on false the caller
    // must drop what it collected.
    if (!reply.finish())
        return false;
    // The last song has no "file" line after it, so it is handed over here, once the listing is
    // known to be whole.
    if (song)
        take(song.get());
    return true;
}

enum class ChunkResult { data, none, tooLarge, failed };

// One binary answer of readpicture or albumart from `offset`: the announced total and the chunk. A chunk longer
// than was asked for, or than what is left of the picture, fails the read and the connection before anything
// is allocated for it.
ChunkResult readChunk(MpdConnection& connection, bool embedded, const QByteArray& uri, qint64 offset, qint64* total,
                      QByteArray* chunk) {
    mpd_connection* c = connection.get();
    if (!commandWentOut(connection, embedded ? mpd_send_readpicture(c, uri.constData(), unsigned(offset))
                                             : mpd_send_albumart(c, uri.constData(), unsigned(offset))))
        return ChunkResult::failed;
    MpdReply reply(connection, MpdConnection::recordReply);
    // -1 stands for a line that has not come, which keeps a missing length apart from a length of
    // 0.
    qint64 size = -1;
    qint64 length = -1;
    while (const mpd_pair* pair = reply.next()) {
        bool ok = false;
        if (isPairNamed(pair, "size"))
            size = QByteArray(pair->value).toLongLong(&ok);
        else if (isPairNamed(pair, "binary"))
            length = QByteArray(pair->value).toLongLong(&ok);
        else
            ok = true;
        if (!ok) {
            connection.overrun(QStringLiteral("The music player's picture has no length"));
            return ChunkResult::failed;
        }
        // The raw bytes follow the "binary" line directly, so reading another pair here would take
        // picture data for text.
        if (length >= 0)
            break;
    }
    chunk->clear();
    // The size has to come before the chunk, or there is nothing to measure it against. With a
    // size of 20,000 and an offset of 16,384, at most 3,616 bytes are accepted.
    if (length >= 0 && (size < 0 || length > MpdConnection::binaryChunkLimit || length > size - offset)) {
        connection.overrun(QStringLiteral("The music player's picture is longer than asked for"));
        return ChunkResult::failed;
    }
    if (length > 0) {
        chunk->resize(length);
        if (!reply.binary(chunk->data(), size_t(length)))
            return ChunkResult::failed;
    }
    if (!reply.finish())
        return ChunkResult::failed;
    // An answer with no binary part, or with an empty one, means there is no picture of this kind;
    // it is not a failure.
    if (length <= 0 || size <= 0)
        return ChunkResult::none;
    *total = size;
    // The announced total decides, not the bytes received so far, so an oversized picture is given
    // up after its first chunk.
    return size >= artworkSizeLimit ? ChunkResult::tooLarge : ChunkResult::data;
}

// The whole picture of one kind; empty when there is none. `refused` tells a too-large picture apart.
QByteArray readPicture(MpdConnection& connection, bool embedded, const QByteArray& uri, bool* tooLarge) {
    QByteArray data;
    qint64 total = 0;
    QByteArray chunk;
    do {
        // The bytes gathered so far are the next offset. A picture of 20,000 bytes in chunks of
        // 8,192 is asked for at 0, 8,192 and 16,384, and the last answer brings 3,616.
        switch (readChunk(connection, embedded, uri, data.size(), &total, &chunk)) {
        case ChunkResult::data:
            break;
        case ChunkResult::tooLarge:
            *tooLarge = true;
            return {};
        case ChunkResult::none:
        case ChunkResult::failed:
            // A failure part-way drops the chunks already gathered, so half a picture is never
            // returned.
            return {};
        }
        // A `data` result holds at least one byte, so each round moves the offset forward and the
        // loop comes to an end.
        data.append(chunk);
    } while (data.size() < total && !chunk.isEmpty());
    return data.size() == total ? data : QByteArray();
}

} // namespace

// `single` counts only together with `repeat`: single without repeat is reported as off.
RepeatMode PlayerStatus::repeatMode() const {
    if (repeat && single)
        return RepeatMode::one;
    return repeat ? RepeatMode::all : RepeatMode::off;
}

QString songName(const mpd_song* song) {
    if (std::optional<QString> title = tag(song, MPD_TAG_TITLE))
        return *title;
    const QString uri = QString::fromUtf8(mpd_song_get_uri(song));
    // Without a title the file name stands in: "Albums/One/01.flac" gives "01.flac". When there is
    // no slash, lastIndexOf gives -1 and the whole URI is used.
    return cleanedPlayerText(QStringView(uri).mid(uri.lastIndexOf(QLatin1Char('/')) + 1));
}

Song toSong(const mpd_song* song) {
    // The URI is not cleaned like the texts beside it: it names the song to the daemon and has to
    // match exactly.
    return {songName(song), tag(song, MPD_TAG_ARTIST), tag(song, MPD_TAG_ALBUM),
            QString::fromUtf8(mpd_song_get_uri(song))};
}

MusicTrack toTrack(const mpd_song* song) {
    MusicTrack track{songName(song), tag(song, MPD_TAG_ARTIST), tag(song, MPD_TAG_ALBUM), std::nullopt};
    // libmpdclient gives 0 for an unknown duration, so the field stays unset then; 215,500 ms
    // becomes 215.5 seconds.
    if (const unsigned ms = mpd_song_get_duration_ms(song); ms > 0)
        track.duration = ms / 1000.0;
    return track;
}

std::optional<PlayerStatus> readStatus(MpdConnection& connection) {
    const OwnedRecord<mpd_status> status =
        readRecord(connection, mpd_send_status(connection.get()), mpd_status_begin(), mpd_status_feed, mpd_status_free);
    if (!status)
        return std::nullopt;
    PlayerStatus result;
    switch (mpd_status_get_state(status.get())) {
    case MPD_STATE_PLAY:
        result.state = PlayerStatus::State::playing;
        break;
    case MPD_STATE_PAUSE:
        result.state = PlayerStatus::State::paused;
        break;
    // A state libmpdclient does not know is treated as stopped too.
    default:
        result.state = PlayerStatus::State::stopped;
        break;
    }
    result.elapsed = mpd_status_get_elapsed_ms(status.get()) / 1000.0;
    result.repeat = mpd_status_get_repeat(status.get());
    // Only the lasting single mode counts; the daemon's "oneshot" mode reads as false here.
    result.single = mpd_status_get_single_state(status.get()) == MPD_SINGLE_ON;
    return result;
}

// Gives nullopt both when there is no current song and when the read failed; the connection's
// state tells the two apart.
std::optional<CurrentSong> readCurrentSong(MpdConnection& connection) {
    if (!commandWentOut(connection, mpd_send_current_song(connection.get())))
        return std::nullopt;
    std::optional<CurrentSong> current;
    const bool read = forEachListedSong(connection, [&](const mpd_song* song) {
        if (!current)
            current = CurrentSong{toTrack(song), QString::fromUtf8(mpd_song_get_uri(song))};
    });
    return read ? current : std::nullopt;
}

// An empty playlist gives an empty list, and only a failed read gives nullopt.
std::optional<QList<Song>> readPlaylistSongs(MpdConnection& connection, const QString& playlist) {
    if (!commandWentOut(connection, mpd_send_list_playlist_meta(connection.get(), playerNameBytes(playlist).constData())))
        return std::nullopt;
    QList<Song> songs;
    const bool read = forEachListedSong(connection, [&](const mpd_song* song) {
        Song entry = toSong(song);
        // The daemon lists an entry it cannot find in its library by its file name alone, with no modification
        // time; loading the playlist leaves such an entry out of the queue. Streams (a URL) are loaded all the same.
        entry.available = mpd_song_get_last_modified(song) != 0 || entry.uri.contains(QLatin1String("://"));
        songs.append(std::move(entry));
    });
    if (!read)
        return std::nullopt;
    return songs;
}

// Asks for an exact match on the title and keeps the URI of the first hit. An empty string means
// no song has that title; nullopt means the search failed.
std::optional<QString> findSongByTitle(MpdConnection& connection, const QString& title) {
    mpd_connection* c = connection.get();
    const QByteArray raw = title.toUtf8();
    if (!mpd_search_db_songs(c, true) ||
        !mpd_search_add_tag_constraint(c, MPD_OPERATOR_DEFAULT, MPD_TAG_TITLE, raw.constData()) ||
        !mpd_search_commit(c)) {
        // Drops the half-built search, which libmpdclient keeps in the connection and which would
        // make the next search fail to start.
        mpd_search_cancel(c);
        connection.check();
        return std::nullopt;
    }
    QString uri;
    const bool read = forEachListedSong(connection, [&](const mpd_song* song) {
        // Later hits are ignored but still read, so that the answer is used up.
        if (uri.isEmpty())
            uri = QString::fromUtf8(mpd_song_get_uri(song));
    });
    if (!read)
        return std::nullopt;
    return uri;
}

std::optional<QList<QString>> readPlaylistNames(MpdConnection& connection) {
    if (!commandWentOut(connection, mpd_send_list_playlists(connection.get())))
        return std::nullopt;
    QList<QString> names;
    MpdReply reply(connection, MpdConnection::listingReply);
    // A listing also carries other lines, such as each playlist's modification time; they are
    // passed over.
    while (const mpd_pair* pair = reply.next())
        if (isPairNamed(pair, "playlist"))
            names.append(playerNameFromBytes(pair->value));
    if (!reply.finish())
        return std::nullopt;
    return names;
}

std::optional<qint64> readSongCount(MpdConnection& connection) {
    const OwnedRecord<mpd_stats> stats =
        readRecord(connection, mpd_send_stats(connection.get()), mpd_stats_begin(), mpd_stats_feed, mpd_stats_free);
    if (!stats)
        return std::nullopt;
    return qint64(mpd_stats_get_number_of_songs(stats.get()));
}

// False covers a song without the sticker, a value of "0" and a failed read alike.
bool readFavoriteSticker(MpdConnection& connection, const QString& uri) {
    if (uri.isEmpty() || !commandWentOut(connection, mpd_send_sticker_get(connection.get(), "song",
                                                                          uri.toUtf8().constData(), "favorite")))
        return false;
    bool favourite = false;
    MpdReply reply(connection, MpdConnection::recordReply);
    // "sticker: favorite=<value>"
    while (const mpd_pair* pair = reply.next()) {
        const std::string_view value(pair->value);
        const size_t equals = value.find('=');
        // Splits at the first "=": "favorite=1" gives the name "favorite" and the value "1", so
        // true. Any value other than exactly "0" counts as set.
        if (isPairNamed(pair, "sticker") && equals != std::string_view::npos && value.substr(0, equals) == "favorite")
            favourite = value.substr(equals + 1) != "0";
    }
    return reply.finish() && favourite;
}

// For commands whose answer holds nothing of interest: its lines are read and dropped, and the
// result is whether the daemon ended with OK. `sending` is what the command's mpd_send_… call
// gave.
bool runCommand(MpdConnection& connection, bool sending) {
    return commandWentOut(connection, sending) && MpdReply(connection, MpdConnection::recordReply).finish();
}

// Fields the song lacks are left out of the map rather than inserted empty, and without a song
// only the state is there.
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
    // Back to whole milliseconds: 215.5 seconds becomes 215,500. Rounding keeps a fraction just
    // below the whole number from losing a millisecond.
    if (track.duration)
        record.insert(QStringLiteral("Total Time"), qlonglong(std::llround(*track.duration * 1000)));
    return record;
}

// Tries the picture embedded in the song first, then the cover file the daemon finds beside it.
// Empty when neither can be had.
QByteArray readArtworkData(MpdConnection& connection, const QString& uri) {
    if (uri.isEmpty())
        return {};
    const QByteArray raw = uri.toUtf8();
    bool tooLarge = false;
    QByteArray data = readPicture(connection, true, raw, &tooLarge);
    // A refused first command leaves the connection usable, so the second kind is still tried. A
    // picture that was too large ends the search, and a broken connection could not carry another
    // command.
    if (data.isEmpty() && !tooLarge && !connection.isBroken())
        data = readPicture(connection, false, raw, &tooLarge);
    return data;
}

} // namespace orvanta::music
