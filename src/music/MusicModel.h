#pragma once
// The state of one music page that is not now-playing state: the seek slider's drag, the bookkeeping of the
// automatic scroll to the playing song, the search overlay and its filter, and the page's search hot key. Main
// thread. Writing a field the value it holds notifies nobody.
#include "music/MusicTypes.h"
#include "music/SongSearch.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace orvanta::overlay {
class GlobalHotkey;
}
namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::music {

class MusicModel : public QObject {
    Q_OBJECT
  public:
    // Scrolls the song list so that the row with this id sits at the centre, animated.
    using ScrollProxy = std::function<void(const QString& songId)>;

    explicit MusicModel(notch::NotchModel* notchModel, QObject* parent = nullptr);
    ~MusicModel() override;

    notch::NotchModel* notchModel() const { return m_notchModel; }

    bool isUserDragging() const { return m_isUserDragging; }
    void setIsUserDragging(bool value);
    double userSliderValue() const { return m_userSliderValue; }
    void setUserSliderValue(double value);
    std::optional<QString> didInitialScrollForPlaylist() const { return m_didInitialScrollForPlaylist; }
    void setDidInitialScrollForPlaylist(const std::optional<QString>& value);
    std::optional<QString> lastAutoScrolledSongID() const { return m_lastAutoScrolledSongID; }
    void setLastAutoScrolledSongID(const std::optional<QString>& value);
    bool isSearching() const { return m_isSearching; }
    void setIsSearching(bool value);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& value);
    bool isSearchTextFieldFocused() const { return m_isSearchTextFieldFocused; }
    void setIsSearchTextFieldFocused(bool value);
    QString filterSearchText() const { return m_filterSearchText; }
    void setFilterSearchText(const QString& value);
    overlay::GlobalHotkey* searchHotkey() const { return m_searchHotkey.get(); }

    // The current playlist's songs whose name, artist or album contains the filter text (case-insensitive), in
    // list order; all of them (or none loaded) while the filter is empty. Worked out once per change of the songs
    // or the filter, and then shared: a list of searchOnWorkerFrom songs or more is searched off the main
    // thread, and until its result comes the last one stays.
    const std::optional<QList<Song>>& filteredSongs() const { return m_filteredSongs; }
    // The same search over `songs`, on the calling thread.
    static QList<Song> filter(const QList<Song>& songs, const QString& text);
    static constexpr qsizetype searchOnWorkerFrom = 5000;

    // Brings the application forward so the field can take the keyboard, and shows the overlay.
    void showSearch();
    // Hides the overlay and clears the text (and with it the filter).
    void hideSearch();
    // What the search hot key does: "Search hotkey triggered" on standard output, then show or hide.
    static qint32 searchHotkeyAction(QPointer<MusicModel> model);

    // Once per playlist: scrolls to the playing song 0.05 s from now.
    void initialScrollIfNeeded(const ScrollProxy& proxy);
    // Follows the playing song: scrolls at once when it is another song of the list than last time.
    void scrollToCurrentSong(const ScrollProxy& proxy);

  signals:
    void isUserDraggingChanged(bool value);
    void userSliderValueChanged(double value);
    void didInitialScrollForPlaylistChanged();
    void lastAutoScrolledSongIDChanged();
    void isSearchingChanged(bool value);
    void searchTextChanged(const QString& value);
    void isSearchTextFieldFocusedChanged(bool value);
    void filterSearchTextChanged(const QString& value);
    void filteredSongsChanged();

  private:
    // The first song of the unfiltered list that is the playing song, unless nothing plays.
    std::optional<QString> playingSongId() const;
    void refilter();
    void setFilteredSongs(std::optional<QList<Song>> songs);

    notch::NotchModel* m_notchModel;
    bool m_isUserDragging = false;
    double m_userSliderValue = 0;
    std::optional<QString> m_didInitialScrollForPlaylist;
    std::optional<QString> m_lastAutoScrolledSongID;
    bool m_isSearching = false;
    QString m_searchText;
    bool m_isSearchTextFieldFocused = false;
    QString m_filterSearchText;
    std::optional<QList<Song>> m_filteredSongs;
    std::unique_ptr<overlay::GlobalHotkey> m_searchHotkey;
    SongSearchWorker m_search{this};
};

} // namespace orvanta::music
