/*
 * Sets up the breaker, the two lanes and the deadline scheduler, and supplies the steps the `call`
 * template relies on. A request passes the breaker on its way to a lane and its result returns
 * through postToMain, while scheduleDeadline and abandon cut short what takes too long.
 */
#include "music/MusicIPC.h"

#include "music/MpdConnection.h"
#include "platform/Scheduler.h"

#include <QCoreApplication>

namespace orvanta::music {

MusicIPC::MusicIPC(Options options, QObject* parent)
    : QObject(parent),
      m_endpoint(options.endpoint ? std::move(options.endpoint)
                                  : MusicIPCQueue::EndpointSource([] { return platform::mpdEndpoint(); })),
      m_guard(std::move(options.clock)), m_playerLane(m_endpoint, "musicIPC"),
      m_libraryLane(m_endpoint, "musicLibrary"),
      m_scheduler(options.scheduler ? options.scheduler : &platform::Scheduler::main()),
      m_laneJobTimeout(options.laneJobTimeout) {
    // "Force-quitting" the player is dropping the connections: the next calls open new ones.
    m_guard.setForceQuit([this] {
        // Only sets off the lane's interrupt; the lane's own thread closes the connection and
        // opens another for its next job.
        m_playerLane.dropConnection();
        m_libraryLane.dropConnection();
    });
}

MusicIPC::~MusicIPC() = default;

namespace {
MusicIPC* sharedIPC = nullptr;
}

MusicIPC& MusicIPC::shared() {
    if (!sharedIPC) {
        sharedIPC = new MusicIPC;
        // Joined while the application object still exists, so no late result is posted into the void.
        qAddPostRoutine([] {
            delete sharedIPC;
            sharedIPC = nullptr;
        });
    }
    return *sharedIPC;
}

void MusicIPC::setPlayerProblem(PlayerProblem problem) {
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit playerProblemChanged(problem);
}

bool MusicIPC::answered(const MpdConnection* connection) {
    return connection && !connection->isBroken();
}

bool MusicIPC::overran(const MpdConnection* connection) {
    return connection && connection->overran();
}

// The breaker is asked again when the lane reaches the job, since it may open meanwhile. No
// deadline is scheduled, so a queued command can wait longer than `timeout`.
void MusicIPC::command(double timeout, std::function<void(MpdConnection*)> work) {
    if (!m_guard.shouldAllowCall())
        return;
    MusicIPCQueue::Job job;
    job.timeout = laneTime(timeout);
    job.start = [this] { return m_guard.shouldAllowCall(); };
    job.run = std::move(work);
    m_playerLane.submit(std::move(job));
}

void MusicIPC::scheduleDeadline(double timeout, std::function<void()> onDeadline) {
    m_scheduler->schedule(timeout, this, std::move(onDeadline));
}

// Job ids are never reused, so giving up on a job that has already ended matches nothing and does
// no harm.
void MusicIPC::abandon(Lane lane, MusicIPCQueue::JobId id, double delay) {
    if (delay <= 0) {
        queue(lane).abandon(id);
        return;
    }
    m_scheduler->schedule(delay, this, [this, lane, id] { queue(lane).abandon(id); });
}

// Queued even when called on this object's own thread; Qt discards the work if the object goes
// first.
void MusicIPC::postToMain(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

} // namespace orvanta::music
