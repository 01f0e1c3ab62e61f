#pragma once
// One serial lane to the music player: a worker thread that owns one daemon connection and runs jobs one at a
// time, each within its own time: every connect, write and read of a job ends by the job's deadline. A job
// finding the connection broken (a time-out, an answer past its bounds, a hung or restarted daemon) leaves it to
// be reopened for the next job; a connection the daemon closed while it sat idle is replaced before a job uses
// it. Dropping the connection breaks off whatever the lane waits for, a connect included; abandoning a job does
// that only while that job runs.
#include "music/MpdInterrupt.h"
#include "platform/MpdEndpoint.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvanta::music {

class MpdConnection;

class MusicIPCQueue {
  public:
    using EndpointSource = std::function<platform::MpdEndpoint()>;

    using JobId = quint64;

    struct Job {
        double timeout = 3.0;            // seconds from its start, for the whole job (a connect it needs included)
        std::function<bool()> start;     // at its turn, before anything is sent: false skips the job
        std::function<void(MpdConnection*)> run; // null when the daemon could not be reached
        JobId id = 0;                            // given by submit()
    };

    // `endpoint` defaults to the environment's (read at every connect); `name` names the worker thread.
    explicit MusicIPCQueue(EndpointSource endpoint = {}, const char* name = "musicIPC");
    // Drops the connection (so a hung daemon cannot hold it) and joins the worker.
    ~MusicIPCQueue();
    MusicIPCQueue(const MusicIPCQueue&) = delete;
    MusicIPCQueue& operator=(const MusicIPCQueue&) = delete;

    // The job's id (never 0).
    JobId submit(Job job);
    // From any thread: breaks off what the lane waits for (a connect, an answer), so the job at hand fails at
    // once; the next job reconnects.
    void dropConnection();
    // From any thread: a job nobody waits for any more. Still queued, it is dropped; running, its connection is
    // dropped, so the jobs behind it go on. Done already: nothing.
    void abandon(JobId id);
    // Connections opened so far, and attempts to open one begun.
    int connectionsOpened() const { return m_opened.load(); }
    int connectAttempts() const { return m_attempts.load(); }
    // Nothing queued and nothing running.
    bool isIdle() const;

  private:
    void work();
    void runJob(Job& job);
    void closeConnection();
    MpdConnection* ensureConnection(double timeout);

    EndpointSource m_endpoint;
    const char* m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_running = false;
    JobId m_current = 0; // the running job's
    JobId m_lastId = 0;
    bool m_stop = false;
    std::atomic<bool> m_stopping{false};

    MpdInterrupt m_interrupt;
    std::unique_ptr<MpdConnection> m_connection; // the worker's
    std::atomic<int> m_opened{0};
    std::atomic<int> m_attempts{0};
    std::thread m_thread;
};

} // namespace orvanta::music
