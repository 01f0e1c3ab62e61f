// The now-playing state: what the player plays, kept current from the player watcher's records and from reads,
// the position poll while the position is on screen, and the songs of the music page's playlist.
#include "notch/NotchModel.h"

#include "music/AMBridge.h"
#include "music/MusicIPC.h"
#include "music/MusicPlayer.h"
#include "music/MusicServices.h"
#include "music/PlayerWatcher.h"
#include "notch/Animation.h"
#include "platform/Text.h"
#include "settings/AppSettings.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvanta::notch {

namespace {

// Changes that views animate use this spring; the duration text, position, repeat mode and favourite do not.
constexpr platform::Spring nowPlayingSpring{0.5, 0.7};
constexpr qsizetype fieldLimit = 200;
constexpr double debounceDelay = 0.1;
constexpr double positionPollInterval = 1.0;
// In seconds, like the two delays above. It replaces the one-second poll interval after the call
// guard has refused a position read.
constexpr double refusedRetryInterval = 15.0;
// One day in seconds. applyNowPlaying() accepts a length only between 0 and this value, both
// excluded.
constexpr double longestLength = 86400;

const QString noArtist = QStringLiteral("No Artist");
const QString noAlbum = QStringLiteral("No Album");
const QString zeroTime = QStringLiteral("0:00");

// Trimmed of white space and line breaks at both ends and cut to 200 characters.
QString cleaned(const QString& text) {
    // Trimming comes first, so blanks at the front do not use up part of the limit.
    return platform::graphemePrefix(text.trimmed(), fieldLimit);
}

// A missing key yields an invalid QVariant, which fails the type test like any value that is not a
// string. An empty string passes, so applyNowPlaying() shows a placeholder only for a field that
// is absent.
std::optional<QString> textValue(const QVariantMap& record, const QString& key) {
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Only true integer types are accepted; a floating-point number or a numeric string gives nothing
// instead of being converted.
std::optional<qint64> integerValue(const QVariantMap& record, const QString& key) {
    const QVariant value = record.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// Order matters, and pictures are compared by cache key, which avoids comparing pixels. Copies of
// one QImage share a key, while two separately decoded images differ even if they look alike.
bool sameCovers(const QList<music::Playlist>& a, const QList<music::Playlist>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].artwork.cacheKey() != b[i].artwork.cacheKey())
            return false;
    return true;
}

} // namespace

void NotchModel::setupNowPlaying() {
    m_music = m_environment.music ? m_environment.music : &music::MusicServices::shared();
    const settings::AppSettings* s = m_appSettings;
    // The player receives the setting as a function and not as a value, so it can see a later
    // change without being built again. The settings object must outlive the player.
    m_musicPlayer = std::make_unique<music::MusicPlayer>(m_music->ipc, [s] { return s->enableAppleMusicIntegration(); });
    m_nowPlayingUpdateTask.setScheduler(m_scheduler);
    m_updateNowPlayingPositionTask.setScheduler(m_scheduler);
}

// Gives applyNowPlaying() the scale at which to ask for artwork; with neither an environment
// function nor a screen, 2.0 is assumed.
double NotchModel::backingScaleFactor() const {
    if (m_environment.backingScaleFactor)
        return m_environment.backingScaleFactor();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

// ---- Fields ----

void NotchModel::setNowPlaying(bool value) {
    assign(m_nowPlaying, value, &NotchModel::nowPlayingChanged);
}

void NotchModel::setNowPlayingName(const QString& value) {
    assign(m_nowPlayingName, value, &NotchModel::nowPlayingNameChanged);
}

void NotchModel::setNowPlayingArtist(const QString& value) {
    assign(m_nowPlayingArtist, value, &NotchModel::nowPlayingArtistChanged);
}

void NotchModel::setNowPlayingAlbum(const QString& value) {
    assign(m_nowPlayingAlbum, value, &NotchModel::nowPlayingAlbumChanged);
}

void NotchModel::setNowPlayingDuration(const QString& value) {
    assign(m_nowPlayingDuration, value, &NotchModel::nowPlayingDurationChanged);
}

void NotchModel::setNowPlayingPosition(double value) {
    assign(m_nowPlayingPosition, value, &NotchModel::nowPlayingPositionChanged);
}

void NotchModel::setNowPlayingTotalDuration(double value) {
    assign(m_nowPlayingTotalDuration, value, &NotchModel::nowPlayingTotalDurationChanged);
}

void NotchModel::setNowPlayingArtwork(const QImage& value) {
    // Compared by cache key, not by pixels: a copy of the current picture is no change, while a
    // fresh decode of the same picture is stored and announced. Replacing no picture with no
    // picture is no change either.
    if (m_nowPlayingArtwork.cacheKey() == value.cacheKey() || (m_nowPlayingArtwork.isNull() && value.isNull()))
        return;
    m_nowPlayingArtwork = value;
    emit nowPlayingArtworkChanged();
}

void NotchModel::setRepeatMode(music::RepeatMode value) {
    // The cell is written before the signal goes out, so a slot that calls a function from
    // repeatModeReader() already gets the new mode. The favourite below follows the same order.
    m_repeatModeCell->store(int(value));
    assign(m_repeatMode, value, &NotchModel::repeatModeChanged);
}

void NotchModel::setNowPlayingIsFavorite(bool value) {
    m_favoriteCell->store(value);
    assign(m_nowPlayingIsFavorite, value, &NotchModel::nowPlayingIsFavoriteChanged);
}

void NotchModel::setIsStartingToPlay(bool value) {
    assign(m_isStartingToPlay, value, &NotchModel::isStartingToPlayChanged);
}

void NotchModel::setPlaylists(const std::optional<QList<music::Playlist>>& value) {
    // Compared before the old list is overwritten. The new list is stored in either case, so that
    // playlist details other than name and artwork stay current, but only a difference in the
    // covers is announced.
    const bool same = m_playlists.has_value() == value.has_value() && (!value || sameCovers(*m_playlists, *value));
    m_playlists = value;
    if (!same)
        emit playlistsChanged();
}

// The result tells whether the index still belongs to the named playlist, not whether the picture
// changed. The name check covers a list replaced while a picture was being loaded: a picture for
// "Jazz" at index 2 is refused if index 2 now holds "Rock". A new picture is announced for its row
// alone, without playlistsChanged.
bool NotchModel::setPlaylistArtwork(qsizetype index, const QString& name, const QImage& artwork) {
    if (!m_playlists || index < 0 || index >= m_playlists->size() || m_playlists->at(index).name != name)
        return false;
    music::Playlist& playlist = (*m_playlists)[index];
    if (playlist.artwork.cacheKey() == artwork.cacheKey() || (playlist.artwork.isNull() && artwork.isNull()))
        return true;
    playlist.artwork = artwork;
    emit playlistArtworkChanged(index);
    return true;
}

void NotchModel::setSongs(const std::optional<QList<music::Song>>& value) {
    const bool same = m_songs == value;
    m_songs = value;
    if (!same)
        emit songsChanged();
}

void NotchModel::setCurrentPlaylist(const std::optional<music::Playlist>& value) {
    const bool same = m_currentPlaylist == value;
    m_currentPlaylist = value;
    if (!same)
        emit currentPlaylistChanged();
}

void NotchModel::setSongsSortBy(music::SortBy value) {
    assign(m_songsSortBy, value, &NotchModel::songsSortByChanged);
}

// After a change to the playing state, the expansion or the page,
// handleNowPlayingPositionConditions() has to run for the poll to start. A poll already running
// also notices by itself, since updateNowPlayingPosition() tests this on each turn.
bool NotchModel::needsUpdateNowPlayingPosition() const {
    return m_nowPlaying && m_isExpanded &&
           (m_page == NotchPage::nowPlayingNotification || m_page == NotchPage::music);
}

music::OscillatorStyle NotchModel::oscillatorStyle() const {
    return music::oscillatorStyleFromTheme(m_appSettings->oscillatorTheme());
}

std::function<music::RepeatMode()> NotchModel::repeatModeReader() const {
    // The function holds the cell and not the model, so calling it touches none of the model's
    // fields. The cell keeps the mode as an int, hence the conversion back.
    return [cell = m_repeatModeCell] { return music::RepeatMode(cell->load()); };
}

std::function<bool()> NotchModel::favoriteReader() const {
    return [cell = m_favoriteCell] { return cell->load(); };
}

// ---- Player notifications ----

void NotchModel::setupMusicNotificationObservers() {
    if (!m_appSettings->enableAppleMusicIntegration())
        return;
    // A repeated call thus ends with a single watcher. This also drops a pending update and the
    // position timer.
    removeMusicNotificationObservers();
    m_playerWatcher = std::make_unique<music::PlayerWatcher>(
        m_music->ipc, this, [this](const QVariantMap& record) { handleMusicNotification(record); });
}

void NotchModel::removeMusicNotificationObservers() {
    // The watcher goes first, so that no record can set the update timer again after it is
    // cancelled. Only timers are cancelled here: a position read under way keeps
    // m_positionReadInFlight set until it answers.
    m_playerWatcher.reset();
    m_nowPlayingUpdateTask.cancel();
    m_updateNowPlayingPositionTask.cancel();
}

void NotchModel::handleMusicNotification(const QVariantMap& userInfo) {
    // Of a burst less than 0.1 s apart only the last record is used.
    m_nowPlayingUpdateTask.schedule(debounceDelay, this, [this, userInfo] { updateNowPlaying(userInfo); });
}

// ---- Refresh ----

void NotchModel::resetNowPlayingToPlaceholders() {
    // The playing flag is left to the caller, since one caller clears it and the other takes it
    // from the player. With the name back at its placeholder, the next real title counts as a new
    // track, so its artwork and favourite are read again.
    setNowPlayingName(music::noMusicTitle);
    setNowPlayingArtist(noArtist);
    setNowPlayingAlbum(noAlbum);
    setNowPlayingDuration(zeroTime);
    setNowPlayingPosition(0);
    setNowPlayingTotalDuration(0);
    setNowPlayingArtwork({});
    setNowPlayingIsFavorite(false);
}

// Takes one of three ways: with the integration off everything returns to placeholders, a record
// with content is used directly, and a missing or empty record leads to a read whose answer
// arrives through a callback.
void NotchModel::updateNowPlaying(const std::optional<QVariantMap>& notification) {
    if (!m_appSettings->enableAppleMusicIntegration()) {
        withAnimation(nowPlayingSpring, [&] {
            resetNowPlayingToPlaceholders();
            setNowPlaying(false);
        });
        return;
    }
    if (notification && !notification->isEmpty()) {
        const QVariantMap& record = *notification;
        music::MusicTrack track;
        track.name = textValue(record, QStringLiteral("Name"));
        track.artist = textValue(record, QStringLiteral("Artist"));
        track.album = textValue(record, QStringLiteral("Album"));
        // Milliseconds to seconds: 215000 becomes 215.0. Without a usable value the duration stays
        // unset and is shown as 0:00.
        if (const std::optional<qint64> ms = integerValue(record, QStringLiteral("Total Time")))
            track.duration = double(*ms) / 1000.0;
        // A missing state compares unequal and so counts as not playing, as does any text other
        // than exactly "Playing".
        applyNowPlaying(track, textValue(record, QStringLiteral("Player State")) == QStringLiteral("Playing"));
        return;
    }
    // Without a record the track is read whole in one guarded call.
    m_musicPlayer->getCurrentTrack(this, [this](music::NowPlayingRead read) {
        // The playing flag is kept even without a track, so placeholders can be shown while the
        // player reports that it is playing.
        if (!read.track) {
            withAnimation(nowPlayingSpring, [&] {
                resetNowPlayingToPlaceholders();
                setNowPlaying(read.playing);
            });
            return;
        }
        applyNowPlaying(*read.track, read.playing);
    });
}

void NotchModel::applyNowPlaying(const music::MusicTrack& track, bool playing) {
    const QString name = track.name ? cleaned(*track.name) : music::noMusicTitle;
    // Must be determined before setNowPlayingName() overwrites the old name, or it would come out
    // false every time. The cleaned name is compared because the stored one is clean too: a title
    // with a trailing blank would otherwise look new on each update.
    const bool newTrack = name != m_nowPlayingName;
    withAnimation(nowPlayingSpring, [&] {
        setNowPlayingName(name);
        setNowPlayingArtist(track.artist ? cleaned(*track.artist) : noArtist);
        setNowPlayingAlbum(track.album ? cleaned(*track.album) : noAlbum);
    });
    // A length that is zero, negative, NaN or a day and more falls through to the zero values:
    // 215.4 is accepted, 90000 is not. Text and number are set together so that they agree.
    if (track.duration && *track.duration > 0 && *track.duration < longestLength) {
        setNowPlayingDuration(music::formatTime(*track.duration));
        setNowPlayingTotalDuration(*track.duration);
    } else {
        setNowPlayingDuration(zeroTime);
        setNowPlayingTotalDuration(0);
    }
    // The quick reads go on the player lane and the artwork (the slow one) on the library lane, so none of them
    // waits out its deadline behind a large picture.
    m_musicPlayer->getCurrentPlayerPosition(this, [this](double position) { setNowPlayingPosition(position); });
    // These reads are tied to a change of name, so a pause or a resume of the same title refreshes
    // only the position.
    if (newTrack) {
        m_musicPlayer->getCurrentRepeatMode(this, [this](music::RepeatMode mode) { setRepeatMode(mode); });
        m_musicPlayer->getCurrentFavoriteStatus(this, [this](bool favourite) { setNowPlayingIsFavorite(favourite); });
        m_musicPlayer->getAlbumArtwork(backingScaleFactor(), this, [this](QImage artwork) {
            withAnimation(nowPlayingSpring, [&] { setNowPlayingArtwork(artwork); });
        });
    }
    // Set last, so that whoever reacts to nowPlayingChanged finds the track's texts and length
    // already in place.
    withAnimation(nowPlayingSpring, [&] { setNowPlaying(playing); });
}

// ---- Position poll ----

void NotchModel::handleNowPlayingPositionConditions() {
    // Cancelling stops the timer only. A read under way may still store its position and set the
    // timer once more, but that turn ends at the check in updateNowPlayingPosition().
    if (!needsUpdateNowPlayingPosition()) {
        m_updateNowPlayingPositionTask.cancel();
        return;
    }
    // A running poll (a read under way or its timer set) goes on as it is: triggers never add a second one.
    if (!m_positionReadInFlight && !m_updateNowPlayingPositionTask.isPending())
        updateNowPlayingPosition();
}

void NotchModel::updateNowPlayingPosition() {
    // When called directly while a timer is set, this removes that timer, so there is one chain of
    // reads at most.
    m_updateNowPlayingPositionTask.cancel();
    if (!needsUpdateNowPlayingPosition() || m_positionReadInFlight)
        return;
    // A refusal by the guard skips the read and tries again after 15 s instead of 1 s.
    if (!m_music->ipc.guard().shouldAllowCall()) {
        m_updateNowPlayingPositionTask.schedule(refusedRetryInterval, this, [this] { updateNowPlayingPosition(); });
        return;
    }
    // Set before the call, so that even an answer delivered at once finds it set and clears it.
    // Set afterwards, it could stay true and block all further reads.
    m_positionReadInFlight = true;
    m_musicPlayer->getCurrentPlayerPosition(this, [this](double position) {
        m_positionReadInFlight = false;
        setNowPlayingPosition(position);
        // The next turn is timed from the answer, so slow reads do not pile up. Page and expansion
        // are checked when the timer fires.
        if (m_nowPlaying)
            m_updateNowPlayingPositionTask.schedule(positionPollInterval, this, [this] { updateNowPlayingPosition(); });
    });
}

// ---- Songs of the current playlist ----

void NotchModel::restartSongLoadTask() {
    // Makes the answer to an earlier load stale: if load 4 is still out when this raises the
    // number to 5, the answer to 4 is dropped. Calling loadCurrentPlaylistSongs() directly keeps
    // the current number.
    ++m_songLoadTask;
    loadCurrentPlaylistSongs();
}

void NotchModel::loadCurrentPlaylistSongs() {
    if (!m_currentPlaylist)
        return;
    const quint64 task = m_songLoadTask;
    const QString name = m_currentPlaylist->name;
    m_music->bridge.getSongs(*m_currentPlaylist, m_songsSortBy, this, [this, task, name](QList<music::Song> songs) {
        // The name is checked as well as the number, for a playlist that was changed or cleared
        // without a restart of the load.
        if (task != m_songLoadTask || !m_currentPlaylist || m_currentPlaylist->name != name)
            return;
        withAnimation(nowPlayingSpring, [&] { setSongs(songs); });
    });
}

} // namespace orvanta::notch
