// The music page puts down kept pictures instead of drawing every frame: what they show must still follow what the
// views hold, and a bar stretched from a narrow picture must look like one drawn whole. Sorting by one key per song
// still ignores case and keeps the order of equal keys.
#include "MusicTestRig.h"
#include "music/AMBridge.h"
#include "music/MusicLibraryView.h"
#include "music/MusicModel.h"
#include "music/MusicPlayerSection.h"
#include "music/MusicViewStyle.h"
#include "music/SongButtonView.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MusicTestRig;

// Returns the largest gap in any one colour or alpha channel over all pixels, 0 for identical
// pictures. The loops run over the size of `a`, so `b` must be at least as large.
int keptDrawingDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// `size` is in points: 333 x 44 at a ratio of 2 gives 666 x 88 pixels. The ratio is set before
// painting so that callers can draw in points, and the fill is needed because a new QImage holds
// undefined pixels.
QImage keptDrawingCanvas(const QSize& size, double dpr) {
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// Draws each bar twice on equal canvases, once directly from shadow and material and once through
// `paintBarBackground`, then compares them pixel by pixel.
TEST(KeptDrawing, AStretchedBarLooksLikeOneDrawnWhole) {
    struct Case {
        int width;
        double dpr;
    };
    // The two ends of 22 points take 44 together, so 40 is too narrow to hold both, 51 leaves only
    // 7 points between them, and the others leave a long middle.
    const Case cases[] = {{40, 1}, {51, 1}, {333, 1}, {640, 1}, {40, 2}, {333, 2}, {641, 2}};
    const QColor shadow = withOpacity(Qt::black, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pt at " << c.dpr);
        const QRectF bar(0, 0, c.width, 44);
        QImage whole = keptDrawingCanvas(QSize(c.width, 44), c.dpr);
        {
            // The inner scope ends the painter before the image is read. The shadow goes down
            // first because the material lies over it.
            QPainter p(&whole);
            p.setClipRect(bar);
            paintSoftShadow(p, bar, 22, shadow, 6);
            paintMaterial(p, bar, 22);
        }
        QImage stretched = keptDrawingCanvas(QSize(c.width, 44), c.dpr);
        {
            QPainter p(&stretched);
            paintBarBackground(p, bar, 22, shadow, 6);
        }
        // A difference of 2 out of 255 per channel is let through, so rounding passes but a
        // visible seam does not.
        EXPECT_LE(keptDrawingDifference(whole, stretched), 2);
    }
}

// Each state is undone before the next is tried, so every comparison with `idle` tests one change
// alone.
TEST(KeptDrawing, SymbolButtonsShowTheirOwnLook) {
    SymbolButton plain(QStringLiteral("repeat"), 20);
    plain.resize(plain.sizeHint());
    const QImage idle = plain.grab().toImage();
    plain.setRing(true);
    const QImage ringed = plain.grab().toImage();
    EXPECT_NE(ringed, idle);
    plain.setRing(false);
    // Exact equality shows that the ringed picture does not linger once the ring is off.
    EXPECT_EQ(plain.grab().toImage(), idle);
    plain.setDown(true);
    EXPECT_NE(plain.grab().toImage(), idle) << "pressed";
    plain.setDown(false);

    // A button whose look changes after it was drawn shows the new look, like one made with it.
    plain.setSymbolColour(Qt::red);
    SymbolButton red(QStringLiteral("repeat"), 20);
    red.setSymbolColour(Qt::red);
    // Both buttons need the same size, since images of different sizes never compare equal.
    red.resize(red.sizeHint());
    EXPECT_NE(plain.grab().toImage(), idle);
    EXPECT_EQ(plain.grab().toImage(), red.grab().toImage());
    // The colour stays red here, so only the symbol can make the two differ.
    plain.setSymbol(QStringLiteral("repeat.1"));
    EXPECT_NE(plain.grab().toImage(), red.grab().toImage());
}

QList<Song> keptDrawingSongs(int count) {
    QList<Song> list;
    for (int i = 0; i < count; ++i)
        list.append(Song{QStringLiteral("Song %1").arg(i), {}, {}, {}});
    return list;
}

TEST(KeptDrawing, HeadersFollowTheirModel) {
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    MusicModel musicModel(&model);
    model.setCurrentPlaylist(Playlist{QStringLiteral("Mix"), {}});
    model.setSongs(keptDrawingSongs(3));
    // Resizes before every grab, because new content may change the size hint. The widget need not
    // be shown for this.
    const auto shot = [&](QWidget& view) {
        view.resize(view.sizeHint());
        return view.grab().toImage();
    };

    SongListHeaderView header(&model, &musicModel);
    const QImage three = shot(header);
    model.setSongs(keptDrawingSongs(12));
    const QImage twelve = shot(header);
    EXPECT_NE(twelve, three);
    // A header made now has no earlier picture to reuse, so it serves as the reference for the one
    // that lived through the change.
    SongListHeaderView fresh(&model, &musicModel);
    EXPECT_EQ(shot(fresh), twelve);
    model.setCurrentPlaylist(Playlist{QStringLiteral("Other"), {}});
    EXPECT_NE(shot(header), twelve);

    PlayerHeaderView player(&model);
    model.setNowPlayingName(QStringLiteral("First"));
    const QImage first = shot(player);
    model.setNowPlayingName(QStringLiteral("Second"));
    const QImage second = shot(player);
    EXPECT_NE(second, first);
    PlayerHeaderView freshPlayer(&model);
    EXPECT_EQ(shot(freshPlayer), second);
    QImage blue(160, 160, QImage::Format_ARGB32_Premultiplied);
    blue.fill(Qt::blue);
    model.setNowPlayingArtwork(blue);
    const QImage withArtwork = shot(player);
    const QPoint centre(int(PlayerHeaderView::artworkSide / 2), int(PlayerHeaderView::artworkSide / 2));
    // `pixelColor` counts device pixels while `centre` is in points, hence the factor. Solid blue
    // allows an exact match.
    EXPECT_EQ(withArtwork.pixelColor(centre * withArtwork.devicePixelRatio()), QColor(Qt::blue));
}

TEST(KeptDrawing, ArtworkFadesInOverThePlaceholderAndTakesTheCover) {
    MusicTestRig rig;
    LazyAlbumArtworkView view(Song{QStringLiteral("Alpha"), {}, {}, {}}, {40, 40}, rig.model->musicServices().artwork, 1);
    const QPoint centre(20, 20);
    const QImage placeholder = view.grab().toImage();
    QImage green(80, 80, QImage::Format_ARGB32_Premultiplied);
    green.fill(Qt::green);
    view.setArtwork(green);
    const QImage fading = view.grab().toImage();
    // No events are processed between `setArtwork` and this grab, so the fade cannot have
    // finished.
    EXPECT_NE(fading.pixelColor(centre), QColor(Qt::green)) << "still fading in";
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return view.grab().toImage().pixelColor(centre) == QColor(Qt::green); }, 2000));
    const QImage shown = view.grab().toImage();
    EXPECT_NE(shown, placeholder);
    view.setCovered(true);
    const QColor covered = view.grab().toImage().pixelColor(centre);
    // Uncovered, the green channel is 255, so a value under 200 needs something clearly drawn on
    // top.
    EXPECT_LT(covered.green(), 200) << "the material lies over it";
    view.setCovered(false);
    EXPECT_EQ(view.grab().toImage(), shown);
}

TEST(KeptDrawing, SortingIgnoresCaseAndKeepsEqualKeysInOrder) {
    struct Case {
        SortBy sortBy;
        QStringList expected;
    };
    // The three spellings of "alpha" tell equal names apart in the result. Artists and albums also
    // mix case and leave some empty, which sort first.
    const QList<Song> list{
        {QStringLiteral("beta"), QStringLiteral("Zed"), QStringLiteral("Mile")},
        {QStringLiteral("Alpha"), {}, QStringLiteral("eve")},
        {QStringLiteral("ALPHA"), QStringLiteral("zed"), {}},
        {QStringLiteral("Delta"), QStringLiteral("Abba"), QStringLiteral("Eve")},
        {QStringLiteral("alpha"), {}, QStringLiteral("Alpha")},
        {QStringLiteral("Charlie"), QStringLiteral("abba"), QStringLiteral("cat")},
    };
    // By artist, for example, the two empty ones lead in list order, then "Abba" before "abba" and
    // "Zed" before "zed", as they stand in the list.
    const Case cases[] = {
        {SortBy::playlist, {"beta", "Alpha", "ALPHA", "Delta", "alpha", "Charlie"}},
        {SortBy::name, {"Alpha", "ALPHA", "alpha", "beta", "Charlie", "Delta"}},
        {SortBy::artist, {"Alpha", "alpha", "Delta", "Charlie", "beta", "ALPHA"}},
        {SortBy::album, {"ALPHA", "alpha", "Charlie", "Alpha", "Delta", "beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sortBy));
        // Sorting works in place, so each case starts from a fresh copy in the original order.
        QList<Song> sorted = list;
        AMBridge::sortSongs(sorted, c.sortBy);
        QStringList names;
        for (const Song& song : sorted)
            names.append(song.name);
        EXPECT_EQ(names, c.expected);
    }
}

} // namespace
} // namespace orvanta::music
