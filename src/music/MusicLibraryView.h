#pragma once
// The lower half of the music page: the playlist grid with mosaic covers and, once a playlist is open, the
// floating song-list header (back, four orders, name, song count, search) over the song grid. It keeps the
// playing song in view, copies the search text into the filter, and holds the page's search hot key registered
// while the song list is on screen.
#include "music/MusicModel.h"
#include "music/MusicTypes.h"
#include "music/MusicViewStyle.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <utility>

class QScrollArea;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::music {

class LazyGrid;
struct GridMetrics;
class MusicModel;
class SymbolButton;

// A playlist's card: its cover (or a placeholder) and its name. A cover that comes or goes fades in or out over
// the placeholder, easing in and out over 0.25 s.
class PlaylistCardView : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double coverSide = 90;
    static constexpr double coverFadeSeconds = 0.25;
    PlaylistCardView(const Playlist& playlist, QWidget* parent = nullptr);
    const Playlist& playlist() const { return m_playlist; }
    // The same playlist with its cover come (or gone).
    void setPlaylist(const Playlist& playlist);
    // How much of the cover shows over the placeholder (1 once a fade is over).
    double coverOpacity() const { return m_coverOpacity; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Playlist m_playlist;
    QImage m_cover; // what is drawn: the playlist's cover, or the one fading out
    PaintCache m_coverCache; // m_cover in its rounded corners
    PaintCache m_nameCache;
    double m_coverOpacity = 1;
    QPointer<QVariantAnimation> m_fade;
};

// The bar over an open playlist's songs.
class SongListHeaderView : public QWidget {
    Q_OBJECT
  public:
    SongListHeaderView(notch::NotchModel* model, MusicModel* musicModel, QWidget* parent = nullptr);

    SymbolButton* backButton() const { return m_back; }
    // In the order playlist, name, artist, album.
    const QList<SymbolButton*>& sortButtons() const { return m_sortButtons; }
    SymbolButton* searchButton() const { return m_search; }
    // "(N songs)".
    static QString countText(qsizetype count);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    void draw(QPainter& p) const;
    // The open playlist's name as it is drawn.
    QString shownName() const;
    QRectF nameRect() const;
    QRectF countRect() const;

    notch::NotchModel* m_model;
    MusicModel* m_musicModel;
    SymbolButton* m_back;
    QList<SymbolButton*> m_sortButtons;
    SymbolButton* m_search;
    PaintCache m_cache; // the bar and its texts
};

class MusicLibraryView : public QWidget {
    Q_OBJECT
  public:
    MusicLibraryView(notch::NotchModel* model, MusicModel* musicModel, QWidget* parent = nullptr);
    ~MusicLibraryView() override;

    SongListHeaderView* header() const { return m_header; }
    LazyGrid* grid() const { return m_grid; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The loading view shows while an open playlist has no songs yet.
    bool isShowingLoading() const;
    // What the grid shows now.
    enum class Content { playlists, songs, loading };
    Content content() const { return m_content; }
    // The songs the grid shows (filtered), in order.
    const QList<Song>& shownSongs() const { return m_shownSongs; }
    // The hot key is registered for the song list on screen.
    bool isHotkeyHeld() const { return m_hotkeyHeld; }
    // The playlists whose cards are shown or about to be (first and last index; last < first: none).
    std::pair<int, int> shownPlaylistCards() const;

  signals:
    void shownPlaylistCardsChanged();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void rebuild();
    // The filtered songs changed: shown at once, unless one of the songs shown is being pressed, whose click a new
    // list would take away (a search still under way when the click came); then once the press is over.
    void filteredSongsChanged();
    bool isSongPressed() const;
    void songPressEnded();
    // The same playlists with covers come or gone: the live cards take them as they are. False when the list
    // itself changed.
    bool updateCovers();
    void updateCover(qsizetype index);
    void placeChildren();
    GridMetrics playlistGridMetrics() const;
    GridMetrics songGridMetrics() const;
    void updateHotkey();
    void scrollTo(const QString& songId);
    MusicModel::ScrollProxy scrollProxy();

    notch::NotchModel* m_model;
    MusicModel* m_musicModel;
    QScrollArea* m_scroll;
    LazyGrid* m_grid;
    QWidget* m_loading;
    SongListHeaderView* m_header;
    Content m_content = Content::playlists;
    QList<Song> m_shownSongs;
    bool m_hotkeyHeld = false;
    bool m_songsWaitForPress = false;
};

} // namespace orvanta::music
