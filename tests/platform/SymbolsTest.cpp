/*
 * Renders symbols off screen and judges them by the ink they leave rather than against stored
 * pictures. drawInto paints one symbol in orange on a transparent 64 by 64 image and hands it to
 * inkOf, which reduces it to a pixel count, a bounding box and its most opaque colour. The tests
 * compare those measurements with each other or with the requested box and colour, and pixmaps and
 * icons go through inkOf too. Lookups and code points are checked directly against the symbol
 * table.
 */
#include "platform/Symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace orvanta::platform;

namespace {

struct Ink {
    int pixels = 0;
    QRect bounds;
    QColor strongest;
};

Ink inkOf(const QImage& image) {
    Ink ink;
    int strongestAlpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++ink.pixels;
            // Uniting with a null rectangle yields the other one, so the first inked pixel sets
            // the bounds, and a blank image leaves them null.
            ink.bounds |= QRect(x, y, 1, 1);
            // The most opaque pixel is the one least blurred by antialiasing, so its colour can be
            // compared exactly. On a tie the first in row order stays.
            if (c.alpha() > strongestAlpha) {
                strongestAlpha = c.alpha();
                ink.strongest = c;
            }
        }
    return ink;
}

Ink drawInto(QAnyStringView name, qreal pointSize, const QRectF& rect, QFont::Weight weight = QFont::Normal,
             bool* drawn = nullptr) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const bool result = drawSymbol(painter, name, rect, QColor(255, 128, 0), pointSize, weight);
    painter.end();
    if (drawn)
        *drawn = result;
    return inkOf(image);
}

} // namespace

TEST(Symbols, TheIconFontIsFound) {
    EXPECT_FALSE(symbolFontFamily().isEmpty());
}

TEST(Symbols, EveryNameDrawsItsGlyphInsideItsBox) {
    const QRectF box(12, 12, 40, 40); // the box of a 40 / 1.2 point symbol
    for (const SymbolGlyph& glyph : symbolTable()) {
        // Addresses are compared, so the lookup must return the table's own entry. A name listed
        // twice would fail for at least one of its entries.
        EXPECT_EQ(findSymbol(glyph.name), &glyph) << glyph.name;
        bool drawn = false;
        const Ink ink = drawInto(glyph.name, 40 / symbolScale, box, QFont::Normal, &drawn);
        EXPECT_TRUE(drawn) << glyph.name;
        EXPECT_GT(ink.pixels, 40) << glyph.name << " (" << glyph.materialName << ") draws (almost) nothing";
        // One pixel of slack for antialiased edges: the box covers pixels 12 to 51, so ink may
        // reach from 11 to 52.
        EXPECT_TRUE(box.toAlignedRect().adjusted(-1, -1, 1, 1).contains(ink.bounds)) << glyph.name;
        EXPECT_EQ(ink.strongest.rgb(), QColor(255, 128, 0).rgb()) << glyph.name;
    }
}

TEST(Symbols, CodePointsMatchTheFontsOwnNames) {
    // The font package lists its glyph names with their code points.
    QFile list(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    if (!list.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no code point list installed";
    const QString text = QString::fromUtf8(list.readAll());
    QHash<QString, uint> codePoints;
    // Captures a quoted name and its bare hexadecimal value: "abc": e001 would give abc and
    // 0xe001.
    static const QRegularExpression entry(QStringLiteral("\"([a-z0-9_]+)\":\\s*([0-9a-f]+)"));
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        codePoints.insert(m.captured(1), m.captured(2).toUInt(nullptr, 16));
    }
    // Stops here if the pattern no longer fits the list, instead of reporting each symbol as
    // missing.
    ASSERT_GT(codePoints.size(), 1000);
    for (const SymbolGlyph& glyph : symbolTable()) {
        ASSERT_TRUE(codePoints.contains(QLatin1StringView(glyph.materialName))) << glyph.materialName;
        EXPECT_EQ(codePoints.value(QLatin1StringView(glyph.materialName)), glyph.codePoint) << glyph.name;
    }
}

TEST(Symbols, UnknownNamesDrawNothing) {
    // Lookup is exact: case, a trailing space and a doubled suffix each make a name unknown.
    for (const char* name : {"", "no.such.symbol", "Xmark", "xmark ", "xmark.fill.fill"}) {
        // Starts as true so that only a false reported by drawSymbol can satisfy the check below.
        bool drawn = true;
        EXPECT_EQ(drawInto(name, 20, QRectF(0, 0, 64, 64), QFont::Normal, &drawn).pixels, 0) << name;
        EXPECT_FALSE(drawn);
        EXPECT_EQ(findSymbol(name), nullptr);
        EXPECT_TRUE(symbolSize(name, 20).isEmpty());
        EXPECT_TRUE(symbolPixmap(name, 20, Qt::white).isNull());
        EXPECT_TRUE(symbolIcon(name, Qt::white).isNull());
    }
}

TEST(Symbols, WeightThickensAndRotationTurns) {
    const QRectF box(4, 4, 56, 56);
    const int regular = drawInto(u"xmark", 30, box).pixels;
    const int semibold = drawInto(u"xmark", 30, box, QFont::DemiBold).pixels;
    const int bold = drawInto(u"xmark", 30, box, QFont::Bold).pixels;
    EXPECT_GT(semibold, regular);
    EXPECT_GT(bold, semibold);
    // Weights below Normal do not thin the glyph.
    EXPECT_EQ(drawInto(u"xmark", 30, box, QFont::Light).pixels, regular);

    // Top-and-bottom halves against side-by-side halves: the same glyph turned a quarter.
    const QRect stacked = drawInto(u"square.split.1x2", 30, box).bounds;
    const QRect sideBySide = drawInto(u"square.split.2x1", 30, box).bounds;
    EXPECT_NEAR(stacked.width(), sideBySide.height(), 1);
    EXPECT_NEAR(stacked.height(), sideBySide.width(), 1);
    // Without this, a glyph with square bounds would pass the two checks above even if it were
    // never turned.
    EXPECT_NE(stacked.width(), stacked.height());
}

TEST(Symbols, PixmapsAndIcons) {
    EXPECT_EQ(symbolSize(u"gearshape.fill", 11), QSizeF(11 * symbolScale, 11 * symbolScale));
    const QPixmap pixmap = symbolPixmap(u"gearshape.fill", 11, Qt::white, QFont::Normal, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(27, 27)); // 13.2 points at twice the density, rounded up
    EXPECT_GT(inkOf(pixmap.toImage()).pixels, 50);

    const QIcon icon = symbolIcon(u"plus", QColor(255, 255, 255, 200));
    ASSERT_FALSE(icon.isNull());
    const Ink normal = inkOf(icon.pixmap(QSize(24, 24)).toImage());
    const Ink disabled = inkOf(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage());
    EXPECT_GT(normal.pixels, 20);
    EXPECT_EQ(normal.strongest.alpha(), 200);
    // Integer division gives 66, so a disabled icon's alpha may lie from 64 to 68, about a third
    // of the normal 200.
    EXPECT_NEAR(disabled.strongest.alpha(), 200 / 3, 2);
}
