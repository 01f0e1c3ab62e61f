/*
 * Turns each request into a job for MusicIPC, a function that gets an MPD connection or null and
 * does its reading or sending there. Reads hand over a lane, a time-out and a default, and answer
 * through done; commands return without a result. Where the integration switch or a known absence
 * stops a read, done is called with the default before the method returns, so callers must be
 * ready for an answer at once. The jobs hold copies of what they need and not the player object
 * itself.
 */
#include "music/MusicPlayer.h"

#include "music/ArtworkImage.h"
#include "music/MpdConnection.h"
#include "music/MpdReads.h"
#include "music/MusicIPC.h"

#include <mpd/client.h>

#include <QMetaObject>
#include <QPointer>

namespace orvanta::music {

namespace {

using Reports = MusicIPC::Reports;
using Lane = MusicIPC::Lane;

// Folds a null connection into "no song". Callers need only the one test: if there is a song, the
// connection is there too and may be dereferenced.
std::optional<CurrentSong> currentSong(MpdConnection* connection) {
    return connection ? readCurrentSong(*connection) : std::nullopt;
}

} // namespace

// The ipc is kept as a pointer and must outlive this object. An empty integrationEnabled counts as
// switched on.
MusicPlayer::MusicPlayer(MusicIPC& ipc, std::function<bool()> integrationEnabled)
    : m_ipc(&ipc), m_integrationEnabled(std::move(integrationEnabled)) {}

bool MusicPlayer::isMusicAppRunning() const {
    return m_ipc->isPlayerRunning();
}

bool MusicPlayer::isKnownAbsent() const {
    // Only a firm absent counts; with any other presence the track and position reads go out.
    return m_ipc->playerPresence() == MusicIPC::Presence::absent;
}

void MusicPlayer::getCurrentTrack(const QObject* receiver, std::function<void(NowPlayingRead)> done) const {
    // The presence check and the breaker decide before anything is queued. Before the watcher's first attempt
    // the read goes out: its answer, not a guess, decides what shows first.
    if (!integrationOn() || isKnownAbsent()) {
        done({});
        return;
    }
    // Status and song are read in one job over one connection, so that the caller gets play state
    // and track together in one answer.
    m_ipc->call<NowPlayingRead>(
        Lane::player, Reports::blocking, trackTimeout, {},
        [](MpdConnection* connection) -> NowPlayingRead {
            if (!connection)
                return {};
            const std::optional<PlayerStatus> status = readStatus(*connection);
            // Without a status the whole answer is the default. With a status but no song the play
            // state is still reported and the track stays absent.
            if (!status)
                return {};
            NowPlayingRead read;
            read.playing = status->state == PlayerStatus::State::playing;
            if (std::optional<CurrentSong> song = readCurrentSong(*connection))
                read.track = song->track;
            return read;
        },
        receiver, std::move(done));
}

void MusicPlayer::getCurrentPlayerPosition(const QObject* receiver, std::function<void(double)> done) const {
    if (!integrationOn() || isKnownAbsent()) {
        done(0);
        return;
    }
    m_ipc->call<double>(
        Lane::player, Reports::blocking, positionTimeout, 0,
        [](MpdConnection* connection) {
            const std::optional<PlayerStatus> status = connection ? readStatus(*connection) : std::nullopt;
            // Zero stands for a missing connection and a failed status as well as for the start of
            // a song; the caller can't tell them apart.
            return status ? status->elapsed : 0.0;
        },
        receiver, std::move(done));
}

void MusicPlayer::setPlayerPosition(double seconds) const {
    if (!integrationOn())
        return;
    m_ipc->command(commandTimeout, [seconds](MpdConnection* connection) {
        if (!connection)
            return;
        // A negative time is raised to the start: -2.5 is sent as 0. The last argument, false,
        // makes the time absolute; true would make it an offset from the current position.
        runCommand(*connection, mpd_send_seek_current(connection->get(), float(std::max(0.0, seconds)), false));
    });
}

void MusicPlayer::getCurrentRepeatMode(const QObject* receiver, std::function<void(RepeatMode)> done) const {
    if (!integrationOn()) {
        done(RepeatMode::off);
        return;
    }
    m_ipc->call<RepeatMode>(
        Lane::player, Reports::watchdog, optionTimeout, RepeatMode::off,
        [](MpdConnection* connection) {
            const std::optional<PlayerStatus> status = connection ? readStatus(*connection) : std::nullopt;
            // A failed read gives off, the same as a daemon that really has repeat switched off.
            return status ? status->repeatMode() : RepeatMode::off;
        },
        receiver, std::move(done));
}

void MusicPlayer::getCurrentFavoriteStatus(const QObject* receiver, std::function<void(bool)> done) const {
    if (!integrationOn()) {
        done(false);
        return;
    }
    m_ipc->call<bool>(
        Lane::player, Reports::watchdog, optionTimeout, false,
        [](MpdConnection* connection) {
            const std::optional<CurrentSong> song = currentSong(connection);
            return song && readFavoriteSticker(*connection, song->uri);
        },
        receiver, std::move(done));
}

void MusicPlayer::getAlbumArtwork(double scale, const QObject* receiver, std::function<void(QImage)> done) const {
    m_ipc->call<QImage>(
        Lane::library, Reports::watchdog, artworkTimeout, QImage(),
        [scale](MpdConnection* connection) {
            const std::optional<CurrentSong> song = currentSong(connection);
            if (!song)
                return QImage();
            // The song gives the URI and the URI the image data, so both reads share the job.
            // Decoding is done here too, and done gets a finished image.
            return decodeNowPlayingArtwork(readArtworkData(*connection, song->uri), scale);
        },
        receiver, std::move(done));
}

void MusicPlayer::previousTrack() const {
    m_ipc->command(commandTimeout, [](MpdConnection* connection) {
        if (connection)
            runCommand(*connection, mpd_send_previous(connection->get()));
    });
}

void MusicPlayer::playPause() const {
    m_ipc->command(commandTimeout, [](MpdConnection* connection) {
        if (!connection)
            return;
        // The state is asked first because toggling the pause does not start a stopped player.
        // Playing becomes paused, paused resumes, stopped gets a play; without a status nothing is
        // sent.
        const std::optional<PlayerStatus> status = readStatus(*connection);
        if (!status)
            return;
        runCommand(*connection, status->state == PlayerStatus::State::stopped
                                    ? mpd_send_play(connection->get())
                                    : mpd_send_toggle_pause(connection->get()));
    });
}

void MusicPlayer::nextTrack() const {
    m_ipc->command(commandTimeout, [](MpdConnection* connection) {
        if (connection)
            runCommand(*connection, mpd_send_next(connection->get()));
    });
}

void MusicPlayer::sendRepeatMode(std::function<RepeatMode()> current) const {
    m_ipc->command(commandTimeout, [current = std::move(current)](MpdConnection* connection) {
        if (!connection)
            return;
        // off is repeat 0 single 0, one is 1/1, all is 1/0; one command list so the daemon never sees a half.
        const RepeatMode mode = current();
        mpd_connection* c = connection->get();
        // The chain stops at the first send that fails, so the list is then not closed, and the
        // daemon runs a list only once its end has come. The false asks for one reply to the whole
        // list instead of one for each command.
        runCommand(*connection,
                   mpd_command_list_begin(c, false) && mpd_send_repeat(c, mode != RepeatMode::off) &&
                       mpd_send_single_state(c, mode == RepeatMode::one ? MPD_SINGLE_ON : MPD_SINGLE_OFF) &&
                       mpd_command_list_end(c));
    });
}

void MusicPlayer::sendFavorite(std::function<bool()> current, const QObject* receiver,
                               std::function<void()> sent) const {
    // Guards against a receiver that is destroyed while the command waits. The const_cast is
    // needed because QPointer is made here for a plain QObject; the receiver is only tested, not
    // changed.
    QPointer<QObject> target(const_cast<QObject*>(receiver));
    MusicIPC* ipc = m_ipc;
    m_ipc->command(commandTimeout, [current = std::move(current), target, sent, ipc](MpdConnection* connection) {
        if (connection) {
            if (const std::optional<CurrentSong> song = readCurrentSong(*connection)) {
                // Kept in a variable so that the bytes behind constData live until the command has
                // been sent.
                const QByteArray uri = song->uri.toUtf8();
                runCommand(*connection,
                           current() ? mpd_send_sticker_set(connection->get(), "song", uri.constData(), "favorite", "1")
                                     : mpd_send_sticker_delete(connection->get(), "song", uri.constData(), "favorite"));
            }
        }
        // Stands outside the connection test, so sent follows even when there was no connection or
        // no song. Queued on the ipc object, it runs in that object's thread, and the receiver is
        // tested there right before the call.
        QMetaObject::invokeMethod(ipc, [target, sent] {
            if (target)
                sent();
        }, Qt::QueuedConnection);
    });
}

void MusicPlayer::readFavorite(const QObject* receiver, std::function<void(bool)> done) const {
    // Reads the same sticker as getCurrentFavoriteStatus, but does not ask the integration switch,
    // and its outcome is reported to nobody.
    m_ipc->call<bool>(
        Lane::player, Reports::nothing, optionTimeout, false,
        [](MpdConnection* connection) {
            const std::optional<CurrentSong> song = currentSong(connection);
            return song && readFavoriteSticker(*connection, song->uri);
        },
        receiver, std::move(done));
}

} // namespace orvanta::music
