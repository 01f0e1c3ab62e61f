#include "platform/RoundedBox.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace orvanta::platform;

namespace {

// A tall translucent box is laid down evenly: no row of its fill or of its side outlines is painted twice or left
// out, whatever the pixel ratio or the painter's scale, and nothing lands below it.
TEST(RoundedBox, TallTranslucentBoxIsEven) {
    struct Case {
        double ratio;
        double scale;
    };
    const Case cases[] = {{1, 1}, {1.25, 1}, {1.5, 1}, {2, 1}, {1, 1.5}, {2, 0.75}};
    const QColor fill = QColor::fromRgbF(0, 0, 0, 0.35f);
    const QColor stroke = QColor::fromRgbF(0, 0.4f, 1, 0.2f);
    const QRectF box(0, 0, 100, 600);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << ", scale " << c.scale);
        const double k = c.ratio * c.scale;
        QImage image(int(std::ceil(box.width() * k)) + 4, int(std::ceil(box.height() * k)) + 4,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(c.ratio);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(c.scale, c.scale);
            paintRoundedBox(p, box, 8, fill, stroke, 1);
        }
        const int top = int(std::ceil(12 * k)), bottom = int(std::floor(588 * k));
        const int middle = int(50 * k);
        const QRgb inside = image.pixel(middle, top);
        const QRgb side = image.pixel(0, top);
        EXPECT_GT(qAlpha(inside), 0);
        EXPECT_NE(side, inside);
        for (int y = top; y <= bottom; ++y) {
            ASSERT_EQ(image.pixel(middle, y), inside) << "fill row " << y;
            ASSERT_EQ(image.pixel(0, y), side) << "outline row " << y;
        }
        EXPECT_EQ(qAlpha(image.pixel(middle, int(std::ceil(box.height() * k)) + 1)), 0);
    }
}

} // namespace
