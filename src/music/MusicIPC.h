#pragma once
// Every request to the music player goes through here: the breaker is asked on the calling (main) thread, the work
// runs on one of two serial lanes, and the caller gets exactly one completion on the main thread, either the
// work's result or, once the call's deadline has passed, its default. The main thread never waits.
//
// Commands and the player's status go on the player lane; artwork and library reads, which can be large, go on
// the library lane, each with a connection of its own, so a command never waits behind a picture. A call's
// deadline runs from the moment it is made, whether it still waits behind other calls or runs: when it passes,
// the call completes with its default and is abandoned, so a call still queued is never sent and a running one
// has its lane's connection dropped, and the calls behind it go on. A lane also ends each job by itself a little
// after the job's own time (see MusicIPCQueue), so no answer holds a lane for good.
//
// How a call reports to the breaker, where only a real answer of the daemon counts as a success (no connection,
// or one that broke on the way, is none):
//  - blocking: an answer in time is a success; a deadline that passes first is a time-out and the call is
//    abandoned at once;
//  - watchdog: as blocking, but the call is abandoned only `laneGrace` after its deadline, and an answer that
//    arrives meanwhile still counts as a success;
//  - nothing: the breaker is only asked, never told (commands, the play command).
// An answer past its bounds (too long, too many lines, a picture longer than asked for) fails the call at once
// with its default and counts as a time-out, as a daemon that answers like that is as good as a hung one.
// A call the breaker refuses by the time its lane gets to it gives its default without being sent.
#include "music/MusicIPCGuard.h"
#include "music/MusicIPCQueue.h"
#include "music/MusicTypes.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::music {

class MpdConnection;

struct MusicIPCOptions {
    MusicIPCQueue::EndpointSource endpoint;   // default: the environment's
    MusicIPCGuard::Clock clock;               // the breaker's clock; default: monotonic
    platform::Scheduler* scheduler = nullptr; // deadlines; default: the main event loop
    // How long a lane lets one job run; default: the job's own time (a call's plus laneGrace).
    std::optional<double> laneJobTimeout;
};

class MusicIPC : public QObject {
    Q_OBJECT
  public:
    enum class Reports { nothing, blocking, watchdog };
    enum class Lane { player, library };
    // What the player watcher has found of the daemon: nothing yet, answering, or not to be had.
    enum class Presence { unknown, running, absent };

    using Options = MusicIPCOptions;

    // How much longer than a call's deadline its lane waits for the daemon (and a watchdog call for its answer).
    static constexpr double laneGrace = 0.5;

    explicit MusicIPC(Options options = {}, QObject* parent = nullptr);
    ~MusicIPC() override;

    // The application's one, living until the application object goes.
    static MusicIPC& shared();

    MusicIPCGuard& guard() { return m_guard; }
    const MusicIPCGuard& guard() const { return m_guard; }
    MusicIPCQueue& queue(Lane lane = Lane::player) { return lane == Lane::player ? m_playerLane : m_libraryLane; }

    Presence playerPresence() const { return Presence(m_presence->load()); }
    bool isPlayerRunning() const { return playerPresence() == Presence::running; }
    void setPlayerRunning(bool running) { *m_presence = int(running ? Presence::running : Presence::absent); }
    // The cell itself, for the watcher's thread (it may outlive this object).
    std::shared_ptr<std::atomic<int>> presenceCell() const { return m_presence; }

    // What keeps the player from being used, as the watcher last found it (main thread).
    PlayerProblem playerProblem() const { return m_problem; }
    void setPlayerProblem(PlayerProblem problem);

    // Where the daemon is, read anew on every call.
    const MusicIPCQueue::EndpointSource& endpointSource() const { return m_endpoint; }

    // A request with a deadline of `timeout` seconds. `work` runs on the lane (with a null connection when the
    // daemon cannot be reached) and must give `fallback` on any failure. `done` runs once on the main thread while
    // `receiver` lives; refused by the breaker, it runs at once with `fallback`.
    template <typename T>
    void call(Lane lane, Reports reports, double timeout, T fallback, std::function<T(MpdConnection*)> work,
              const QObject* receiver, std::function<void(T)> done);

    // A command on the player lane nobody waits for, dropped while the breaker refuses. Its errors are ignored.
    void command(double timeout, std::function<void(MpdConnection*)> work);

  signals:
    void playerProblemChanged(orvanta::music::PlayerProblem problem);

  private:
    enum Phase { pending, finished, timedOut };
    void scheduleDeadline(double timeout, std::function<void()> onDeadline);
    // Gives up on a job of `lane` `delay` seconds from now (at once for 0).
    void abandon(Lane lane, MusicIPCQueue::JobId id, double delay);
    void postToMain(std::function<void()> work);
    double laneTime(double jobTime) const { return m_laneJobTimeout.value_or(jobTime); }
    static bool answered(const MpdConnection* connection);
    static bool overran(const MpdConnection* connection);

    MusicIPCQueue::EndpointSource m_endpoint;
    MusicIPCGuard m_guard; // before the lanes: their jobs ask it until they are joined
    MusicIPCQueue m_playerLane;
    MusicIPCQueue m_libraryLane;
    platform::Scheduler* m_scheduler;
    std::optional<double> m_laneJobTimeout;
    std::shared_ptr<std::atomic<int>> m_presence = std::make_shared<std::atomic<int>>(int(Presence::unknown));
    PlayerProblem m_problem = PlayerProblem::none;
};

template <typename T>
void MusicIPC::call(Lane lane, Reports reports, double timeout, T fallback, std::function<T(MpdConnection*)> work,
                    const QObject* receiver, std::function<void(T)> done) {
    QPointer<QObject> target(const_cast<QObject*>(receiver));
    auto finish = [target, done = std::move(done)](T value) {
        if (target)
            done(std::move(value));
    };
    if (!m_guard.shouldAllowCall()) {
        finish(std::move(fallback));
        return;
    }
    auto phase = std::make_shared<std::atomic<int>>(pending);
    MusicIPCQueue::Job job;
    job.timeout = laneTime(timeout + laneGrace);
    job.start = [this, phase, finish, fallback]() {
        // Its deadline passed while it waited: it completed then.
        if (phase->load() != pending)
            return false;
        if (!m_guard.shouldAllowCall()) {
            int expected = pending;
            if (phase->compare_exchange_strong(expected, finished))
                postToMain([finish, fallback] { finish(fallback); });
            return false;
        }
        return true;
    };
    job.run = [this, phase, reports, work = std::move(work), finish, fallback](MpdConnection* connection) {
        T value = work(connection);
        const bool answer = answered(connection);
        const bool pastBounds = overran(connection);
        int expected = pending;
        const bool inTime = phase->compare_exchange_strong(expected, pastBounds ? timedOut : finished);
        if (pastBounds) {
            if (inTime)
                postToMain([this, reports, finish, fallback] {
                    if (reports != Reports::nothing)
                        m_guard.recordTimeout();
                    finish(fallback);
                });
            return;
        }
        if (!inTime && !(reports == Reports::watchdog && answer))
            return;
        postToMain([this, reports, inTime, answer, finish, value = std::move(value)]() mutable {
            if (reports != Reports::nothing && answer)
                m_guard.recordSuccess();
            if (inTime)
                finish(std::move(value));
        });
    };
    const MusicIPCQueue::JobId id = queue(lane).submit(std::move(job));
    scheduleDeadline(timeout, [this, phase, reports, finish, fallback, lane, id] {
        int expected = pending;
        if (!phase->compare_exchange_strong(expected, timedOut))
            return;
        if (reports != Reports::nothing)
            m_guard.recordTimeout();
        finish(fallback);
        abandon(lane, id, reports == Reports::watchdog ? laneGrace : 0);
    });
}

} // namespace orvanta::music
