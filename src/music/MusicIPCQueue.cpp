#include "music/MusicIPCQueue.h"

#include "music/MpdConnection.h"

#include <pthread.h>

namespace orvanta::music {

MusicIPCQueue::MusicIPCQueue(EndpointSource endpoint, const char* name)
    : m_endpoint(endpoint ? std::move(endpoint) : EndpointSource([] { return platform::mpdEndpoint(); })),
      m_name(name) {
    m_thread = std::thread([this] { work(); });
}

MusicIPCQueue::~MusicIPCQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_jobs.clear();
    }
    m_stopping = true;
    m_wake.notify_all();
    dropConnection();
    m_thread.join();
}

MusicIPCQueue::JobId MusicIPCQueue::submit(Job job) {
    JobId id = 0;
    {
        std::lock_guard lock(m_mutex);
        id = job.id = ++m_lastId;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return id;
}

void MusicIPCQueue::dropConnection() {
    m_interrupt.interrupt();
}

void MusicIPCQueue::abandon(JobId id) {
    std::lock_guard lock(m_mutex);
    // Under the lock the lane cannot move on to another job, so the drop reaches this one's connection (or, if it
    // has just finished, costs the next job a reconnect).
    if (m_running && m_current == id) {
        dropConnection();
        return;
    }
    std::erase_if(m_jobs, [id](const Job& job) { return job.id == id; });
}

bool MusicIPCQueue::isIdle() const {
    std::lock_guard lock(m_mutex);
    return m_jobs.empty() && !m_running;
}

void MusicIPCQueue::work() {
    pthread_setname_np(pthread_self(), m_name);
    MpdConnection::ignoreBrokenPipesOnThisThread();
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_running = false;
            m_current = 0;
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = true;
            m_current = job.id;
        }
        if (!job.start || job.start())
            runJob(job);
    }
    closeConnection();
}

void MusicIPCQueue::closeConnection() {
    m_connection.reset();
}

MpdConnection* MusicIPCQueue::ensureConnection(double timeout) {
    // A drop asked for since the last job ends the connection it was meant for (and nothing else).
    if (m_interrupt.takeInterrupt() || (m_connection && (m_connection->isBroken() || m_connection->isClosedByPeer())))
        closeConnection();
    // Set before the destructor's drop: a drop taken above cannot let a connect begin after it.
    if (m_stopping)
        return nullptr;
    if (!m_connection) {
        ++m_attempts;
        m_connection = MpdConnection::open(m_endpoint(), timeout, &m_interrupt);
        if (!m_connection)
            return nullptr;
        ++m_opened;
    }
    m_connection->setTimeout(timeout);
    return m_connection.get();
}

void MusicIPCQueue::runJob(Job& job) {
    const MpdConnection::Clock::time_point deadline = MpdConnection::deadlineIn(job.timeout);
    MpdConnection* connection = ensureConnection(job.timeout);
    // The whole job, not each read: an answer that trickles in keeps no lane.
    if (connection)
        connection->setDeadline(deadline);
    job.run(connection);
    if (connection && connection->isBroken())
        closeConnection();
}

} // namespace orvanta::music
