#pragma once
// Every request to the music player goes through here: the breaker is asked on the calling (main) thread, the work
// runs on the serial lane, and the caller gets exactly one completion on the main thread, either the work's result
// or, once the call's deadline (counted from submission) has passed, its default. The main thread never waits.
//
// How a call reports to the breaker:
//  - blocking: a result in time is a success; a deadline that passes first is a time-out and the late result is
//    dropped;
//  - watchdog: as blocking, but a result that arrives after the deadline still counts as a success;
//  - nothing: the breaker is only asked, never told (commands, the play command).
#include "music/MusicIPCGuard.h"
#include "music/MusicIPCQueue.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace orvanta::platform {
class Scheduler;
}

namespace orvanta::music {

class MpdConnection;

struct MusicIPCOptions {
    MusicIPCQueue::EndpointSource endpoint;   // default: the environment's
    MusicIPCGuard::Clock clock;               // the breaker's clock; default: monotonic
    platform::Scheduler* scheduler = nullptr; // deadlines; default: the main event loop
};

class MusicIPC : public QObject {
    Q_OBJECT
  public:
    enum class Reports { nothing, blocking, watchdog };

    using Options = MusicIPCOptions;

    explicit MusicIPC(Options options = {}, QObject* parent = nullptr);
    ~MusicIPC() override;

    // The application's one, living until the application object goes.
    static MusicIPC& shared();

    MusicIPCGuard& guard() { return m_guard; }
    const MusicIPCGuard& guard() const { return m_guard; }
    MusicIPCQueue& queue() { return m_queue; }

    // Whether the player daemon is reachable, as the player watcher last found it.
    bool isPlayerRunning() const { return m_playerRunning->load(); }
    void setPlayerRunning(bool running) { *m_playerRunning = running; }
    // The flag itself, for the watcher's thread (it may outlive this object).
    std::shared_ptr<std::atomic<bool>> playerRunningFlag() const { return m_playerRunning; }
    // Where the daemon is, read anew on every call.
    const MusicIPCQueue::EndpointSource& endpointSource() const { return m_endpoint; }

    // A request with a deadline of `timeout` seconds. `work` runs on the lane (with a null connection when the
    // daemon cannot be reached) and must give `fallback` on any failure. `done` runs once on the main thread while
    // `receiver` lives; refused by the breaker, it runs at once with `fallback`.
    template <typename T>
    void call(Reports reports, double timeout, T fallback, std::function<T(MpdConnection*)> work,
              const QObject* receiver, std::function<void(T)> done);

    // A command nobody waits for, dropped while the breaker refuses. Its errors are ignored.
    void command(double timeout, std::function<void(MpdConnection*)> work);

  private:
    enum Phase { pending, finished, timedOut };
    void scheduleDeadline(double timeout, std::function<void()> onDeadline);
    void postToMain(std::function<void()> work);

    MusicIPCQueue::EndpointSource m_endpoint;
    MusicIPCGuard m_guard;
    MusicIPCQueue m_queue;
    platform::Scheduler* m_scheduler;
    std::shared_ptr<std::atomic<bool>> m_playerRunning = std::make_shared<std::atomic<bool>>(false);
};

template <typename T>
void MusicIPC::call(Reports reports, double timeout, T fallback, std::function<T(MpdConnection*)> work,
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
    job.timeout = timeout;
    job.isStale = [phase] { return phase->load() == timedOut; };
    job.run = [this, phase, reports, work = std::move(work), finish](MpdConnection* connection) {
        T value = work(connection);
        int expected = pending;
        const bool inTime = phase->compare_exchange_strong(expected, finished);
        if (!inTime && reports != Reports::watchdog)
            return;
        postToMain([this, reports, inTime, finish, value = std::move(value)]() mutable {
            if (reports != Reports::nothing)
                m_guard.recordSuccess();
            if (inTime)
                finish(std::move(value));
        });
    };
    m_queue.submit(std::move(job));
    scheduleDeadline(timeout, [this, phase, reports, finish, fallback = std::move(fallback)]() mutable {
        int expected = pending;
        if (!phase->compare_exchange_strong(expected, timedOut))
            return;
        if (reports != Reports::nothing)
            m_guard.recordTimeout();
        finish(std::move(fallback));
    });
}

} // namespace orvanta::music
