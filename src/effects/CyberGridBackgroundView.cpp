/*
 * Builds empty line layers for the current size, then gives them positions and opacities on each
 * tick. The grid's geometry depends only on size and ratio; time changes the opacities and moves
 * the scan line with its glow. Between a rebuild and the next tick the layers have no paths, and
 * draw() passes over them.
 */
#include "effects/CyberGridBackgroundView.h"

#include "effects/EffectColors.h"
#include "effects/LayerPainting.h"

#include <QPainter>

#include <cmath>

namespace orvanta::effects {

CyberGridBackgroundView::CyberGridBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 1.0 / 30, Layout::rebuilds, grey(0.03), parent) {}

QColor CyberGridBackgroundView::gridColor() {
    return rgb(0, 0.8, 1);
}

QColor CyberGridBackgroundView::scanColor() {
    return rgb(1, 0, 0.5);
}

std::optional<double> CyberGridBackgroundView::scanLineY() const {
    if (!m_scanLine || !m_scanLine->path)
        return std::nullopt;
    return m_scanLine->path->y1();
}

// m_built is true only when m_scanLine holds a value, which tick() and draw() rely on when they
// dereference it.
void CyberGridBackgroundView::rebuildLayers() {
    m_horizontal.clear();
    m_vertical.clear();
    m_scanLine.reset();
    m_scanGlow.reset();
    m_built = false;
    if (w() <= 0 || h() <= 0 || effectHeight() <= 0)
        return;
    // An effect height of 180 gives 6 + 5 = 11 lines; those from the eighth on lie above the top
    // edge.
    m_horizontal.resize(size_t(int(effectHeight() / gridSpacing) + 5));
    m_vertical.resize(size_t(int(w() / gridSpacing) + 1));
    m_scanLine.emplace();
    m_built = true;
}

void CyberGridBackgroundView::tick(double t) {
    // A tick that comes before the layers exist has nothing to place.
    if (!m_built)
        return;
    const double bh = blackHeight(), eh = effectHeight();
    for (size_t i = 0; i < m_horizontal.size(); ++i) {
        LineLayer& line = m_horizontal[i];
        const double p = gridSpacing * double(i) / eh;
        // Lines this close to the band are hidden by their opacity and get no new path.
        if (p < 0.1) {
            line.opacity = 0;
            continue;
        }
        const double y = bh + eh * std::pow(p, 0.75);
        line.path = QLineF(0, y, w(), y);
        line.opacity = (std::sin(2 * t - 0.3 * double(i)) * 0.5 + 0.5) * (std::min(2 * p, 1.0) * 0.4);
    }
    for (size_t i = 0; i < m_vertical.size(); ++i) {
        LineLayer& line = m_vertical[i];
        const double x = gridSpacing * double(i);
        // The lower end keeps a tenth of its distance from the centre, so the lines fan out
        // upwards: at a width of 400 the line for x = 0 runs from 180 to 0.
        line.path = QLineF(w() / 2 + (x - w() / 2) * 0.1, bh + 0.15 * eh, x, h());
        line.opacity = (std::sin(1.5 * t + 0.2 * double(i)) * 0.5 + 0.5) * 0.3;
    }
    // At t = 6 the product is 1.2, so the line is a fifth of the way up on its second sweep.
    const double y = bh + frac(0.2 * t) * eh;
    m_scanLine->path = QLineF(0, y, w(), y);
    m_scanGlow = QRectF(0, y - 10, w(), 20);
}

void CyberGridBackgroundView::draw(QPainter& painter) const {
    if (!m_built)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // Horizontal lines are thin bands; the slanted ones cross only the backing (but for a pixel where they cross
    // a horizontal one), so they are drawn in the opaque colour they show over it.
    auto band = [&](const LineLayer& line, const QColor& colour, double width) {
        if (line.path && line.opacity > 0)
            painter.fillRect(QRectF(line.path->x1(), line.path->y1() - width / 2, line.path->dx(), width),
                             withAlpha(colour, colour.alphaF() * std::min(line.opacity, 1.0)));
    };
    for (const LineLayer& line : m_horizontal)
        band(line, gridColor(), 1);
    for (const LineLayer& line : m_vertical) {
        if (!line.path || line.opacity <= 0)
            continue;
        painter.setPen(QPen(over(withAlpha(gridColor(), std::min(line.opacity, 1.0)), backingColor()), 1,
                            Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(*line.path);
    }
    band(*m_scanLine, scanColor(), 2);
    if (m_scanGlow)
        paintAxialLayer(painter, *m_scanGlow, gradientStops({withAlpha(scanColor(), 0.3), Qt::transparent}));
    // Painted last, so it lies over the grid and the scan line.
    paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
