// The highlight of a search match: a rounded box in the accent colour over the match's row that pops in
// (scale, fade and glow over 0.6 s), then pulses twice, and follows its line while the view scrolls.
#include "terminal/NotchTerminal.h"

#include "platform/Spring.h"
#include "platform/SystemColors.h"

#include <QPainter>

#include <cmath>

namespace orvanta::terminal {

namespace {
// With these values the whole animation takes 0.6 + 2 * 1.2 = 3.0 s, the end value and duration
// that the constructor gives m_highlightAnimation; change them together.
constexpr double entranceDuration = 0.6;
constexpr double pulseDuration = 1.2;
constexpr int pulseRepeats = 2;
constexpr double cornerRadius = 8;
constexpr double borderWidth = 2;

// The defaults are the look at rest, which lookAt() returns once the pulses are over; the entrance
// ends on the same values, so nothing jumps.
struct HighlightLook {
    double scale = 1;
    double opacity = 1;
    double shadowRadius = 6;
    double shadowOpacity = 0.8;
};

// A value through three key frames at key times 0, `middle` and 1.
double keyframes(double u, double from, double peak, double to, double middle, const QEasingCurve& first,
                 const QEasingCurve& second) {
    // Each half is eased on its own progress: with a middle of 0.4, u = 0.2 is halfway to the peak
    // and u = 0.7 halfway on from it.
    if (u <= middle)
        return from + (peak - from) * first.valueForProgress(u / middle);
    return peak + (to - peak) * second.valueForProgress((u - middle) / (1 - middle));
}

HighlightLook lookAt(double t) {
    static const QEasingCurve linear(QEasingCurve::Linear);
    static const QEasingCurve easeOut = platform::easeOutCurve();
    static const QEasingCurve easeInOut = platform::easeInOutCurve();
    HighlightLook look;
    if (t < entranceDuration) {
        // Time is eased once here and the scale again inside keyframes(), so the key times count
        // in eased progress, not in seconds.
        const double u = easeOut.valueForProgress(std::max(t, 0.0) / entranceDuration);
        look.scale = keyframes(u, 0.5, 1.3, 1.0, 0.4, easeOut, easeInOut);
        look.opacity = keyframes(u, 0, 1, 1, 0.3, linear, linear);
        look.shadowRadius = keyframes(u, 2, 10, 6, 0.5, linear, linear);
        look.shadowOpacity = keyframes(u, 0.3, 1.0, 0.8, 0.5, linear, linear);
    } else if (t < entranceDuration + pulseRepeats * pulseDuration) {
        // The pulse phase starts over every 1.2 s: t = 1.2 gives p = 0.5, the peak scale of 1.05,
        // and t = 1.8 gives p = 0, back at 1.0.
        const double p = std::fmod(t - entranceDuration, pulseDuration) / pulseDuration;
        look.scale = keyframes(p, 1.0, 1.05, 1.0, 0.5, linear, linear);
    }
    return look;
}
} // namespace

void NotchTerminal::setupHighlightLayer() {
    m_highlightLayerCreated = true;
}

void NotchTerminal::highlightSearchResult(int bufferRow, int col, int length) {
    // The old highlight goes before the view scrolls, as a change of offset runs
    // updateHighlightPosition(), which would otherwise place the old match again.
    clearSearchHighlight();
    setDisplayOffset(bufferRow);
    updateRows(0, rows() - 1);
    update();
    setupHighlightLayer();
    m_currentHighlight = SearchHighlight{bufferRow, col, length};
    // Baseline for highlightRow(); it has to be taken before updateHighlightPosition(), which
    // turns the stored row into the present one.
    m_highlightDroppedLines = screen()->droppedLineCount();
    updateHighlightPosition();
    animateHighlightAppearance();
}

void NotchTerminal::clearSearchHighlight() {
    if (m_highlightLayerCreated && m_highlightVisible) {
        update(highlightUpdateArea());
        m_highlightVisible = false;
    }
    m_currentHighlight.reset();
}

std::optional<int> NotchTerminal::highlightRow() const {
    if (!m_currentHighlight)
        return std::nullopt;
    // Each line dropped since the search moves the match up by one: row 100 stored at 5 dropped
    // lines is row 97 at 8. Below 0 the line has left the buffer.
    const qint64 row = m_currentHighlight->row - (screen()->droppedLineCount() - m_highlightDroppedLines);
    if (row < 0)
        return std::nullopt;
    return int(row);
}

std::optional<QRectF> NotchTerminal::highlightFrame() const {
    if (!m_highlightVisible)
        return std::nullopt;
    return m_highlightFrame;
}

QRect NotchTerminal::highlightUpdateArea() const {
    const QRectF& f = m_highlightFrame;
    // A box scaled by 1.3 about its centre grows by 0.15 of its size on each side; the 14 points
    // leave room for the glow.
    const double dx = 0.15 * f.width() + 14;
    const double dy = 0.15 * f.height() + 14;
    return f.adjusted(-dx, -dy, dx, dy).toAlignedRect();
}

void NotchTerminal::updateHighlightPosition() {
    if (!m_highlightLayerCreated)
        return;
    // The old area must be marked before m_highlightFrame changes, since highlightUpdateArea()
    // works from that frame; otherwise the old box could stay on screen.
    if (m_highlightVisible)
        update(highlightUpdateArea());
    m_highlightVisible = false;
    if (!m_currentHighlight)
        return;
    const SearchHighlight& h = *m_currentHighlight;
    const std::optional<int> row = highlightRow();
    const int top = displayOffset();
    // Out of view the box is only hidden: m_currentHighlight stays, so scrolling back brings it up
    // again.
    if (!row || *row < top || *row >= top + rows() || h.col < 0 || h.col >= columns())
        return;
    // The box starts two cells left of the match and ends one cell before the match's last cell ends.
    const QSizeF cell = cellSize();
    const double x = (h.col - 2) * cell.width();
    const double y = (*row - top) * cell.height();
    // With 8-point cells, col 10 and length 5, x is 64 and the width 8 + 40 = 48, so the box ends
    // at 112 while the match ends at 120.
    const double w = cell.width() + std::min(width() - x, h.length * cell.width());
    m_highlightFrame = QRectF(x, y, w, cell.height());
    m_highlightVisible = true;
    update(highlightUpdateArea());
}

void NotchTerminal::animateHighlightAppearance() {
    if (!m_highlightLayerCreated)
        return;
    m_highlightAnimation.stop();
    m_highlightAnimation.start();
    if (!m_highlightVisible && m_currentHighlight) {
        // Shown again where it is, if its line is in view.
        updateHighlightPosition();
    }
}

void NotchTerminal::paintHighlight(QPainter& painter) const {
    if (!m_highlightVisible)
        return;
    const double t = m_highlightAnimation.state() == QAbstractAnimation::Running
                         ? m_highlightAnimation.currentValue().toDouble()
                         : entranceDuration + pulseRepeats * pulseDuration;
    const HighlightLook look = lookAt(t);
    const QColor accent = platform::accentColor();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = m_highlightFrame.center();
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    painter.setOpacity(look.opacity);

    // The glow: rings of the accent colour fading outward, raised by 2 points.
    const QRectF shadowBox = m_highlightFrame.translated(0, -2);
    const int rings = std::max(1, int(std::round(look.shadowRadius)));
    painter.setBrush(Qt::NoBrush);
    for (int i = rings; i >= 1; --i) {
        QColor glow = accent;
        glow.setAlphaF(float(look.shadowOpacity * 0.3 * (1.0 - double(i) / (rings + 1))));
        painter.setPen(QPen(glow, 1.5));
        painter.drawRoundedRect(shadowBox.adjusted(-i, -i, i, i), cornerRadius + i, cornerRadius + i);
    }

    QColor fill = platform::systemColor(platform::SystemColor::selectedTextBackground);
    fill.setAlphaF(0.1f);
    painter.setPen(QPen(accent, borderWidth));
    painter.setBrush(fill);
    // Half the pen width inward keeps the stroke inside the frame.
    const double inset = borderWidth / 2;
    painter.drawRoundedRect(m_highlightFrame.adjusted(inset, inset, -inset, -inset), cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace orvanta::terminal
