#pragma once
// The music page on a scripted daemon with one stored playlist "P" of six songs (Apple, Banana, Cherry, Date, Elder,
// Fig) that keeps every play request it gets, as it was sent. Music rigs made while the daemon lives talk to it.
#include "MisbehavingMpd.h"
#include "MusicTestRig.h"
#include "music/MusicLibraryView.h"
#include "music/MusicPlayer.h"
#include "music/NotchMusicView.h"
#include "support/MpdServer.h"

#include <QByteArrayList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

namespace orvanta::test {

class SixSongPage {
  public:
    SixSongPage() : m_server([this](const QByteArray& command, MisbehavingMpd::Out& out) { answer(command, out); }) {
        qputenv("MPD_HOST", "127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(m_server.port()));
    }
    ~SixSongPage() { qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort())); }
    // The music page of `model`, with the keyboard, `playlist` open and its six songs shown; null when it does not
    // come.
    static std::unique_ptr<music::NotchMusicView> showPage(notch::NotchModel& model,
                                                           const QString& playlist = QStringLiteral("P")) {
        model.expand(notch::NotchPage::music, true, 600.0, false);
        auto page = std::make_unique<music::NotchMusicView>(&model);
        page->resize(page->sizeHint());
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        const auto listed = [&]() -> std::optional<music::Playlist> {
            if (page->library() && model.playlists())
                for (const music::Playlist& p : *model.playlists())
                    if (p.name == playlist)
                        return p;
            return std::nullopt;
        };
        if (!MusicTestRig::waitFor([&] { return listed().has_value(); }))
            return nullptr;
        model.setCurrentPlaylist(listed());
        model.restartSongLoadTask();
        if (!MusicTestRig::waitFor([&] { return page->library()->shownSongs().size() == 6; }))
            return nullptr;
        return page;
    }
    // The play requests `model` has asked for until now, once they have all come: calls on the player's lane go in
    // turn, so when one asked after them is answered, they have been sent.
    QByteArrayList plays(const notch::NotchModel& model) const {
        QObject receiver;
        bool answered = false;
        model.musicPlayer().getCurrentPlayerPosition(&receiver, [&](double) { answered = true; });
        EXPECT_TRUE(MusicTestRig::waitFor([&] { return answered; }));
        std::lock_guard lock(m_mutex);
        return m_plays;
    }
    void forgetPlays() {
        std::lock_guard lock(m_mutex);
        m_plays.clear();
    }

  private:
    void answer(const QByteArray& command, MisbehavingMpd::Out& out) {
        const QByteArray word = MisbehavingMpd::firstWord(command);
        if (word == "listplaylists") {
            out.send("playlist: P\nLast-Modified: 2024-01-01T00:00:00Z\nOK\n");
        } else if (word == "listplaylistinfo") {
            QByteArray listing;
            for (const char* title : {"Apple", "Banana", "Cherry", "Date", "Elder", "Fig"})
                listing +=
                    QByteArray("file: ") + title + ".flac\nLast-Modified: 2024-01-01T00:00:00Z\nTitle: " + title + "\n";
            out.send(listing + "OK\n");
        } else if (word == "status") {
            out.send("state: stop\nOK\n");
        } else if (word == "idle") {
            while (out.pause(1)) {
            }
        } else if (word == "command_list_begin" || word == "clear" || word == "load" || word == "play") {
            // A play request comes as one list of commands, answered once at its end.
            if (word == "play") {
                std::lock_guard lock(m_mutex);
                m_plays.append(command);
            }
        } else {
            out.send("OK\n");
        }
    }

    mutable std::mutex m_mutex;
    QByteArrayList m_plays;
    MisbehavingMpd m_server; // last: its threads use the rest
};

} // namespace orvanta::test
