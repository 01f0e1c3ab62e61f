/*
 * Paints translucent panels, icon buttons and soft shadows with a caller's QPainter. The panel and
 * button painters save and restore the painter's state around their own settings. A shadow starts
 * as an alpha-only mask of the rounded rectangle, blurred by repeated box passes and kept in a
 * small cache; each paint then tints a copy of the mask and draws it shifted by the offset.
 */
#include "terminal/ui/PanelSurface.h"

#include "platform/Symbols.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace orvanta::terminal::ui {

QColor ultraThinMaterialColor() {
    return QColor(38, 38, 42, 200);
}

void paintPanelSurface(QPainter& painter, const QRectF& rect, double cornerRadius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen outline(QColor::fromRgbF(1, 1, 1, 0.25f), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    QColor fill = ultraThinMaterialColor();
    // The material's own alpha is scaled, not replaced: 200/255 times 0.9 gives about 0.71.
    fill.setAlphaF(fill.alphaF() * 0.9f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    painter.restore();
}

namespace {

// One horizontal then one vertical running-sum pass over the alpha channel.
void boxBlur(QImage& image, int radius) {
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    // The window covers the pixel itself and radius neighbours on each side, so a radius of 3
    // averages 7 pixels.
    const int window = 2 * radius + 1;
    std::vector<int> line(size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? h : w;
        const int inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto alpha = [&](int i) -> uchar& {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                // Format_Alpha8 holds one byte per pixel, so x indexes the scan line directly.
                // Another format would need a different step.
                return image.scanLine(y)[x];
            };
            // The line is copied first because the loop below overwrites the pixels that later
            // sums still have to read in their old state.
            for (int i = 0; i < inner; ++i)
                line[size_t(i)] = alpha(i);
            int sum = 0;
            // Positions beyond the line count as 0 while the divisor stays the full window, so the
            // shape fades towards the image border.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[size_t(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                alpha(i) = uchar(sum / window);
                const int out = i - radius;
                const int in = i + radius + 1;
                sum -= (out >= 0) ? line[size_t(out)] : 0;
                sum += (in < inner) ? line[size_t(in)] : 0;
            }
        }
    };
    pass(true);
    pass(false);
}

QImage shadowMask(const QSize& size, double cornerRadius, double blurRadius) {
    // The margin gives the blur room to spread. For a blur radius of 10 it is 10, and three passes
    // of box radius 3 reach 9 pixels.
    const int margin = int(std::ceil(blurRadius));
    QImage mask(size + QSize(2 * margin, 2 * margin), QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner scope ends the painter before the blur touches the image's pixels directly.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(margin, margin, size.width(), size.height()), cornerRadius, cornerRadius);
    }
    // Three box passes come close to a Gaussian of the given radius.
    const int box = std::max(1, int(std::lround(blurRadius / 3)));
    for (int i = 0; i < 3; ++i)
        boxBlur(mask, box);
    return mask;
}

} // namespace

void paintSoftShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& color, double blurRadius,
                     const QPointF& offset) {
    static QCache<QString, QImage> cache(8);
    const QSize size = rect.size().toSize();
    if (size.isEmpty())
        return;
    // Colour and offset are left out of the key because they are applied after the lookup, so
    // shadows that differ only in those share a mask.
    const QString key =
        QStringLiteral("%1x%2/%3/%4").arg(size.width()).arg(size.height()).arg(cornerRadius).arg(blurRadius);
    QImage* mask = cache.object(key);
    if (!mask) {
        mask = new QImage(shadowMask(size, cornerRadius, blurRadius));
        // The cache owns the mask from here on and may evict it at a later insert, so the pointer
        // is used only within this call.
        cache.insert(key, mask);
    }
    // The mask's alpha tinted with the colour.
    QImage tinted(mask->size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, *mask);
        // SourceIn keeps the colour only where the mask has alpha and multiplies the two: a mask
        // alpha of one half under a half-transparent colour gives a quarter.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    // This has to be the same margin as in shadowMask(); otherwise the shadow would sit off its
    // rectangle.
    const int margin = int(std::ceil(blurRadius));
    painter.drawImage(rect.topLeft() + offset - QPointF(margin, margin), tinted);
}

void paintSquareIconButton(QPainter& painter, const QRectF& rect, const char* symbolName, double symbolSize) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.1f));
    painter.drawRoundedRect(rect, 4, 4);
    platform::drawSymbol(painter, symbolName, rect, QColor::fromRgbF(1, 1, 1, 0.8f), symbolSize);
    painter.restore();
}

} // namespace orvanta::terminal::ui
