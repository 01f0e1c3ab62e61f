/*
 * Draws four bars whose heights are worked out from the clock, so nothing is advanced from frame
 * to frame. setIsPlaying() records the start time or, on stopping, the time and heights the glide
 * begins from; barHeight() turns these into a height whenever paintEvent() asks. The ticker just
 * causes repaints: a change of state or showing the view starts it, and hiding or the end of a
 * glide stops it. Recorded and current times must come from the same clock, so both are read
 * through now().
 */
#include "music/EnhancedMusicOscillatorView.h"

#include "platform/DirectRepaint.h"
#include "platform/Scheduler.h"
#include "platform/Spring.h"
#include "platform/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta::music {

namespace {

constexpr int frameMs = 33; // 30 Hz
// Seconds between the starts of neighbouring bars: the fourth begins 3 × 0.18 = 0.54 s in.
constexpr double startStagger = 0.18;

// Seconds per loop, from 1.8 for bar 0 to 2.16 for bar 3; the unequal lengths keep the bars from
// moving in step.
double loopDuration(int bar) {
    return 1.8 + 0.12 * bar;
}

// Catmull–Rom through equally spaced values, ends held.
double catmullRom(const std::array<double, 18>& values, double progress) {
    const int last = int(values.size()) - 1;
    const double position = std::clamp(progress, 0.0, 1.0) * last;
    // At progress 1 the position is 17; the cap keeps the segment at 16 with u = 1, which gives
    // the last value and keeps segment + 1 in range. Progress 0.5 gives position 8.5, halfway
    // along the segment from value 8 to value 9.
    const int segment = std::min(int(position), last - 1);
    const double u = position - segment;
    const double p0 = values[size_t(std::max(segment - 1, 0))];
    const double p1 = values[size_t(segment)];
    const double p2 = values[size_t(segment + 1)];
    const double p3 = values[size_t(std::min(segment + 2, last))];
    return 0.5 * ((2 * p1) + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                  (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u);
}

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

} // namespace

EnhancedMusicOscillatorView::EnhancedMusicOscillatorView(QWidget* parent, platform::Scheduler* clock)
    : QWidget(parent), m_clock(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    // On the beat the other animations of its rate share, so that it is painted in their frames.
    m_timer = new platform::FrameTicker(this, frameMs / 1000.0, [this] { tick(); });
    m_timer->setRunning(false);
}

QSize EnhancedMusicOscillatorView::sizeHint() const {
    return {int(std::ceil(frameSize.width())), int(frameSize.height())};
}

double EnhancedMusicOscillatorView::now() const {
    return (m_clock ? *m_clock : platform::Scheduler::main()).now();
}

double EnhancedMusicOscillatorView::animatedHeight(int bar, double t) {
    const double local = t - startStagger * bar;
    if (local < 0)
        return restHeight;
    const double d = loopDuration(bar);
    // Bar 1 at t = 3.06: local is 2.88 s and the loop 1.92 s, so it is 0.96 s into its second
    // round, at phase 0.5.
    const double phase = std::fmod(local, d) / d;
    static const QEasingCurve ease = platform::easeInOutCurve();
    // The pattern starts at bar × 4 and wraps.
    std::array<double, 18> heights{};
    // Bar 3 starts at entry 12, a height of 0.82 × 18 = 14.76 points.
    const size_t offset = size_t(4 * bar) % heightPattern.size();
    for (size_t k = 0; k < heights.size(); ++k)
        heights[k] = heightPattern[(k + offset) % heightPattern.size()] * maxHeight;
    return catmullRom(heights, ease.valueForProgress(phase));
}

QColor EnhancedMusicOscillatorView::barColor(OscillatorStyle style, int bar) {
    using platform::SystemColor;
    using platform::systemColor;
    // The colour rows have five entries; a higher bar number starts the row again.
    const int entry = bar % 5;
    const QColor lightBlue = rgb(0.34, 0.78, 0.93);
    const QColor pink = rgb(0.96, 0.43, 0.64);
    QColor colour;
    double alpha = 0.8;
    switch (style) {
    case OscillatorStyle::classic:
        colour = systemColor(SystemColor::green);
        break;
    case OscillatorStyle::neon:
        colour = QColor(0, 255, 255);
        alpha = 0.9;
        break;
    case OscillatorStyle::rainbow: {
        static constexpr SystemColor row[] = {SystemColor::red, SystemColor::orange, SystemColor::yellow,
                                              SystemColor::green, SystemColor::blue};
        colour = systemColor(row[entry]);
        break;
    }
    case OscillatorStyle::minimal:
        colour = Qt::white;
        alpha = 0.7;
        break;
    case OscillatorStyle::trans: {
        const QColor row[] = {lightBlue, pink, Qt::white, pink, lightBlue};
        colour = row[entry];
        break;
    }
    case OscillatorStyle::femboy: {
        const QColor row[] = {pink, lightBlue, Qt::white, lightBlue, pink};
        colour = row[entry];
        break;
    }
    }
    // Set last, so that it replaces whatever alpha the chosen colour brought along.
    colour.setAlphaF(float(alpha));
    return colour;
}

double EnhancedMusicOscillatorView::barHeight(int bar) const {
    const double t = now();
    if (m_isAnimating)
        return animatedHeight(bar, t - m_startTime);
    if (m_glideStart) {
        const double progress = (t - *m_glideStart) / glideDuration;
        // A finished glide falls through to the rest height, even when tick() has not yet cleared
        // m_glideStart.
        if (progress < 1) {
            // The implicit 0.3 s change uses the default timing curve.
            static const QEasingCurve curve = [] {
                QEasingCurve c(QEasingCurve::BezierSpline);
                c.addCubicBezierSegment({0.25, 0.1}, {0.25, 1.0}, {1.0, 1.0});
                return c;
            }();
            const double from = m_glideFrom[size_t(bar)];
            return from + (restHeight - from) * curve.valueForProgress(std::max(0.0, progress));
        }
    }
    return restHeight;
}

void EnhancedMusicOscillatorView::setIsPlaying(bool playing) {
    // A repeated call must not restart the patterns or the glide.
    if (playing == m_isAnimating)
        return;
    const double t = now();
    if (playing) {
        // Every start begins the patterns afresh with new staggered starts.
        m_isAnimating = true;
        m_glideStart.reset();
        m_startTime = t;
    } else {
        // The glide begins at the heights of this very moment, worked out from the run that is
        // ending, so the bars do not jump.
        for (int bar = 0; bar < barCount; ++bar)
            m_glideFrom[size_t(bar)] = animatedHeight(bar, t - m_startTime);
        m_isAnimating = false;
        m_glideStart = t;
    }
    // Stopping needs the ticker too, for the glide. A hidden view leaves the start to showEvent().
    if (isVisible())
        m_timer->setRunning(true);
    update();
}

void EnhancedMusicOscillatorView::setStyle(OscillatorStyle style) {
    if (style == m_style)
        return;
    m_style = style;
    update();
}

void EnhancedMusicOscillatorView::setDrawScale(double scale) {
    if (scale == m_drawScale)
        return;
    m_drawScale = scale;
    update();
}

void EnhancedMusicOscillatorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The heights come from the clock, so a view shown again picks the motion up where it stands.
    if (m_isAnimating || m_glideStart)
        m_timer->setRunning(true);
}

void EnhancedMusicOscillatorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->setRunning(false);
}

void EnhancedMusicOscillatorView::tick() {
    // The ticker stops here, but this last tick still repaints below, which draws the bars at
    // rest.
    if (!m_isAnimating && (!m_glideStart || now() - *m_glideStart >= glideDuration)) {
        m_glideStart.reset();
        m_timer->setRunning(false);
    }
    // Thirty times a second: straight to the window where it can be.
    if (!platform::repaintDirectly(this, rect()))
        update();
}

void EnhancedMusicOscillatorView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaled about the centre of the frame the bars were laid out in.
    const QPointF centre(frameSize.width() / 2, frameSize.height() / 2);
    // Together the three calls keep the centre (7.25, 9) in place: at 0.75, x = 0 goes to 7.25 −
    // 0.75 × 7.25 = 1.8125.
    p.translate(centre);
    p.scale(m_drawScale, m_drawScale);
    p.translate(-centre);
    for (int bar = 0; bar < barCount; ++bar) {
        const double h = barHeight(bar);
        // Bars grow both ways from the middle line: a height of 9 starts at y = 4.5.
        const QRectF rect(bar * (barWidth + spacing), (maxHeight - h) / 2, barWidth, h);
        if (hasGlow(m_style)) {
            // A soft cyan halo of about 3 pt around each bar.
            for (int ring = 3; ring >= 1; --ring) {
                // The rings overlap, so the halo is strongest beside the bar: about 0.35 opacity
                // where all three lie, 0.13 in the outermost. The radius grows with the ring to
                // keep the corners concentric.
                QColor glow(0, 255, 255);
                glow.setAlphaF(float(0.6 * 0.22));
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawRoundedRect(rect.adjusted(-ring, -ring, ring, ring), 1 + ring, 1 + ring);
            }
        }
        p.setPen(Qt::NoPen);
        p.setBrush(barColor(m_style, bar));
        p.drawRoundedRect(rect, 1, 1);
    }
}

} // namespace orvanta::music
