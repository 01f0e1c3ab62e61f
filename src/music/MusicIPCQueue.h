#pragma once
// The one serial lane to the music player: a worker thread that owns one daemon connection and runs jobs one at a
// time, each with its own I/O time-out. A job finding the connection broken (a time-out, a hung or restarted
// daemon) leaves it to be reopened for the next job; a job that meets a connection the daemon closed while it sat
// idle is run once more on a fresh one.
#include "platform/MpdEndpoint.h"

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

    struct Job {
        double timeout = 3.0;            // seconds, for every read and write of the job and a connect it needs
        std::function<bool()> isStale;   // checked at its turn: a stale job is skipped
        std::function<void(MpdConnection*)> run; // null when the daemon could not be reached
    };

    // `endpoint` defaults to the environment's (read at every connect).
    explicit MusicIPCQueue(EndpointSource endpoint = {});
    // Drops the connection (so a hung daemon cannot hold it) and joins the worker.
    ~MusicIPCQueue();
    MusicIPCQueue(const MusicIPCQueue&) = delete;
    MusicIPCQueue& operator=(const MusicIPCQueue&) = delete;

    void submit(Job job);
    // From any thread: shuts the connection's socket so a job waiting on it fails at once; the next job reconnects.
    void dropConnection();
    // Connections opened so far.
    int connectionsOpened() const { return m_opened.load(); }

  private:
    void work();
    void runJob(Job& job);
    void closeConnection();
    MpdConnection* ensureConnection(double timeout, bool* fresh);

    EndpointSource m_endpoint;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;

    std::unique_ptr<MpdConnection> m_connection; // the worker's
    std::mutex m_fdMutex;                        // guards m_fd against a close racing a shutdown
    int m_fd = -1;
    std::atomic<bool> m_dropRequested{false};
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

} // namespace orvanta::music
