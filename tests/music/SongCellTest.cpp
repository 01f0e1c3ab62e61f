// A song cell keeps its drawing between frames: what it shows must still follow the current song and the hover.
#include "MusicTestRig.h"
#include "music/SongButtonView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <gtest/gtest.h>

namespace orvanta::music {
namespace {

using test::MusicTestRig;

TEST(SongCell, ItsDrawingFollowsTheCurrentSongAndTheHover) {
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    SongButtonView cell(Song{QStringLiteral("Alpha"), QStringLiteral("Artist"), {}, QStringLiteral("a.wav")},
                        Playlist{QStringLiteral("Mix"), {}}, &model);
    cell.resize(200, SongButtonView::itemHeight());
    const QImage idle = cell.grab().toImage();

    model.setNowPlayingName(QStringLiteral("Alpha"));
    const QImage current = cell.grab().toImage();
    EXPECT_NE(current, idle) << "the current song is highlighted";
    model.setNowPlayingName(QStringLiteral("Beta"));
    EXPECT_EQ(cell.grab().toImage(), idle);

    const QPointF inside = cell.rect().center();
    QEnterEvent enter(inside, inside, cell.mapToGlobal(inside));
    QApplication::sendEvent(&cell, &enter);
    EXPECT_NE(cell.grab().toImage(), idle) << "hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&cell, &leave);
    EXPECT_EQ(cell.grab().toImage(), idle);
}

} // namespace
} // namespace orvanta::music
