#include "music/MusicIPCQueue.h"

#include "music/MpdConnection.h"

#include <pthread.h>
#include <sys/socket.h>

namespace orvanta::music {

MusicIPCQueue::MusicIPCQueue(EndpointSource endpoint)
    : m_endpoint(endpoint ? std::move(endpoint) : EndpointSource([] { return platform::mpdEndpoint(); })) {
    m_thread = std::thread([this] { work(); });
}

MusicIPCQueue::~MusicIPCQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    dropConnection();
    m_thread.join();
}

void MusicIPCQueue::submit(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void MusicIPCQueue::dropConnection() {
    m_dropRequested = true;
    std::lock_guard lock(m_fdMutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void MusicIPCQueue::work() {
    pthread_setname_np(pthread_self(), "musicIPC");
    MpdConnection::ignoreBrokenPipesOnThisThread();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (job.isStale && job.isStale())
            continue;
        runJob(job);
    }
    closeConnection();
}

void MusicIPCQueue::closeConnection() {
    std::lock_guard lock(m_fdMutex);
    m_fd = -1;
    m_connection.reset();
}

MpdConnection* MusicIPCQueue::ensureConnection(double timeout, bool* fresh) {
    if (m_dropRequested.exchange(false) || (m_connection && m_connection->isBroken()))
        closeConnection();
    *fresh = false;
    if (!m_connection) {
        std::unique_ptr<MpdConnection> connection = MpdConnection::open(m_endpoint(), timeout);
        if (!connection)
            return nullptr;
        ++m_opened;
        *fresh = true;
        std::lock_guard lock(m_fdMutex);
        m_fd = connection->fd();
        m_connection = std::move(connection);
    }
    m_connection->setTimeout(timeout);
    return m_connection.get();
}

void MusicIPCQueue::runJob(Job& job) {
    bool fresh = false;
    MpdConnection* connection = ensureConnection(job.timeout, &fresh);
    job.run(connection);
    if (!connection || !connection->isBroken())
        return;
    // The daemon closes connections that sat idle too long: such a job never reached it, so it goes again once.
    const bool closedWhileIdle = !fresh && connection->lastFailure() == MpdConnection::Failure::closed;
    closeConnection();
    if (closedWhileIdle && !m_dropRequested.load()) {
        connection = ensureConnection(job.timeout, &fresh);
        job.run(connection);
        if (connection && connection->isBroken())
            closeConnection();
    }
}

} // namespace orvanta::music
