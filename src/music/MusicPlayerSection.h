#pragma once
// The player section of the music page: the header (artwork, title, artist, album; a spinner and skeleton bars
// while a play request runs), the seek row and the transport row (favourite, previous, play/pause, next,
// repeat). Everything it shows is now-playing state of the notch model.
#include "music/MusicTypes.h"
#include "music/MusicViewStyle.h"

#include <QSlider>
#include <QWidget>

namespace orvanta::notch {
class NotchModel;
}
namespace orvanta::agent::ui {
class LoadingIndicator;
}

namespace orvanta::music {

class MusicModel;
class SymbolButton;

class PlayerHeaderView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double artworkSide = 80;
    explicit PlayerHeaderView(notch::NotchModel* model, QWidget* parent = nullptr);
    agent::ui::LoadingIndicator* spinner() const { return m_spinner; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void refresh();
    double textWidth() const;
    void draw(QPainter& p) const;

    notch::NotchModel* m_model;
    agent::ui::LoadingIndicator* m_spinner;
    PaintCache m_cache; // the artwork and the texts, until the track or the look changes
};

// A slider that jumps to where it is pressed and reports the whole press as one drag.
class SeekSlider : public QSlider {
    Q_OBJECT
  public:
    static constexpr int unitsPerSecond = 1000;
    explicit SeekSlider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int valueAt(double x) const;
    QRectF grooveRect() const;
};

class SeekRowView : public QWidget {
    Q_OBJECT
  public:
    SeekRowView(notch::NotchModel* model, MusicModel* musicModel, QWidget* parent = nullptr);
    SeekSlider* slider() const { return m_slider; }
    // The row shows while a song with a length is current, or while a play request runs.
    static bool isShown(const notch::NotchModel& model);
    QString elapsedText() const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();

    notch::NotchModel* m_model;
    MusicModel* m_musicModel;
    SeekSlider* m_slider;
    bool m_updating = false;
};

class TransportRowView : public QWidget {
    Q_OBJECT
  public:
    // The buttons that can act: none while the player cannot be used; without a current song only play (when the
    // library has anything to play) and repeat.
    struct Usable {
        bool favourite = true, previous = true, playPause = true, next = true, repeat = true;
        friend bool operator==(const Usable&, const Usable&) = default;
    };
    static Usable usable(PlayerProblem problem, bool libraryEmpty, bool hasSong);

    explicit TransportRowView(notch::NotchModel* model, QWidget* parent = nullptr);
    // What the page knows of the player beyond the now-playing state; the buttons that cannot act are disabled.
    void setPlayerState(PlayerProblem problem, bool libraryEmpty);
    SymbolButton* favoriteButton() const { return m_favorite; }
    SymbolButton* previousButton() const { return m_previous; }
    SymbolButton* playPauseButton() const { return m_playPause; }
    SymbolButton* nextButton() const { return m_next; }
    SymbolButton* repeatButton() const { return m_repeat; }
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    QList<SymbolButton*> inOrder() const;

    notch::NotchModel* m_model;
    PlayerProblem m_problem = PlayerProblem::none;
    bool m_libraryEmpty = false;
    SymbolButton* m_favorite;
    SymbolButton* m_previous;
    SymbolButton* m_playPause;
    SymbolButton* m_next;
    SymbolButton* m_repeat;
};

} // namespace orvanta::music
