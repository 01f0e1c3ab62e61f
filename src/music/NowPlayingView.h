#pragma once
// The now-playing strip beside the collapsed notch: the current track's artwork and the oscillator, arranged as
// the idle music style says, and the track's title as scrolling text while there is room for it (the title rule).
// It only draws; the notch takes its clicks. The oscillator exists only while music plays.
#include "music/EnhancedMusicOscillatorView.h"
#include "music/MusicTypes.h"
#include "platform/PaintCache.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace orvanta::notch {
class MarqueeText;
class NotchModel;
} // namespace orvanta::notch

namespace orvanta::music {

class NowPlayingView : public QWidget {
    Q_OBJECT
  public:
    static constexpr double tileSide = 22;

    explicit NowPlayingView(notch::NotchModel* model, QWidget* parent = nullptr);

    // The title shows: integration on, playing, a title, and the setting, the pointer or a terminal line asks.
    static bool titleRule(bool integration, bool playing, const QString& name, bool showName, bool highlighted,
                          bool hasCurrentLine, bool hasCurrentCommand);

    // Where the parts sit now, in the view's coordinates.
    struct Layout {
        std::optional<QRectF> title;
        std::optional<QRectF> tile;       // the artwork tile
        std::optional<QRectF> oscillator; // the oscillator's 14.5 × 18 frame
        bool stacked = false;             // the oscillator lies over the tile
        bool dimmed = false;              // the tile is darkened under it
    };
    Layout currentLayout() const { return m_layout; }
    notch::MarqueeText* titleView() const { return m_title; }
    EnhancedMusicOscillatorView* oscillator() const { return m_oscillator; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    Layout computeLayout() const;

    notch::NotchModel* m_model;
    notch::MarqueeText* m_title;
    QPointer<EnhancedMusicOscillatorView> m_oscillator;
    Layout m_layout;
    // The shadowed, clipped, scaled artwork under the oscillator, which repaints it 30 times a second.
    platform::PaintCache m_tile;
};

} // namespace orvanta::music
