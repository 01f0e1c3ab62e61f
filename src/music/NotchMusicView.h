#pragma once
// The music page of the expanded notch (also shown as the now-playing notification): the player section and, on
// the music page once the playlists have loaded, the library with its search overlay. Each time it appears it
// loads the playlists, and then the covers of the cards shown or about to be, three at a time, each once per
// appearance. A tap on the notification opens the full page.
// When the player cannot be reached, wants a password, or has an empty library, the music page says so where the
// library would be, and the transport buttons that cannot act are disabled; once the player can be used again,
// the page loads its library anew.
#include "music/MusicTypes.h"

#include "notch/NotchGestures.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::music {

class MusicLibraryView;
class MusicModel;
class MusicSearchOverlayView;
class PlayerHeaderView;
class SeekRowView;
class TransportRowView;

class NotchMusicView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double libraryMaxHeight = 380;
    static constexpr int concurrentCoverLoads = 3;
    static constexpr QSizeF coverSize{64, 64};

    explicit NotchMusicView(notch::NotchModel* model, QWidget* parent = nullptr);
    ~NotchMusicView() override;

    MusicModel* musicModel() const { return m_musicModel; }
    PlayerHeaderView* header() const { return m_header; }
    SeekRowView* seekRow() const { return m_seek; }
    TransportRowView* transport() const { return m_transport; }
    MusicLibraryView* library() const;
    MusicSearchOverlayView* searchOverlay() const;

    // The player commands of the page.
    void toggleFavorite();
    void cycleRepeatMode();
    // Cover loads under way (the appearance task).
    int coverLoadsInFlight() const { return m_coverLoadsInFlight; }
    // What the page says is wrong, in the user's terms; empty when nothing is.
    QString emptyStateText() const;
    // The view that says it (shown on the music page while there is something to say).
    QWidget* emptyStateView() const { return m_emptyState; }

    QSize sizeHint() const override;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void appeared();
    void playerProblemChanged(PlayerProblem problem);
    // Starts cover loads until three are under way or no shown card is left without one.
    void loadCovers();
    bool loadNextCover();
    void refreshSections();
    void placeChildren();

    notch::NotchModel* m_model;
    MusicModel* m_musicModel;
    PlayerHeaderView* m_header;
    SeekRowView* m_seek;
    TransportRowView* m_transport;
    QPointer<MusicLibraryView> m_library;
    QPointer<MusicSearchOverlayView> m_search;
    QWidget* m_emptyState;
    bool m_libraryEmpty = false; // the player answered that its library holds no song
    notch::PressGesture m_tap;
    // The appearance task: the playlists whose covers it asked for, and its generation (a newer appearance
    // supersedes an older one).
    QSet<QString> m_coversAsked;
    int m_coverLoadsInFlight = 0;
    quint64 m_generation = 0;
};

// Plugs the music page, its notification and the now-playing strip into the notch.
void registerMusicViews();

} // namespace orvanta::music
