#pragma once
// Watches the player on a connection of its own, in the daemon's "idle player" mode (and for changes of the play
// queue, which can take the current song away), on a thread of its own:
// on connecting and on every player change it reads the current song and the status and posts the player-info
// record (see playerInfoRecord) to the main thread; losing the daemon posts a "Stopped" record. It keeps the
// lane's "player running" flag, and reconnects after 1 s, doubling the wait up to 30 s. Destroying it never waits.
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

    struct State;

  private:
    std::shared_ptr<State> m_state;
};

} // namespace orvanta::music
