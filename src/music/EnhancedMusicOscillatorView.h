#pragma once
// The audio oscillator: four thin bars that grow and shrink while music plays and rest at half height when it
// does not. It shows nothing of the audio itself: each bar follows a fixed 18-step height pattern, starting at its
// own place in it, looping at its own pace and 0.18 s after its left neighbour. Stopping lets the bars glide back
// to rest in 0.3 s. A 30 Hz timer runs only while the bars move or glide back.
#include "music/MusicTypes.h"

#include "platform/FrameBeat.h"

#include <QWidget>

#include <array>
#include <optional>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::music {

class EnhancedMusicOscillatorView : public QWidget {
    Q_OBJECT
  public:
    using OscillatorStyle = music::OscillatorStyle;

    static constexpr int barCount = 4;
    static constexpr double maxHeight = 18;
    static constexpr double barWidth = 2;
    static constexpr double spacing = 1.5;
    static constexpr double restHeight = maxHeight / 2;
    static constexpr double glideDuration = 0.3;
    // The frame it is placed in and the room its bars take.
    static constexpr QSizeF frameSize{14.5, 18};
    static constexpr QSizeF intrinsicSize{12.5, 18};
    // Fractions of the full height, in order.
    static constexpr std::array<double, 18> heightPattern{0.35, 0.52, 0.75, 0.88, 0.95, 0.92, 0.78, 0.58, 0.42,
                                                          0.38, 0.48, 0.65, 0.82, 0.9,  0.85, 0.68, 0.5,  0.35};

    // `clock` reads the time (the main scheduler's clock when null).
    explicit EnhancedMusicOscillatorView(QWidget* parent = nullptr, platform::Scheduler* clock = nullptr);

    void setIsPlaying(bool playing);
    bool isPlaying() const { return m_isAnimating; }
    void setStyle(OscillatorStyle style);
    OscillatorStyle style() const { return m_style; }
    // Drawn scaled about the frame's centre (the strip's stacked form uses 0.75).
    void setDrawScale(double scale);

    // Height of `bar` `t` seconds after the animation started (before the bar's own start: at rest).
    static double animatedHeight(int bar, double t);
    static QColor barColor(OscillatorStyle style, int bar);
    static bool hasGlow(OscillatorStyle style) { return style == OscillatorStyle::neon; }

    // The bars' heights now.
    double barHeight(int bar) const;
    bool isTimerActive() const { return m_timer->isRunning(); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    double now() const;
    void tick();

    platform::Scheduler* m_clock;
    OscillatorStyle m_style = OscillatorStyle::classic;
    double m_drawScale = 1;
    bool m_isAnimating = false;
    double m_startTime = 0;
    // While gliding back: when it began and the heights it began from.
    std::optional<double> m_glideStart;
    std::array<double, barCount> m_glideFrom{};
    platform::FrameTicker* m_timer;
};

} // namespace orvanta::music
