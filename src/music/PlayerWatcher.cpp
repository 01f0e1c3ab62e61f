#include "music/PlayerWatcher.h"

#include "music/MpdConnection.h"
#include "music/MpdInterrupt.h"
#include "music/MpdReads.h"
#include "music/MusicIPC.h"

#include <mpd/client.h>

#include <QCoreApplication>
#include <QPointer>

#include <cmath>
#include <mutex>
#include <thread>

#include <poll.h>
#include <pthread.h>

namespace orvanta::music {

namespace {

constexpr double readTimeout = 3.0;

// Threads of watchers that were told to stop: they end by themselves; the last ones are joined before the
// application object goes.
struct RetiredThreads {
    std::mutex mutex;
    std::vector<std::thread> threads;

    void add(std::thread thread) {
        std::lock_guard lock(mutex);
        threads.push_back(std::move(thread));
    }
    void joinAll() {
        std::vector<std::thread> all;
        {
            std::lock_guard lock(mutex);
            all.swap(threads);
        }
        for (std::thread& thread : all)
            thread.join();
    }
};

RetiredThreads& retiredThreads() {
    static auto* retired = [] {
        auto* r = new RetiredThreads;
        qAddPostRoutine([] { retiredThreads().joinAll(); });
        return r;
    }();
    return *retired;
}

} // namespace

struct PlayerWatcher::State {
    std::shared_ptr<std::atomic<int>> presence; // the lane's presence cell
    QPointer<MusicIPC> ipc;
    QPointer<QObject> receiver;
    Post post;
    std::function<platform::MpdEndpoint()> endpoint;
    MpdInterrupt interrupt; // the stop
    std::atomic<int> failures{0};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::thread thread;

    // Runs `work` on the main thread unless the watcher has been stopped by then.
    void toMain(std::function<void()> work) {
        QCoreApplication* app = QCoreApplication::instance();
        if (interrupt.isInterrupted() || !app)
            return;
        QMetaObject::invokeMethod(
            app,
            [alive = alive, work = std::move(work)] {
                if (alive->load())
                    work();
            },
            Qt::QueuedConnection);
    }
    void postRecord(const QVariantMap& record) {
        toMain([receiver = receiver, post = post, record] {
            if (receiver)
                post(record);
        });
    }
    void found(MusicIPC::Presence presence, PlayerProblem problem) {
        // A stopped watcher leaves the cell to its successor.
        if (interrupt.isInterrupted())
            return;
        *this->presence = int(presence);
        toMain([ipc = ipc, problem] {
            if (ipc)
                ipc->setPlayerProblem(problem);
        });
    }

    void run();
    // Reads the song and the status and posts them; false when that came to no answer.
    bool report(MpdConnection& connection);
    // Reports until the connection fails or a stop; false when not even the first report was answered.
    bool watch(MpdConnection& connection);
};

bool PlayerWatcher::State::report(MpdConnection& connection) {
    // Both reads together, however the daemon dribbles them out.
    connection.setDeadline(MpdConnection::deadlineIn(readTimeout));
    const std::optional<PlayerStatus> status = readStatus(connection);
    if (!status)
        return false;
    const std::optional<CurrentSong> song = readCurrentSong(connection);
    if (connection.isBroken())
        return false;
    postRecord(playerInfoRecord(*status, song));
    return true;
}

bool PlayerWatcher::State::watch(MpdConnection& connection) {
    if (!report(connection))
        return false;
    failures = 0;
    found(MusicIPC::Presence::running, PlayerProblem::none);
    while (!interrupt.isInterrupted()) {
        // The queue too: clearing it while stopped takes the current song away without a player event.
        if (!mpd_send_idle_mask(connection.get(), mpd_idle(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE))) {
            connection.check();
            break;
        }
        if (interrupt.wait(connection.fd(), POLLIN, -1) != MpdInterrupt::Wait::ready)
            break;
        // However long the wait for an event, its answer is read like any other.
        connection.setDeadline(MpdConnection::deadlineIn(readTimeout));
        if (!MpdReply(connection, MpdConnection::recordReply).finish())
            break;
        if (!report(connection))
            break;
    }
    return true;
}

void PlayerWatcher::State::run() {
    pthread_setname_np(pthread_self(), "musicWatcher");
    MpdConnection::ignoreBrokenPipesOnThisThread();
    while (!interrupt.isInterrupted()) {
        MpdConnection::OpenFailure failure;
        std::unique_ptr<MpdConnection> connection = MpdConnection::open(endpoint(), readTimeout, &interrupt, &failure);
        PlayerProblem problem = failure.problem;
        bool reported = false;
        if (connection) {
            reported = watch(*connection);
            problem = connection->wantsPassword() ? PlayerProblem::needsPassword : PlayerProblem::unreachable;
            connection.reset();
        }
        if (interrupt.isInterrupted())
            break;
        found(MusicIPC::Presence::absent, problem);
        if (reported) {
            QVariantMap stopped;
            stopped.insert(QStringLiteral("Player State"), QStringLiteral("Stopped"));
            postRecord(stopped);
        }
        // Only an answer started the count again: a daemon that refuses every time is asked ever more rarely.
        const int failed = failures;
        ++failures;
        interrupt.wait(-1, 0, retryDelay(failed));
    }
}

double PlayerWatcher::retryDelay(int failures) {
    return std::min(longestRetryDelay, firstRetryDelay * std::pow(2.0, std::max(0, failures)));
}

PlayerWatcher::PlayerWatcher(MusicIPC& ipc, const QObject* receiver, Post post) : m_state(std::make_shared<State>()) {
    m_state->presence = ipc.presenceCell();
    m_state->ipc = &ipc;
    m_state->receiver = const_cast<QObject*>(receiver);
    m_state->post = std::move(post);
    m_state->endpoint = ipc.endpointSource();
    retiredThreads(); // registers the exit join while the application object exists
    m_state->thread = std::thread([state = m_state] { state->run(); });
}

PlayerWatcher::~PlayerWatcher() {
    m_state->alive->store(false);
    // Ends the thread's waits at once, a connect and a read from a hung daemon included.
    m_state->interrupt.interrupt();
    *m_state->presence = int(MusicIPC::Presence::unknown);
    retiredThreads().add(std::move(m_state->thread));
}

int PlayerWatcher::consecutiveFailures() const {
    return m_state->failures.load();
}

} // namespace orvanta::music
