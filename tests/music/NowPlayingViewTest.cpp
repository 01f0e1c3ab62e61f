// The now-playing strip beside the collapsed notch: what each idle style shows, playing or paused, with and
// without artwork, and when the title shows.
#include "music/NowPlayingView.h"

#include "MusicTestRig.h"
#include "music/EnhancedMusicOscillatorView.h"
#include "music/MusicText.h"
#include "notch/MarqueeText.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using settings::IdleNotchMusicStyle;

// Plain blue, so that the artwork cannot be mistaken for the red note that stands in when there is
// none.
QImage blueArtwork() {
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    return image;
}

// Looks for a single pixel in `area` that passes `test`. The area is in points and the image in
// pixels, so the edges are multiplied by the ratio: at 2, a left edge of 10 starts at pixel 20.
// The right and bottom edges are left out, and the area has to lie within the image.
bool hasColourNear(const QImage& image, const QRectF& area, const std::function<bool(QColor)>& test) {
    const double dpr = image.devicePixelRatio();
    for (int y = int(area.top() * dpr); y < int(area.bottom() * dpr); ++y)
        for (int x = int(area.left() * dpr); x < int(area.right() * dpr); ++x)
            if (test(image.pixelColor(x, y)))
                return true;
    return false;
}

TEST(NowPlayingView, TitleRule) {
    struct Case {
        bool integration, playing;
        QString name;
        bool showName, highlighted, line, command, shown;
    };
    const QString song = QStringLiteral("Song");
    // The first four rows turn on one reason at a time, and each is enough alone; the fifth has
    // none and shows nothing. The last three have every reason but lack one requirement each:
    // playing, a name, the integration.
    const Case cases[] = {
        {true, true, song, true, false, false, false, true},  {true, true, song, false, true, false, false, true},
        {true, true, song, false, false, true, false, true},  {true, true, song, false, false, false, true, true},
        {true, true, song, false, false, false, false, false}, {true, false, song, true, true, true, true, false},
        {true, true, QString(), true, true, true, true, false}, {false, true, song, true, true, true, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NowPlayingView::titleRule(c.integration, c.playing, c.name, c.showName, c.highlighted, c.line,
                                            c.command),
                  c.shown);
}

TEST(NowPlayingView, EveryStylePlayingAndPausedWithAndWithoutArtwork) {
    test::MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    model.setNowPlayingName(QStringLiteral("Song"));
    // `gap`: without a title the content keeps to the trailing edge: the strip's 8 points of padding, then the
    // trailing gap of its last part (2 after a tile, 8 after the oscillator alone).
    struct Case {
        IdleNotchMusicStyle style;
        bool playing;
        bool tile, oscillator, stacked;
        double gap;
    };
    // A pause takes the oscillator away in every style. The artwork styles keep their tile, while
    // the style with the oscillator alone has nothing left, so its gap of 0 is never compared.
    const Case cases[] = {
        {IdleNotchMusicStyle::oscillatorAndArtwork, true, true, true, true, 2},
        {IdleNotchMusicStyle::oscillatorAndArtwork, false, true, false, false, 2},
        {IdleNotchMusicStyle::oscillatorAndArtworkSeparated, true, true, true, false, 2},
        {IdleNotchMusicStyle::oscillatorAndArtworkSeparated, false, true, false, false, 2},
        {IdleNotchMusicStyle::onlyOscillator, true, false, true, false, 8},
        {IdleNotchMusicStyle::onlyOscillator, false, false, false, false, 0},
        {IdleNotchMusicStyle::onlyArtwork, true, true, false, false, 2},
        {IdleNotchMusicStyle::onlyArtwork, false, true, false, false, 2},
    };
    for (const bool artwork : {true, false}) {
        model.setNowPlayingArtwork(artwork ? blueArtwork() : QImage());
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(c.style) << " playing " << c.playing << " artwork " << artwork);
            model.appSettings()->setIdleNotchMusicStyle(c.style);
            model.setNowPlaying(c.playing);
            // A new view for each row, so that nothing of the previous style or state can carry
            // over.
            NowPlayingView view(&model);
            view.resize(int(model.sideWidth()), 39);
            view.show();
            const NowPlayingView::Layout layout = view.currentLayout();
            EXPECT_EQ(layout.tile.has_value(), c.tile);
            EXPECT_EQ(layout.oscillator.has_value(), c.oscillator);
            EXPECT_EQ(view.oscillator() != nullptr, c.oscillator);
            EXPECT_EQ(layout.stacked, c.stacked);
            // The artwork is darkened exactly when the oscillator lies on top of it, so one column
            // of the table serves for both.
            EXPECT_EQ(layout.dimmed, c.stacked);
            // The song has a name, but nothing has asked for the title, so even the playing rows
            // go without it.
            EXPECT_FALSE(layout.title);
            double right = 0;
            for (const std::optional<QRectF>& part : {layout.tile, layout.oscillator}) {
                if (part) {
                    EXPECT_TRUE(QRectF(view.rect()).contains(*part)) << part->x() << " " << part->width();
                    // Takes the edge of whichever part reaches furthest right. In a strip 140
                    // points wide that is 130 with a tile, after 8 and 2, and 124 with the
                    // oscillator alone, after 8 and 8.
                    right = std::max(right, part->right());
                }
            }
            if (c.tile || c.oscillator) {
                EXPECT_DOUBLE_EQ(right, view.width() - 8 - c.gap);
            }
            if (c.stacked) {
                EXPECT_EQ(layout.tile->center(), layout.oscillator->center());
            }
            if (c.style == IdleNotchMusicStyle::oscillatorAndArtworkSeparated && c.playing) {
                // Side by side, the oscillator comes first and the tile 8 points after it, which
                // leaves the tile at the trailing edge.
                EXPECT_DOUBLE_EQ(layout.tile->left() - layout.oscillator->right(), 8);
            }
            if (!c.tile)
                continue;
            const QImage shot = view.grab().toImage();
            if (artwork) {
                // Blue, darkened under the oscillator.
                EXPECT_TRUE(hasColourNear(shot, *layout.tile, [&](QColor px) {
                    // Pure blue has a value of 255, so the plain tile only needs to exceed 200.
                    // Under the oscillator it has to lie between 80 and 160: the upper limit
                    // proves the darkening, the lower one that the artwork still shows through.
                    // Little red rules out white and other light pixels.
                    return px.blue() > (c.stacked ? 80 : 200) && px.blue() < (c.stacked ? 160 : 256) && px.red() < 60;
                }));
            } else {
                // The red note on its faint tile.
                EXPECT_TRUE(hasColourNear(shot, *layout.tile, [](QColor px) { return px.red() > 150 && px.green() < 120; }));
            }
        }
    }
}

TEST(NowPlayingView, TitleShowsWhilePlayingWhenAskedForAndTheIntegrationSwitchEmptiesTheStrip) {
    test::MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    model.setNowPlayingName(QStringLiteral("A Song With A Title"));
    model.setNowPlaying(true);
    NowPlayingView view(&model);
    view.resize(140, 39);
    view.show();
    EXPECT_FALSE(view.currentLayout().title);
    // The layout is asked for again right after each change, with no wait in between: it has to
    // follow the settings and the model at once.
    model.appSettings()->setShowNowPlayingName(true);
    ASSERT_TRUE(view.currentLayout().title);
    EXPECT_TRUE(view.titleView()->isVisibleTo(&view));
    EXPECT_EQ(view.titleView()->text(), isolatedRun(model.nowPlayingName())) << "a run of its own";
    // The title ends before the tile begins, so a long name cannot run into the artwork.
    EXPECT_LE(view.currentLayout().title->right(), view.currentLayout().tile->left());
    // Each condition is taken away alone and put back before the next, so the title can be missing
    // for one reason only: first the empty name, then the pause.
    model.setNowPlayingName(QString());
    EXPECT_FALSE(view.currentLayout().title);
    model.setNowPlayingName(QStringLiteral("Back"));
    model.setNowPlaying(false);
    EXPECT_FALSE(view.currentLayout().title);
    model.setNowPlaying(true);
    // The song is named and playing again, so only the switch can account for the empty strip. The
    // tile goes as well, though a pause alone would have kept it.
    model.appSettings()->setEnableAppleMusicIntegration(false);
    const NowPlayingView::Layout off = view.currentLayout();
    EXPECT_FALSE(off.title || off.tile || off.oscillator);
    EXPECT_FALSE(view.oscillator());
}

} // namespace
} // namespace orvanta::music
