// A playlist's name is the player's: it goes back to it as it came, but what its card and the song list's header
// draw of it is cleaned as a title is, so that no name can turn its own text around.
#include "MisbehavingMpd.h"
#include "MusicTestRig.h"
#include "music/LazyGrid.h"
#include "music/MusicLibraryView.h"
#include "music/MusicModel.h"

#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace orvanta::music {
namespace {

using test::MisbehavingMpd;
using test::MusicTestRig;

// The card is drawn off screen at a fixed size and without artwork, so two images made here can
// differ only by what is drawn of the name.
QImage cardImage(const QString& name) {
    PlaylistCardView card(Playlist{name, {}});
    card.resize(100, 120);
    return card.grab().toImage();
}

// The header gets no name of its own: it is handed over through the model's current playlist,
// which therefore has to be set before the header is built and drawn. The model keeps that
// playlist afterwards, so each call replaces the one before.
QImage headerImage(notch::NotchModel& model, MusicModel& musicModel, const QString& name) {
    model.setCurrentPlaylist(Playlist{name, {}});
    SongListHeaderView header(&model, &musicModel);
    header.resize(header.sizeHint());
    return header.grab().toImage();
}

TEST(PlaylistName, TheCardAndTheHeaderDrawItCleanedOfControlsAndDirectionOverrides) {
    struct Case {
        const char* what;
        QString name;
        QString drawnAs;
    };
    const Case cases[] = {
        {"an override that would turn the rest around", QStringLiteral(u"Road\u202Egnirts"),
         QStringLiteral("Roadgnirts")},
        {"overrides closed and left open, embeddings", QStringLiteral(u"\u202DAB\u202C-\u202ECD\u202C\u202AE\u202BF"),
         QStringLiteral("AB-CDEF")},
        {"a tab, a bell, an escape and a line break", QStringLiteral(u"Tab\tBell\u0007\u001B[1m\nEnd"),
         QStringLiteral("Tab Bell[1mEnd")},
    };
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    // An empty list still counts as a value, unlike songs not set at all, and it is the same for
    // each header drawn below.
    model.setSongs(QList<Song>{});
    MusicModel musicModel(&model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cardImage(c.name), cardImage(c.drawnAs));
        EXPECT_EQ(headerImage(model, musicModel, c.name), headerImage(model, musicModel, c.drawnAs));
    }
    // The fault itself: the name read as the override makes it look.
    EXPECT_NE(cardImage(cases[0].name), cardImage(QStringLiteral("Roadstring")));
    // Unequal images here also prove that the name reaches the drawing: blank pictures would
    // satisfy the equalities above.
    EXPECT_NE(headerImage(model, musicModel, cases[0].name), headerImage(model, musicModel, QStringLiteral("Roadstring")));
}

TEST(PlaylistName, TheNameGoesBackToThePlayerAsItCame) {
    const QString name = QStringLiteral(u"Road\u202Egnirts\u0007");
    // The server's callback fills these from its own thread. They are declared before the server
    // so that they outlive it, and the command is read below under the same lock.
    std::mutex mutex;
    QByteArray asked;
    MisbehavingMpd server([&](const QByteArray& command, MisbehavingMpd::Out& out) {
        if (MisbehavingMpd::firstWord(command) == "listplaylistinfo") {
            std::lock_guard lock(mutex);
            asked = command;
        }
        // A bare OK to listplaylistinfo means a playlist without songs, which is enough for the
        // load to finish.
        out.send("OK\n");
    });
    qputenv("MPD_HOST", "127.0.0.1");
    qputenv("MPD_PORT", QByteArray::number(server.port()));
    {
        MusicTestRig rig;
        notch::NotchModel& model = *rig.model;
        MusicModel musicModel(&model);
        // Set by hand, since the server answers a request for its playlists with none.
        model.setPlaylists(QList<Playlist>{{name, {}}});
        MusicLibraryView library(&model, &musicModel);
        library.resize(620, 380);
        library.show();
        QWidget* card = library.grid()->cell(0);
        ASSERT_TRUE(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        ASSERT_TRUE(model.currentPlaylist());
        EXPECT_EQ(model.currentPlaylist()->name, name);
        model.loadCurrentPlaylistSongs();
        // The command is stored before its reply is sent, so once the songs have come it can be
        // checked.
        ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.songs().has_value(); }));
    }
    std::lock_guard lock(mutex);
    // Compared as bytes, with the override as E2 80 AE and the bell as 07. Neither is a quote or a
    // backslash, so the quoted argument needs no escaping.
    EXPECT_EQ(asked, "listplaylistinfo \"" + name.toUtf8() + "\"");
    qputenv("MPD_PORT", QByteArray::number(test::MpdServer::closedPort()));
}

} // namespace
} // namespace orvanta::music
