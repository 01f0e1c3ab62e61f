/*
 * Paints a blurred silhouette of an outline under the caller's painter. paint() rebuilds a small
 * coloured image when its inputs differ from the kept ones: it fills a mask, softens it through
 * blurAlpha and boxPass, then tints it. Otherwise it only stretches the kept image into place, so
 * moving the shadow costs no new blur.
 */
#include "notch/NotchShadow.h"

#include <QPainter>

#include <cmath>
#include <vector>

namespace orvanta::notch {

namespace {

constexpr double downscale = 4;

// One box pass of radius r along rows (horizontal) or columns.
void boxPass(QImage& image, int r, bool horizontal) {
    if (r <= 0)
        return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const qsizetype stride = image.bytesPerLine();
    uchar* bits = image.bits();
    // The pass writes in place, so each row or column is copied first; the running sum still needs
    // original values already overwritten.
    std::vector<int> line(size_t(length), 0);
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& { return horizontal ? bits[l * stride + i] : bits[i * stride + l]; };
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = at(i);
        int sum = 0;
        // Pixels beyond the edge count as 0, so the mask fades out at the image border.
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Adding half the window rounds to nearest: with r = 1, the values 0, 255, 0 become
            // 85, 85, 85.
            at(i) = uchar((sum + window / 2) / window);
            const int out = i - r, in = i + r + 1;
            sum -= (out >= 0) ? line[size_t(out)] : 0;
            sum += (in < length) ? line[size_t(in)] : 0;
        }
    }
}

} // namespace

void blurAlpha(QImage& alpha, double sigma) {
    if (sigma <= 0 || alpha.isNull())
        return;
    // Three box passes of width ≈ √(4σ² + 1) approximate a Gaussian of σ.
    const int r = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // For σ = 2, r is round(1.56) = 2, a window of 5 pixels. The minimum of 1 matters because
    // boxPass does nothing at 0.
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(alpha, r, true);
        boxPass(alpha, r, false);
    }
}

QRectF NotchShadow::bounds(const QRectF& pathBounds, double radius, const QPointF& offset) {
    // This is 3σ plus one unit: a radius of 16 gives 25, enough for three passes of r = 2 at
    // quarter scale, which spread 3 × 2 × 4 = 24.
    const double margin = std::max(0.0, radius) * 1.5 + 1;
    return pathBounds.adjusted(-margin, -margin, margin, margin).translated(offset);
}

void NotchShadow::paint(QPainter& painter, const QPainterPath& path, const QColor& colour, double radius,
                        const QPointF& offset) {
    if (colour.alpha() == 0 || path.isEmpty())
        return;
    if (radius <= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(offset);
        painter.fillPath(path, colour);
        painter.restore();
        return;
    }
    // The offset is left out of the comparison because it is applied only when drawing.
    if (m_image.isNull() || radius != m_radius || colour != m_colour || path != m_path) {
        m_path = path;
        m_colour = colour;
        m_radius = radius;
        m_imageRect = bounds(path.boundingRect(), radius, QPointF());
        const QSize size(std::max(1, int(std::ceil(m_imageRect.width() / downscale))),
                         std::max(1, int(std::ceil(m_imageRect.height() / downscale))));
        QImage alpha(size, QImage::Format_Alpha8);
        alpha.fill(0);
        {
            QPainter p(&alpha);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(1 / downscale, 1 / downscale);
            p.translate(-m_imageRect.topLeft());
            p.fillPath(path, Qt::black);
        }
        blurAlpha(alpha, radius / 2 / downscale);
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        QPainter p(&m_image);
        p.drawImage(0, 0, alpha);
        // SourceIn keeps the blurred alpha and replaces the black with the shadow colour, scaled
        // by that colour's own alpha.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(m_image.rect(), colour);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(m_imageRect.translated(offset), m_image);
    painter.restore();
}

} // namespace orvanta::notch
