/*
 * Holds the seek drag, scroll and search state behind setters that emit only on a real change, and
 * derives the filtered song list. New songs or a new filter text lead to refilter, which works out
 * a short list on the spot and hands a long one to the search worker; both ways end in
 * setFilteredSongs. The two scroll methods share the id of the song last scrolled to, so the first
 * scroll of a playlist is not repeated by the one that follows the playing song.
 */
#include "music/MusicModel.h"

#include "notch/Animation.h"
#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "overlay/NotchWindow.h"

#include <QPointer>

#include <cstdio>

namespace orvanta::music {

namespace {
constexpr platform::Spring searchSpring{0.5, 0.7};
constexpr double initialScrollDelay = 0.05;
} // namespace

MusicModel::MusicModel(notch::NotchModel* notchModel, QObject* parent) : QObject(parent), m_notchModel(notchModel) {
    // The hot key's callback holds a guarded pointer, so a call that comes after the model is gone
    // finds null instead of a dangling this.
    const QPointer<MusicModel> self(this);
    m_searchHotkey = std::make_unique<overlay::GlobalHotkey>(std::nullopt, [self] { return searchHotkeyAction(self); });
    connect(notchModel, &notch::NotchModel::songsChanged, this, &MusicModel::refilter);
    // The signal tells only of later changes; the songs already loaded are taken in here.
    refilter();
}

// Defined here because deleting the hot key needs its complete type, which the header only
// declares.
MusicModel::~MusicModel() = default;

void MusicModel::setIsUserDragging(bool value) {
    if (m_isUserDragging == value)
        return;
    m_isUserDragging = value;
    emit isUserDraggingChanged(value);
}

void MusicModel::setUserSliderValue(double value) {
    if (m_userSliderValue == value)
        return;
    m_userSliderValue = value;
    emit userSliderValueChanged(value);
}

void MusicModel::setDidInitialScrollForPlaylist(const std::optional<QString>& value) {
    if (m_didInitialScrollForPlaylist == value)
        return;
    m_didInitialScrollForPlaylist = value;
    emit didInitialScrollForPlaylistChanged();
}

void MusicModel::setLastAutoScrolledSongID(const std::optional<QString>& value) {
    if (m_lastAutoScrolledSongID == value)
        return;
    m_lastAutoScrolledSongID = value;
    emit lastAutoScrolledSongIDChanged();
}

void MusicModel::setIsSearching(bool value) {
    if (m_isSearching == value)
        return;
    m_isSearching = value;
    emit isSearchingChanged(value);
}

void MusicModel::setSearchText(const QString& value) {
    if (m_searchText == value)
        return;
    m_searchText = value;
    emit searchTextChanged(value);
}

void MusicModel::setIsSearchTextFieldFocused(bool value) {
    if (m_isSearchTextFieldFocused == value)
        return;
    m_isSearchTextFieldFocused = value;
    emit isSearchTextFieldFocusedChanged(value);
}

void MusicModel::setFilterSearchText(const QString& value) {
    if (m_filterSearchText == value)
        return;
    m_filterSearchText = value;
    // Emitted before the refilter: a listener that reads filteredSongs here may still get the
    // previous list and should wait for filteredSongsChanged.
    emit filterSearchTextChanged(value);
    refilter();
}

// A song without artist or album is matched on what it has. An empty text is contained in every
// name, so it would return the whole list; refilter passes the list on without that pass.
QList<Song> MusicModel::filter(const QList<Song>& songs, const QString& text) {
    // One pass that lower-cases as it goes: for a short list, cheaper than an index made for it.
    const QString needle = text.toLower();
    QList<Song> result;
    for (const Song& song : songs) {
        // Plain containment: no trimming, no folding of accents.
        if (song.name.toLower().contains(needle) || (song.artist && song.artist->toLower().contains(needle)) ||
            (song.album && song.album->toLower().contains(needle)))
            result.append(song);
    }
    return result;
}

void MusicModel::refilter() {
    const std::optional<QList<Song>>& songs = m_notchModel->songs();
    // 4999 songs are filtered at once, 5000 go to the worker; songs not loaded count as a short
    // list.
    const bool longList = songs && songs->size() >= searchOnWorkerFrom;
    if (m_filterSearchText.isEmpty() || !longList) {
        // A long list's index stays for the next text.
        m_search.cancel(!longList);
        // Without loaded songs the result stays nullopt even with a filter text, which keeps
        // "nothing loaded" apart from "nothing matches".
        setFilteredSongs(m_filterSearchText.isEmpty() || !songs ? songs : filter(*songs, m_filterSearchText));
        return;
    }
    m_search.search(*songs, m_filterSearchText, [this](QList<Song> found) { setFilteredSongs(std::move(found)); });
}

void MusicModel::setFilteredSongs(std::optional<QList<Song>> songs) {
    // Told every time: comparing two long lists would cost what the search saved.
    m_filteredSongs = std::move(songs);
    emit filteredSongsChanged();
}

void MusicModel::showSearch() {
    if (overlay::NotchWindow* window = m_notchModel->notchWindow())
        window->makeKeyAndOrderFront();
    notch::withAnimation(searchSpring, [&] {
        setIsSearching(true);
        setIsSearchTextFieldFocused(true);
    });
}

void MusicModel::hideSearch() {
    notch::withAnimation(searchSpring, [&] {
        setIsSearching(false);
        setSearchText(QString());
        setIsSearchTextFieldFocused(false);
    });
}

qint32 MusicModel::searchHotkeyAction(QPointer<MusicModel> model) {
    std::fputs("Search hotkey triggered\n", stdout);
    // Flushed because standard output is buffered when it goes to a pipe or file, and the line
    // would show up late.
    std::fflush(stdout);
    if (!model)
        return 0;
    if (model->isSearching())
        model->hideSearch();
    else
        model->showSearch();
    return 0;
}

std::optional<QString> MusicModel::playingSongId() const {
    const std::optional<QList<Song>>& songs = m_notchModel->songs();
    const QString playing = m_notchModel->nowPlayingName();
    if (!songs || songs->isEmpty() || playing == noMusicTitle || playing.isEmpty())
        return std::nullopt;
    // Matches the name alone, exactly and with case; of two songs with the same name the first in
    // the list is taken.
    for (const Song& song : *songs)
        if (song.name == playing)
            return song.id();
    return std::nullopt;
}

void MusicModel::initialScrollIfNeeded(const ScrollProxy& proxy) {
    const std::optional<Playlist>& playlist = m_notchModel->currentPlaylist();
    if (!playlist || m_didInitialScrollForPlaylist == playlist->name)
        return;
    const std::optional<QString> id = playingSongId();
    // Leaves before the playlist is marked, so a later call tries again once the playing song is
    // in the list.
    if (!id)
        return;
    setDidInitialScrollForPlaylist(playlist->name);
    // Recorded now, not when the delay ends, so that scrollToCurrentSong does not jump to the same
    // song in the meantime.
    setLastAutoScrolledSongID(id);
    // The proxy and the id are copied, as the references are no longer good when the delayed call
    // runs.
    m_notchModel->scheduler().schedule(initialScrollDelay, this, [proxy, id = *id] { proxy(id); });
}

void MusicModel::scrollToCurrentSong(const ScrollProxy& proxy) {
    if (!m_notchModel->songs() || m_notchModel->songs()->isEmpty() || !m_notchModel->currentPlaylist())
        return;
    const std::optional<QString> id = playingSongId();
    // With no match the record stays: song A, then nothing, then A again does not scroll a second
    // time.
    if (!id || m_lastAutoScrolledSongID == id)
        return;
    setLastAutoScrolledSongID(id);
    proxy(*id);
}

} // namespace orvanta::music
