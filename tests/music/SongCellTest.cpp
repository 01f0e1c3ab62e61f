// A song cell keeps its drawing between frames: what it shows must still follow the current song and the hover.
// A song the player cannot find is dimmed and cannot be played.
#include "MusicTestRig.h"
#include "music/SongButtonView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MusicTestRig;

TEST(SongCell, ItsDrawingFollowsTheCurrentSongAndTheHover) {
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    // The title "Alpha" is what the now-playing names set below are meant to match or miss.
    SongButtonView cell(Song{QStringLiteral("Alpha"), QStringLiteral("Artist"), {}, QStringLiteral("a.wav")},
                        Playlist{QStringLiteral("Mix"), {}}, &model);
    cell.resize(200, SongButtonView::itemHeight());
    const QImage idle = cell.grab().toImage();

    model.setNowPlayingName(QStringLiteral("Alpha"));
    const QImage current = cell.grab().toImage();
    EXPECT_NE(current, idle) << "the current song is highlighted";
    // No longer this cell's song, so the image must equal the idle one pixel for pixel; a kept
    // drawing that was not renewed would still show the highlight.
    model.setNowPlayingName(QStringLiteral("Beta"));
    EXPECT_EQ(cell.grab().toImage(), idle);

    const QPointF inside = cell.rect().center();
    // The cell is not shown, so no real pointer can enter it. The event is made by hand, and
    // sendEvent returns only after it has been handled, so the next grab already sees the hover.
    QEnterEvent enter(inside, inside, cell.mapToGlobal(inside));
    QApplication::sendEvent(&cell, &enter);
    EXPECT_NE(cell.grab().toImage(), idle) << "hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&cell, &leave);
    EXPECT_EQ(cell.grab().toImage(), idle);
}

TEST(SongCell, ASongThePlayerCannotFindIsDimmedAndTakesNoClick) {
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    const Playlist mix{QStringLiteral("Mix"), {}};
    SongButtonView available(Song{QStringLiteral("gone.wav"), {}, {}, QStringLiteral("gone.wav")}, mix, &model);
    // Same song as above but for the last field, here false and there left at its default, so a
    // difference between the two cells comes from that field alone.
    SongButtonView missing(Song{QStringLiteral("gone.wav"), {}, {}, QStringLiteral("gone.wav"), false}, mix, &model);
    for (SongButtonView* cell : {&available, &missing}) {
        cell->resize(200, SongButtonView::itemHeight());
        cell->show();
    }
    EXPECT_NE(missing.grab().toImage(), available.grab().toImage()) << "dimmed";
    EXPECT_NE(missing.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(missing.artworkView()->isLoading()) << "no picture is asked for";
    // Both cells share one model, so the missing song is clicked first: a play started by the
    // other cell would blur the check that nothing is starting.
    QTest::mouseClick(&missing, Qt::LeftButton, {}, missing.rect().center());
    EXPECT_FALSE(model.isStartingToPlay());
    EXPECT_FALSE(missing.isInProgress());
    // The counterpart: an identical click on the available song does start something, which shows
    // that the click itself works and that the missing song turned it down.
    QTest::mouseClick(&available, Qt::LeftButton, {}, available.rect().center());
    EXPECT_TRUE(available.isInProgress());
}

} // namespace
} // namespace orvanta::music
