#pragma once
// A single-line label for texts that may be longer than their slot: the text sits between two faded edges and,
// when it is wider than the space between the fades, two copies of it (50 pt apart) scroll to the left in an
// endless loop. Every re-lay (a new text, any font assignment, a resize) stops the loop, puts both copies back
// at their start and, when the text is still too wide, starts the loop again 0.1 s later.
// Times come from a scheduler's clock, so tests can drive the loops by hand.
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::notch {

enum class MarqueeAnimationStyle { delayed, continuous };

class MarqueeText : public QWidget {
    Q_OBJECT
  public:
    // The gap between the end of one copy and the start of the next.
    static constexpr double gap = 50;
    // Scroll speeds in points per second.
    static constexpr double delayedSpeed = 30;
    static constexpr double continuousSpeed = 50;
    // The wait between a re-lay and the start of the loop.
    static constexpr double startDelay = 0.1;

    explicit MarqueeText(QWidget* parent = nullptr, platform::Scheduler* scheduler = nullptr);
    ~MarqueeText() override;

    // Assigning a different text re-lays it.
    void setText(const QString& text);
    QString text() const { return m_text; }
    // Every assignment re-lays the text (and restarts its scroll).
    void setTextFont(const QFont& font);
    QFont textFont() const { return m_font; }
    // Fade widths in points; negative values are taken as 0. Stored; they take effect at the next re-lay.
    void setFades(double leftFade, double rightFade);
    double leftFade() const { return m_leftFade; }
    double rightFade() const { return m_rightFade; }
    // Kept for callers that state them; the loops' timing comes from the text width alone.
    void setDuration(double seconds) { m_scrollDuration = seconds; }
    void setDelay(double seconds) { m_scrollDelay = std::max(0.0, seconds); }
    double scrollDuration() const { return m_scrollDuration; }
    double scrollDelay() const { return m_scrollDelay; }
    void setStaticPadding(const QMargins& padding) { m_staticPadding = padding; }
    void setAnimationStyle(MarqueeAnimationStyle style) { m_animationStyle = style; }
    MarqueeAnimationStyle animationStyle() const { return m_animationStyle; }
    // Vertical placement of the line when the widget is taller than one line (top by default).
    void setAlignment(Qt::Alignment alignment);
    // Opacity the whole label is drawn with.
    void setOpacity(double opacity);
    QColor textColor() const { return m_textColor; }

    // The height of one line of `font`: the larger of its cap height and its ascent plus descent.
    static double lineHeight(const QFont& font);

    bool isAnimating() const { return m_isAnimating; }
    bool needsMarquee() const { return m_needsMarquee; }
    double textWidth() const { return m_textWidth; }
    // Where the two copies stand now (their left edges, in the widget's coordinates).
    QPointF copyPositions() const;
    // The re-lay every layout pass runs; public for callers that update the label in place.
    void updateText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void stopAnimation();
    void startLoop();
    // Runs the delayed loop's finished cycles up to `now`.
    void advanceDelayedCycles(double now) const;
    void updateFrameTimer();
    double now() const;

    platform::Scheduler* m_scheduler;
    QString m_text;
    QFont m_font;
    QColor m_textColor;
    double m_leftFade = 20;
    double m_rightFade = 20;
    double m_scrollDuration = 5;
    double m_scrollDelay = 1;
    QMargins m_staticPadding;
    MarqueeAnimationStyle m_animationStyle = MarqueeAnimationStyle::delayed;
    Qt::Alignment m_alignment = Qt::AlignTop;
    double m_opacity = 1;

    bool m_isAnimating = false;
    bool m_needsMarquee = false;
    double m_textWidth = 0;
    // The copies' model positions and, while a loop runs, the time its current cycle began.
    mutable double m_x1 = 0;
    mutable double m_x2 = 0;
    mutable double m_cycleStart = 0;
    QTimer m_frameTimer;
};

} // namespace orvanta::notch
