#pragma once
// A scripted daemon with one stored playlist "P" of six songs (Apple, Banana, Cherry, Date, Elder, Fig) that keeps
// every play request it gets, as it was sent. Music rigs made while it lives talk to it.
#include "MisbehavingMpd.h"
#include "support/MpdServer.h"

#include <QByteArrayList>

#include <mutex>

namespace orvanta::test {

class SixSongMpd {
  public:
    SixSongMpd() : m_server([this](const QByteArray& command, MisbehavingMpd::Out& out) { answer(command, out); }) {
        qputenv("MPD_HOST", "127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(m_server.port()));
    }
    ~SixSongMpd() { qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort())); }
    QByteArrayList plays() const {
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
