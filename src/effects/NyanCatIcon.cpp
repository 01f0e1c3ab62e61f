/*
 * Draws a pixel-art icon from two lists of coloured cells, one for the figure and one for the
 * rainbow trail. The constructor copies the still cells and lays out the trail, and each tick then
 * changes only which cells are hidden and where the two foot cells sit. Painting puts the visible
 * cells into a 28 by 14 image and scales that to the 56 by 28 point view. The order of both lists
 * matters: later figure cells cover earlier ones, and the trail's animation derives a cell's
 * column from its index.
 */
#include "effects/NyanCatIcon.h"

#include "effects/EffectColors.h"
#include "platform/SystemColors.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace orvanta::effects {

namespace {

using platform::SystemColor;
using Pixel = NyanCatIconView::Pixel;

QColor system(SystemColor c) {
    return platform::systemColor(c);
}

const std::vector<Pixel>& staticPixels() {
    // Built on the first call and shared by every view after that, so the system colours in it are
    // the ones found at that moment.
    static const std::vector<Pixel> pixels = [] {
        const QColor gray = rgb(0.6, 0.6, 0.6), darkGray = rgb(0.4, 0.4, 0.4), pink = rgb(1, 0.8, 0.9),
                     darkPink = rgb(0.98, 0.44, 0.63), cheekPink = withAlpha(system(SystemColor::pink), 0.6);
        // Order is paint order: the sprinkles must follow the pink fill and the cheeks the grey
        // head, or they would be covered.
        std::vector<Pixel> p;
        auto row = [&](int from, int to, int y, const QColor& c) {
            for (int x = from; x <= to; ++x)
                p.push_back({x, y, c});
        };
        // The body's outline, the body, the head.
        row(12, 16, 5, darkPink);
        for (int y = 6; y <= 9; ++y) {
            p.push_back({11, y, darkPink});
            p.push_back({17, y, darkPink});
        }
        row(12, 16, 10, darkPink);
        for (int y = 6; y <= 9; ++y)
            row(12, 16, y, pink);
        for (int y = 6; y <= 9; ++y)
            row(18, 21, y, gray);
        p.insert(p.end(), {{18, 5, darkGray}, {19, 5, gray}, {20, 5, gray}, {21, 5, darkGray}});
        // The tail, the sprinkles, the eyes and the cheeks.
        p.insert(p.end(), {{10, 7, darkGray}, {10, 8, darkGray}, {11, 8, darkGray}});
        p.insert(p.end(), {{13, 7, system(SystemColor::red)},
                           {15, 7, system(SystemColor::green)},
                           {14, 8, system(SystemColor::yellow)},
                           {16, 8, system(SystemColor::cyan)},
                           {13, 9, system(SystemColor::blue)},
                           {15, 9, system(SystemColor::orange)}});
        p.insert(p.end(), {{19, 8, Qt::black}, {20, 8, Qt::black}});
        // The cheeks are translucent and blend with the grey head cells already painted at (18, 8)
        // and (21, 8).
        p.insert(p.end(), {{18, 8, cheekPink}, {21, 8, cheekPink}});
        return p;
    }();
    return pixels;
}

} // namespace

// The member gets its own copy of the still cells, so changes made by a tick do not reach the
// shared list.
NyanCatIconView::NyanCatIconView(const EffectEnvironment& environment, QObject* parent)
    : AnimatedIconView(QSizeF(56, 28), 1.0 / 15, environment, parent, Axis::down), m_pixelLayers(staticPixels()) {
    const QColor rainbow[] = {system(SystemColor::red),   system(SystemColor::orange), system(SystemColor::yellow),
                              system(SystemColor::green), system(SystemColor::blue),   system(SystemColor::purple)};
    // Stored column by column, six cells each, so cell k belongs to column k / 6, which tick()
    // relies on. All start hidden until the first tick.
    for (int c = 0; c <= 9; ++c)
        for (int j = 0; j <= 5; ++j)
            m_rainbowLayers.push_back({c, j + 5, rainbow[j], true});
}

void NyanCatIconView::tick(double t) {
    // Columns show in pairs, two on and two off, and the pattern moves one column to the left each
    // quarter second. At a = 0 columns 0 and 1 show and 2 and 3 are hidden; at a = 1 column 0
    // shows, 1 and 2 are hidden and 3 shows.
    const long a = long(t * 4);
    for (size_t k = 0; k < m_rainbowLayers.size(); ++k)
        m_rainbowLayers[k].hidden = ((a + long(k / 6)) & 2) != 0;
    showEyes(long(t * 2.5) % 4 != 0);
    updateFeet(int(long(t * 6) % 2));
}

void NyanCatIconView::showEyes(bool show) {
    for (Pixel& pixel : m_pixelLayers) {
        // Read back from the layer's frame.
        const QRectF f = pixel.frame();
        const int x = int(f.x() / 2), y = int((f.y() + 2) / 2);
        if ((x == 19 || x == 20) && y == 7)
            pixel.hidden = !show;
    }
}

void NyanCatIconView::updateFeet(int frame) {
    // No still cell lies in this range of row 10, so only the previous feet go and the list does
    // not grow from tick to tick.
    std::erase_if(m_pixelLayers, [](const Pixel& p) { return p.y == 10 && p.x >= 18 && p.x <= 21; });
    const QColor gray = rgb(0.6, 0.6, 0.6);
    // Frame 0 fills columns 18 and 19, frame 1 columns 20 and 21.
    const int x = frame == 0 ? 18 : 20;
    m_pixelLayers.push_back({x, 10, gray});
    m_pixelLayers.push_back({x + 1, 10, gray});
}

void NyanCatIconView::draw(QPainter& painter, double) const {
    // Pixel art: one image pixel per 2-point pixel, scaled up without smoothing, so that no seams show between
    // neighbours at fractional scales. Image row r covers y from 2r to 2r + 2 (the ears' row 5 near the top).
    QImage image(28, 14, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared before the cells go in.
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image itself is drawn.
        QPainter p(&image);
        auto put = [&p](const std::vector<Pixel>& pixels) {
            for (const Pixel& pixel : pixels)
                if (!pixel.hidden && pixel.y >= 1 && pixel.y <= 14 && pixel.x >= 0 && pixel.x < 28)
                    p.fillRect(QRect(pixel.x, pixel.y - 1, 1, 1), pixel.colour);
        };
        put(m_pixelLayers);
        put(m_rainbowLayers);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(0, 0, 56, 28), image);
    painter.restore();
}

} // namespace orvanta::effects
