/*
 * Paints a coarse grid of cells whose colours come from overlapping sine waves of time and
 * position. A rebuild sizes the grid for the current area, each tick recolours every cell, and
 * drawing turns the grid into a small image that is scaled up in one blit. Cells have no valid
 * colour between a rebuild and the next tick, and drawing shows them as black.
 */
#include "effects/PlasmaBackgroundView.h"

#include "effects/EffectColors.h"
#include "effects/LayerPainting.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace orvanta::effects {

PlasmaBackgroundView::PlasmaBackgroundView(const EffectEnvironment& environment, QObject* parent)
    : BackgroundView(environment, 0.05, Layout::rebuilds, Qt::black, parent) {}

void PlasmaBackgroundView::rebuildLayers() {
    // Cleared before the size check, so an area without room leaves an empty grid and draw() then
    // paints nothing.
    m_pixelLayers.clear();
    if (w() <= 0 || h() <= 0 || effectHeight() <= 0)
        return;
    // The extra cell covers the remainder: a width of 100 gives 8 + 1 = 9 columns, 108 points. An
    // exact multiple such as 96 also gets 9, the last one lying past the edge.
    const int columns = int(w() / resolution) + 1;
    const int rows = int(effectHeight() / resolution) + 1;
    m_pixelLayers.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) {
        m_pixelLayers[size_t(r)].resize(size_t(columns));
        for (int c = 0; c < columns; ++c)
            m_pixelLayers[size_t(r)][size_t(c)].frame =
                QRectF(resolution * c, blackHeight() + resolution * r, resolution, resolution);
    }
}

void PlasmaBackgroundView::tick(double t) {
    // Written as a negated comparison so that a height that is not a number also returns here.
    if (!(blackHeight() < h()))
        return;
    const double rows = double(m_pixelLayers.size());
    for (size_t r = 0; r < m_pixelLayers.size(); ++r) {
        const double y = double(r) / rows;
        const double columns = double(m_pixelLayers[r].size());
        for (size_t c = 0; c < m_pixelLayers[r].size(); ++c) {
            const double x = double(c) / columns;
            // Four sines sum to between −4 and 4, and the factor brings v into −π to π, a full
            // turn of phase for the colour waves below.
            const double v = (std::sin(0.3 * t + 10 * y) + std::sin(0.5 * t + 10 * x) +
                              std::sin(0.4 * t + 10 * (x + y)) + std::sin(0.6 * t + 10 * std::sqrt(x * x + y * y))) *
                             0.25 * M_PI;
            // The inner part runs from 0 to 1, so the last factor is the channel's peak: 0.7 for
            // red, 0.5 for green and 0.9 for blue.
            const double red = (std::sin(0.2 * t + v) * 0.5 + 0.5) * 0.7;
            const double green = (std::sin(0.3 * t + v + 1.0471975511965976) * 0.5 + 0.5) * 0.5;
            const double blue = (std::sin(0.4 * t + v + 2.0943951023931953) * 0.5 + 0.5) * 0.9;
            // Fades in from the band: with 10 rows, row 0 has alpha 0, row 2 has 0.36, and from
            // row 4 on it stays at 0.6.
            const double alpha = std::min(3 * y, 1.0) * 0.6;
            m_pixelLayers[r][c].colour = rgb(red, green, blue, alpha);
        }
    }
}

void PlasmaBackgroundView::draw(QPainter& painter) const {
    if (!m_pixelLayers.empty() && !m_pixelLayers.front().empty()) {
        // One pixel per cell, scaled up without smoothing: the cells' hard edges. The cells lie over the black
        // backing alone, so they are laid over it here and blitted opaque.
        const int rows = int(m_pixelLayers.size());
        // The first row's length stands for all of them, which holds because a rebuild gives each
        // row the same number of columns.
        const int columns = int(m_pixelLayers.front().size());
        QImage cells(columns, rows, QImage::Format_RGB32);
        for (int r = 0; r < rows; ++r) {
            auto* line = reinterpret_cast<QRgb*>(cells.scanLine(r));
            for (int c = 0; c < columns; ++c) {
                const QColor& colour = m_pixelLayers[size_t(r)][size_t(c)].colour;
                // Premultiplying is the same as blending over black; the alpha byte is then forced
                // to opaque. A blue of 0.9 at alpha 0.6 is stored as about 0.54.
                line[c] = colour.isValid() ? qPremultiply(colour.rgba()) | 0xff000000u : 0xff000000u;
            }
        }
        // Image row 0 lands at the lowest y: the row next to the band.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(0, blackHeight(), columns * resolution, rows * resolution), cells);
        painter.restore();
    }
    if (!m_pixelLayers.empty())
        paintTransitionLayer(painter, w(), h());
}

} // namespace orvanta::effects
