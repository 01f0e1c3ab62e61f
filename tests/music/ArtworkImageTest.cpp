// Artwork pictures: the now-playing reduction, the cell reduction and the four-tile playlist cover.
#include "music/ArtworkImage.h"

#include <QImage>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The colour at a point given in points.
QColor at(const QImage& image, double x, double y) {
    const double dpr = image.devicePixelRatio();
    return image.pixelColor(int(x * dpr), int(y * dpr));
}

TEST(ArtworkImage, MosaicOfOneToFourPictures) {
    const QList<QImage> pictures{solid({50, 50}, Qt::red), solid({80, 40}, Qt::green), solid({10, 10}, Qt::blue),
                                 solid({30, 30}, Qt::yellow), solid({30, 30}, Qt::magenta)};
    const QSizeF size(64, 64);
    EXPECT_TRUE(mosaic({}, size, 2).isNull());

    // One picture fills the whole cover.
    const QImage one = mosaic(pictures.mid(0, 1), size, 2);
    EXPECT_EQ(pointSize(one), size);
    EXPECT_EQ(at(one, 5, 5), QColor(Qt::red));
    EXPECT_EQ(at(one, 60, 60), QColor(Qt::red));

    struct Case {
        int count;
        QList<QColor> quadrants; // top left, top right, bottom left, bottom right; invalid = transparent
    };
    const Case cases[] = {
        {2, {Qt::red, Qt::green, QColor(), QColor()}},
        {3, {Qt::red, Qt::green, Qt::blue, QColor()}},
        {4, {Qt::red, Qt::green, Qt::blue, Qt::yellow}},
        {5, {Qt::red, Qt::green, Qt::blue, Qt::yellow}}, // only the first four
    };
    const QPointF centres[] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const QImage cover = mosaic(pictures.mid(0, c.count), size, 2);
        ASSERT_EQ(cover.size(), QSize(128, 128));
        for (int q = 0; q < 4; ++q) {
            const QColor colour = at(cover, centres[q].x(), centres[q].y());
            if (c.quadrants[q].isValid())
                EXPECT_EQ(colour, c.quadrants[q]) << q;
            else
                EXPECT_EQ(colour.alpha(), 0) << q;
        }
    }
}

TEST(ArtworkImage, NowPlayingArtworkKeepsSmallPicturesAndStretchesLargeOnesTo160Points) {
    const QImage exact = solid({160, 160}, Qt::red);
    EXPECT_EQ(nowPlayingArtwork(exact, 2).cacheKey(), exact.cacheKey());

    const QImage large = nowPlayingArtwork(solid({600, 600}, Qt::red), 2);
    EXPECT_EQ(large.size(), QSize(320, 320));
    EXPECT_EQ(pointSize(large), QSizeF(160, 160));

    // Not square: stretched to the square, both halves of a two-colour picture keep their sides.
    QImage wide = solid({300, 150}, Qt::red);
    for (int y = 0; y < 150; ++y)
        for (int x = 150; x < 300; ++x)
            wide.setPixelColor(x, y, Qt::blue);
    const QImage stretched = nowPlayingArtwork(wide, 1);
    EXPECT_EQ(stretched.size(), QSize(160, 160));
    EXPECT_EQ(at(stretched, 20, 150), QColor(Qt::red));
    EXPECT_EQ(at(stretched, 140, 10), QColor(Qt::blue));
    EXPECT_TRUE(nowPlayingArtwork({}, 2).isNull());
}

TEST(ArtworkImage, CellDownscaleIsPixelExactAndFailsForAnEmptySize) {
    const std::optional<QImage> cell = downscaled(solid({600, 600}, Qt::red), {40, 40}, 2);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->size(), QSize(80, 80));
    EXPECT_EQ(pointSize(*cell), QSizeF(40, 40));
    EXPECT_FALSE(downscaled(solid({10, 10}, Qt::red), {0, 40}, 2));
    EXPECT_FALSE(downscaled(solid({10, 10}, Qt::red), {40, -1}, 2));
    // Already the size: the same picture.
    const QImage same = solid({64, 64}, Qt::red);
    EXPECT_EQ(resized(same, {64, 64}, 1).cacheKey(), same.cacheKey());
}

} // namespace
} // namespace orvanta::music
