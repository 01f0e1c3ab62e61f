#include "music/PlayerWatcher.h"

#include "music/MpdConnection.h"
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
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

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
    std::shared_ptr<std::atomic<bool>> running; // the lane's "player running" flag
    QPointer<QObject> receiver;
    Post post;
    std::function<platform::MpdEndpoint()> endpoint;
    int wakeFd = -1;
    std::atomic<bool> stopped{false};
    std::mutex fdMutex;
    int socketFd = -1;
    std::thread thread;

    ~State() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }
    // Waits up to `seconds` for the daemon's socket (when >= 0) or a stop; true when the socket is readable.
    bool waitForSocket(int fd, double seconds) const {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const int timeout = seconds < 0 ? -1 : int(std::lround(seconds * 1000));
        for (;;) {
            const int n = ::poll(fds, fd >= 0 ? 2 : 1, timeout);
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 && !stopped && fd >= 0 && (fds[1].revents != 0);
        }
    }
    void setSocket(int fd) {
        std::lock_guard lock(fdMutex);
        socketFd = fd;
    }
    void postRecord(const QVariantMap& record) {
        QCoreApplication* app = QCoreApplication::instance();
        if (stopped || !app)
            return;
        // Checked again on the main thread, where a watcher is stopped: a stopped watcher posts nothing.
        QMetaObject::invokeMethod(
            app,
            [receiver = receiver, post = post, record, alive = alive] {
                if (alive->load() && receiver)
                    post(record);
            },
            Qt::QueuedConnection);
    }
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    void run();
    // Reads the song and the status and posts them; false when the connection failed.
    bool report(MpdConnection& connection);
};

bool PlayerWatcher::State::report(MpdConnection& connection) {
    connection.setTimeout(readTimeout);
    const std::optional<PlayerStatus> status = readStatus(connection);
    if (!status)
        return false;
    const std::optional<CurrentSong> song = readCurrentSong(connection);
    if (connection.isBroken())
        return false;
    postRecord(playerInfoRecord(*status, song));
    return true;
}

void PlayerWatcher::State::run() {
    pthread_setname_np(pthread_self(), "musicWatcher");
    MpdConnection::ignoreBrokenPipesOnThisThread();
    int failures = 0;
    bool wasConnected = false;
    while (!stopped) {
        std::unique_ptr<MpdConnection> connection = MpdConnection::open(endpoint(), readTimeout);
        if (connection) {
            setSocket(connection->fd());
            failures = 0;
            *running = true;
            wasConnected = true;
            bool alive = report(*connection);
            while (alive && !stopped) {
                // The queue too: clearing it while stopped takes the current song away without a player event.
                if (!mpd_send_idle_mask(connection->get(), mpd_idle(MPD_IDLE_PLAYER | MPD_IDLE_QUEUE))) {
                    connection->check();
                    break;
                }
                if (!waitForSocket(connection->fd(), -1))
                    break;
                if (mpd_recv_idle(connection->get(), true) == 0 && !connection->check())
                    break;
                alive = report(*connection);
            }
            setSocket(-1);
            connection.reset();
        }
        if (stopped)
            break;
        if (wasConnected) {
            *running = false;
            wasConnected = false;
            QVariantMap stoppedRecord;
            stoppedRecord.insert(QStringLiteral("Player State"), QStringLiteral("Stopped"));
            postRecord(stoppedRecord);
        }
        waitForSocket(-1, retryDelay(failures++));
    }
}

double PlayerWatcher::retryDelay(int failures) {
    return std::min(longestRetryDelay, firstRetryDelay * std::pow(2.0, std::max(0, failures)));
}

PlayerWatcher::PlayerWatcher(MusicIPC& ipc, const QObject* receiver, Post post) : m_state(std::make_shared<State>()) {
    m_state->running = ipc.playerRunningFlag();
    m_state->receiver = const_cast<QObject*>(receiver);
    m_state->post = std::move(post);
    m_state->endpoint = ipc.endpointSource();
    m_state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    retiredThreads(); // registers the exit join while the application object exists
    m_state->thread = std::thread([state = m_state] { state->run(); });
}

PlayerWatcher::~PlayerWatcher() {
    m_state->stopped = true;
    m_state->alive->store(false);
    m_state->wake();
    {
        // A read waiting on a hung daemon gives up at once.
        std::lock_guard lock(m_state->fdMutex);
        if (m_state->socketFd >= 0)
            ::shutdown(m_state->socketFd, SHUT_RDWR);
    }
    *m_state->running = false;
    retiredThreads().add(std::move(m_state->thread));
}

} // namespace orvanta::music
