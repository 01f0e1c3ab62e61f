#pragma once
// Watches the player on a connection of its own, in the daemon's "idle player" mode (and for changes of the play
// queue, which can take the current song away), on a thread of its own:
// on connecting and on every player change it reads the current song and the status and posts the player-info
// record (see playerInfoRecord) to the main thread; losing the daemon after that posts a "Stopped" record. It keeps
// the lane's presence cell and the player problem the music page shows. After an attempt that came to no answer
// (nobody there, a refused password, a refused command) it tries again after 1 s, doubling the wait up to 30 s;
// only an answer starts the waits from 1 s again. Destroying it never waits, and ends every wait of its thread,
// a connect included.
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace orvanta::music {

class MusicIPC;

class PlayerWatcher {
  public:
    using Post = std::function<void(const QVariantMap& record)>;

    static constexpr double firstRetryDelay = 1.0;
    static constexpr double longestRetryDelay = 30.0;

    // `post` runs on the main thread while `receiver` lives.
    PlayerWatcher(MusicIPC& ipc, const QObject* receiver, Post post);
    ~PlayerWatcher();
    PlayerWatcher(const PlayerWatcher&) = delete;
    PlayerWatcher& operator=(const PlayerWatcher&) = delete;

    // The wait before the attempt after `failures` failed ones in a row.
    static double retryDelay(int failures);
    // Attempts in a row that came to no answer.
    int consecutiveFailures() const;

    struct State;

  private:
    std::shared_ptr<State> m_state;
};

} // namespace orvanta::music
