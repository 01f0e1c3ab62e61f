/*
 * Checks that a background id resolves to the right style and that painting the style puts its
 * colours at the right heights. notchBackgroundStyle turns an id into a kind, a drawn id, a colour
 * list and an extent; draw paints that style into an image, at samples one pixel of it and near
 * compares colours with a small tolerance. The last two tests look at the band ratio by itself and
 * at the clipping to a real notch outline.
 */
#include "notch/NotchBackground.h"
#include "notch/NotchShape.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace orvanta::notch;

namespace {

// The style drawn into a 100 × 100 rectangle (no ears: a plain box) and read back down its centre line.
QImage draw(const QString& id, double ratio) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the semi-transparent style must be painted over
    // nothing for its alpha to be readable.
    image.fill(Qt::transparent);
    QPainter p(&image);
    QPainterPath box;
    box.addRect(0, 0, 100, 100);
    paintNotchBackground(p, box, QRectF(0, 0, 100, 100), notchBackgroundStyle(id), ratio);
    return image;
}

QColor at(const QImage& image, double y) {
    // y is a fraction of the height, so 0.3 reads row 30; the cap keeps y = 1 on the last row, 99.
    return image.pixelColor(50, std::min(99, int(y * 100)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    // Alpha has to be compared too: the last colour of "transparent" is black at alpha 204 and
    // differs from opaque black in nothing else.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor grey(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white));
}

} // namespace

TEST(NotchBackground, EachIdDrawsItsStyleAndAnyOtherIdDrawsBlack) {
    const QColor black(Qt::black);
    struct Case {
        const char* id;
        NotchBackgroundKind kind;
        const char* drawnId;
        QList<QColor> colours;
        double extent;
    };
    const QList<QColor> gradient{black, black, grey(0.12), grey(0.06)};
    const Case cases[] = {
        {"transparent", NotchBackgroundKind::gradient, "transparent", {black, black, QColor(0, 0, 0, 204)}, 0.1},
        {"black", NotchBackgroundKind::black, "black", {}, 0},
        {"charcoal", NotchBackgroundKind::gradient, "charcoal", {black, black, grey(0.08)}, 0.4},
        {"darkGray", NotchBackgroundKind::gradient, "darkGray", {black, black, grey(0.12)}, 0.4},
        {"gradient", NotchBackgroundKind::gradient, "gradient", gradient, 0.5},
        {"glass", NotchBackgroundKind::gradient, "glass", gradient, 0.5}, // no glass here: the gradient
        {"plasma", NotchBackgroundKind::animated, "plasma", {}, 0},
        {"nebula", NotchBackgroundKind::animated, "nebula", {}, 0},
        {"cyberGrid", NotchBackgroundKind::animated, "cyberGrid", {}, 0},
        {"pulseWave", NotchBackgroundKind::animated, "pulseWave", {}, 0},
        {"rainbow", NotchBackgroundKind::animated, "rainbow", {}, 0},
        {"lavaLamp", NotchBackgroundKind::animated, "lavaLamp", {}, 0},
        {"digitalRain", NotchBackgroundKind::animated, "digitalRain", {}, 0},
        {"interstellar", NotchBackgroundKind::animated, "interstellar", {}, 0},
        {"Black", NotchBackgroundKind::black, "black", {}, 0},
        {"", NotchBackgroundKind::black, "black", {}, 0},
        {"Transparent", NotchBackgroundKind::black, "black", {}, 0},
    };
    for (const Case& c : cases) {
        // Ids are matched with their case: "Black" and "Transparent" both come back with the id
        // "black", so the second does not get the gradient of "transparent".
        const NotchBackgroundStyle style = notchBackgroundStyle(QString::fromUtf8(c.id));
        EXPECT_EQ(style.kind, c.kind) << c.id;
        EXPECT_EQ(style.id, QString::fromUtf8(c.drawnId)) << c.id;
        EXPECT_EQ(style.extent, c.extent) << c.id;
        // Stops here on a different length, since the loop below indexes the style's list by the
        // expected one.
        ASSERT_EQ(style.colours.size(), c.colours.size()) << c.id;
        for (qsizetype i = 0; i < c.colours.size(); ++i)
            EXPECT_TRUE(near(style.colours.at(i), c.colours.at(i), 1)) << c.id << " colour " << i;
        // Black and the animated styles (their animation aside) paint opaque black everywhere.
        if (c.kind != NotchBackgroundKind::gradient) {
            const QImage image = draw(QString::fromUtf8(c.id), 1);
            for (double y : {0.0, 0.5, 0.99})
                EXPECT_EQ(at(image, y), QColor(Qt::black)) << c.id << " at " << y;
        }
    }
}

// The colours sit at equal steps from 0 to ratio + extent, and the last one continues below that.
// "gradient" at ratio 0.1 ends at 0.1 + 0.5 = 0.6, so its four colours fall at 0, 0.2, 0.4 and
// 0.6; "darkGray" ends at 0.5 and is still black at its middle stop, 0.25.
TEST(NotchBackground, GradientsReachTheirLastColourAtTheBandPlusTheirExtent) {
    struct Case {
        const char* id;
        double ratio;
        double y;
        QColor expected;
    };
    // At ratio 1 "transparent" ends at 1.1, below the image. Row 0.99 lies 0.44 into the 0.55
    // between its last two stops, so alpha has dropped by 0.8 of 51 and the table expects 255 - 40
    // = 215.
    const Case cases[] = {
        // Collapsed (ratio 1): "transparent" stays black down to 0.55 and is still nearly black at the bottom.
        {"transparent", 1, 0.5, Qt::black},
        {"transparent", 1, 0.99, QColor(0, 0, 0, 255 - int(0.2 * 255 * 0.44 / 0.55))},
        // Expanded to 570 pt (ratio 0.1): black to 0.1, black at 0.8 from 0.2 on.
        {"transparent", 0.1, 0.05, Qt::black},
        {"transparent", 0.1, 0.3, QColor(0, 0, 0, 204)},
        {"transparent", 0.1, 0.9, QColor(0, 0, 0, 204)},
        {"gradient", 0.1, 0.1, Qt::black},
        {"gradient", 0.1, 0.4, grey(0.12)},
        {"gradient", 0.1, 0.6, grey(0.06)},
        {"gradient", 0.1, 0.9, grey(0.06)},
        {"glass", 0.1, 0.4, grey(0.12)},
        {"darkGray", 0.1, 0.25, Qt::black},
        {"darkGray", 0.1, 0.5, grey(0.12)},
        {"charcoal", 0.1, 0.5, grey(0.08)},
    };
    for (const Case& c : cases) {
        const QColor got = at(draw(QString::fromUtf8(c.id), c.ratio), c.y);
        EXPECT_TRUE(near(got, c.expected, 3))
            << c.id << " ratio " << c.ratio << " at " << c.y << ": " << got.name(QColor::HexArgb).toStdString()
            << " instead of " << c.expected.name(QColor::HexArgb).toStdString();
    }
}

// The ratio is 57 divided by the height, held to at most 0.95: 57 / 570 = 0.1, while 57 / 59 is
// about 0.97 and gives 0.95. With false as the first argument the height plays no part.
TEST(NotchBackground, BandRatio) {
    EXPECT_EQ(physicalNotchRatio(false, 39), 1);
    EXPECT_EQ(physicalNotchRatio(false, 690), 1);
    EXPECT_DOUBLE_EQ(physicalNotchRatio(true, 570), 0.1);
    EXPECT_DOUBLE_EQ(physicalNotchRatio(true, 59), 0.95);
    EXPECT_DOUBLE_EQ(physicalNotchRatio(true, 57 / 0.95), 0.95);
    EXPECT_DOUBLE_EQ(physicalNotchRatio(true, 114), 0.5);
}

TEST(NotchBackground, TheFillFollowsTheOutline) {
    // Outside the outline (beside the rounded bottom corner) nothing is drawn.
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const QRectF rect(20, 0, 160, 50);
    const QPainterPath outline = notchShapePath(rect);
    paintNotchBackground(p, outline, outline.boundingRect(), notchBackgroundStyle(QStringLiteral("black")), 1);
    p.end();
    // This pixel lies inside rect, which spans x 20 to 180 and y 0 to 50, so it is the rounding of
    // the corner that leaves it empty.
    EXPECT_EQ(image.pixelColor(21, 49).alpha(), 0);
    EXPECT_EQ(image.pixelColor(100, 25), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(15, 0).alpha(), 255) << "the ear at the top edge";
    EXPECT_EQ(image.pixelColor(100, 55).alpha(), 0);
}
