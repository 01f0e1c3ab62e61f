// The music page against a scripted daemon with many stored playlists: covers are asked for the cards shown or
// about to be, each once, more as the grid scrolls, and a cover that came is written into the page's list in
// place; a playlist without one changes nothing.
#include "MisbehavingMpd.h"
#include "MusicTestRig.h"
#include "music/LazyGrid.h"
#include "music/MusicLibraryView.h"
#include "music/NotchMusicView.h"
#include "notch/NotchModel.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace orvanta::music {
namespace {

using test::MisbehavingMpd;
using test::MusicTestRig;

QString playlistName(int i) {
    return QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The quoted argument of a command line.
QString argument(const QByteArray& command) {
    const qsizetype open = command.indexOf('"');
    const qsizetype close = command.lastIndexOf('"');
    return open >= 0 && close > open ? QString::fromUtf8(command.mid(open + 1, close - open - 1)) : QString();
}

// `count` playlists of one song each; the songs of even-numbered playlists have a picture, the others none.
class ManyPlaylists {
  public:
    explicit ManyPlaylists(int count)
        : m_server([this, count](const QByteArray& command, MisbehavingMpd::Out& out) { answer(count, command, out); }) {
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        test::MpdServer::picture({64, 64}, Qt::darkCyan).save(&buffer, "PNG");
        qputenv("MPD_HOST", "127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(m_server.port()));
    }
    // Nothing listens where it was any more.
    ~ManyPlaylists() { qputenv("MPD_PORT", QByteArray::number(test::MpdServer::closedPort())); }
    // How many times each playlist's songs were asked for (a cover load asks once).
    QMap<QString, int> asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

  private:
    void answer(int count, const QByteArray& command, MisbehavingMpd::Out& out) {
        const QByteArray word = MisbehavingMpd::firstWord(command);
        if (word == "listplaylists") {
            QByteArray listing;
            for (int i = 0; i < count; ++i)
                listing += "playlist: " + playlistName(i).toUtf8() + "\nLast-Modified: 2024-01-01T00:00:00Z\n";
            out.send(listing + "OK\n");
        } else if (word == "listplaylistinfo") {
            const QString name = argument(command);
            {
                std::lock_guard lock(m_mutex);
                ++m_asked[name];
            }
            out.send("file: " + name.toUtf8() + ".flac\nLast-Modified: 2024-01-01T00:00:00Z\nOK\n");
        } else if (word == "readpicture" && argument(command).mid(1, 4).toInt() % 2 == 0) {
            out.send("size: " + QByteArray::number(m_png.size()) + "\ntype: image/png\nbinary: " +
                     QByteArray::number(m_png.size()) + "\n" + m_png + "\nOK\n");
        } else if (word == "status") {
            out.send("state: stop\nOK\n");
        } else if (word == "idle") {
            while (out.pause(1)) {
            }
        } else {
            out.send("OK\n");
        }
    }

    QByteArray m_png;
    mutable std::mutex m_mutex;
    QMap<QString, int> m_asked;
    MisbehavingMpd m_server; // last: its threads use the rest
};

TEST(PlaylistCovers, OnlyTheCardsShownOrAboutToBeAskForTheirCoversWhichAreWrittenInPlace) {
    constexpr int count = 3000;
    ManyPlaylists server(count);
    MusicTestRig rig;
    notch::NotchModel& model = *rig.model;
    model.expand(notch::NotchPage::music, true, 60.0, false);
    NotchMusicView page(&model);
    page.resize(page.sizeHint());
    page.show();
    ASSERT_TRUE(MusicTestRig::waitFor([&] { return model.playlists() && page.library(); }));
    ASSERT_EQ(model.playlists()->size(), count);
    const QSignalSpy listChanges(&model, &notch::NotchModel::playlistsChanged);
    const QSignalSpy coverChanges(&model, &notch::NotchModel::playlistArtworkChanged);
    const Playlist* const list = model.playlists()->constData();
    LazyGrid* grid = page.library()->grid();

    // The names of the cards live now.
    const auto live = [&] {
        QStringList names;
        for (const auto& [index, cell] : grid->cells())
            names << playlistName(index);
        return names;
    };
    // Every live card asked once, and nothing under way.
    const auto settled = [&] {
        const QMap<QString, int> asked = server.asked();
        const QStringList shown = live();
        return page.coverLoadsInFlight() == 0 && !shown.isEmpty() &&
               std::all_of(shown.cbegin(), shown.cend(), [&](const QString& name) { return asked.contains(name); });
    };
    // Each live card has its cover exactly when its song has a picture.
    const auto coversMatch = [&] {
        for (const auto& [index, cell] : grid->cells()) {
            const Playlist& playlist = model.playlists()->at(index);
            EXPECT_EQ(playlist.artwork.isNull(), index % 2 == 1) << playlist.name.toStdString();
            EXPECT_EQ(qobject_cast<PlaylistCardView*>(cell.data())->playlist().artwork.isNull(), index % 2 == 1);
        }
    };

    ASSERT_TRUE(MusicTestRig::waitFor(settled));
    QTest::qWait(300);
    const QStringList first = live();
    ASSERT_LT(first.size(), 100);
    QMap<QString, int> expected;
    for (const QString& name : first)
        expected[name] = 1;
    EXPECT_EQ(server.asked(), expected) << "asked for cards that were not shown, or twice";
    coversMatch();

    // Scrolled to the end, the cards that come ask for theirs; nothing in between does.
    grid->scrollToItem(count - 1, false);
    ASSERT_TRUE(MusicTestRig::waitFor(settled));
    QTest::qWait(300);
    for (const QString& name : live())
        expected[name] = 1;
    EXPECT_EQ(server.asked(), expected);
    coversMatch();

    // Written into the list where it stands, one card told at a time: the list was neither rebuilt nor copied.
    EXPECT_EQ(listChanges.count(), 0);
    const QStringList asked = expected.keys();
    EXPECT_EQ(coverChanges.count(), std::count_if(asked.cbegin(), asked.cend(), [](const QString& name) {
                  return name.mid(1).toInt() % 2 == 0;
              }));
    EXPECT_EQ(model.playlists()->constData(), list);
}

} // namespace
} // namespace orvanta::music
