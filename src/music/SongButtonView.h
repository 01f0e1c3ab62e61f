#pragma once
// One cell of the song grid: a 40-point artwork thumbnail that loads while it is on screen, the song's title, a
// highlight for the song the player reports as current, a spinner while a play request runs and the oscillator
// over the artwork while the song plays. A click plays the song from the cell's playlist; a song the player
// cannot find is dimmed and takes no click.
#include "agent/ui/LoadingIndicator.h"
#include "music/ArtworkProvider.h"
#include "music/EnhancedMusicOscillatorView.h"
#include "music/MusicTypes.h"
#include "music/MusicViewStyle.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::music {

// A song's artwork, loaded through the artwork provider while shown, with a placeholder until it comes.
class LazyAlbumArtworkView : public QWidget {
    Q_OBJECT
  public:
    LazyAlbumArtworkView(const Song& song, const QSizeF& targetSize, ArtworkProvider& provider, double scale,
                         QWidget* parent = nullptr);
    ~LazyAlbumArtworkView() override;

    const QImage& artwork() const { return m_artwork; }
    bool isLoading() const { return m_loading != nullptr; }
    // Starts a load unless the artwork is there (done when shown).
    void load();
    void setArtwork(const QImage& artwork);
    // Under the thin material (while a spinner or the oscillator lies on it).
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void cancelLoad();

    Song m_song;
    QSizeF m_targetSize;
    ArtworkProvider* m_provider;
    double m_scale;
    QImage m_artwork;
    Cancellation m_loading; // the running load's flag
    double m_opacity = 1;
    bool m_covered = false;
    PaintCache m_cache; // the picture in its rounded corners
};

class SongButtonView : public QAbstractButton {
    Q_OBJECT
  public:
    static constexpr double artworkSide = 40;
    static constexpr double inset = 6;
    static constexpr int titleLimit = 20;
    // The grid item's height: the cell with its 4-point padding above and below.
    static int itemHeight();

    SongButtonView(const Song& song, const Playlist& playlist, notch::NotchModel* model, QWidget* parent = nullptr);

    const Song& song() const { return m_song; }
    bool isCurrent() const;
    bool isCurrentlyPlaying() const;
    bool isInProgress() const { return m_isInProgress; }
    bool isHovered() const { return m_isHovered; }
    LazyAlbumArtworkView* artworkView() const { return m_artwork; }
    EnhancedMusicOscillatorView* oscillator() const { return m_oscillator; }
    agent::ui::LoadingIndicator* spinner() const { return m_spinner; }

    // The name, or its first 20 characters and "..." when longer.
    static QString displayTitle(const QString& name);
    // The cell's background: in progress, playing (or current), hovered, or none.
    enum class Background { none, hovered, playing, inProgress };
    Background background() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void play();
    void refresh();
    QRectF buttonRect() const;
    QRectF titleRect() const;
    void drawTitle(QPainter& p, const QSizeF& size) const;
    static QPixmap backgroundPicture(Background kind, bool hovered, const QSize& size, double dpr);

    Song m_song;
    Playlist m_playlist;
    notch::NotchModel* m_model;
    LazyAlbumArtworkView* m_artwork;
    QPointer<agent::ui::LoadingIndicator> m_spinner;
    QPointer<EnhancedMusicOscillatorView> m_oscillator;
    bool m_isInProgress = false;
    bool m_isHovered = false;
    PaintCache m_titleCache; // the title, until the look changes
};

} // namespace orvanta::music
