#pragma once
// One request of the assistant, run on a thread of its own. A task first cancels and awaits the tasks it
// replaces, so two runs never overlap; cancelling requests stop through a std::stop_token that every wait of
// the run observes (model stream, tools, back-off sleeps).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvanta::agent {

class RequestTask {
  public:
    using Body = std::function<void(std::stop_token)>;

    // Starts at once. predecessors are cancelled and awaited, and waitFirst (kills of processes) awaited, before
    // the body runs. onFinished runs on the task's thread when it is done.
    RequestTask(Body body, std::vector<std::shared_ptr<RequestTask>> predecessors,
                std::vector<std::shared_future<void>> waitFirst, std::function<void()> onFinished);
    ~RequestTask(); // joins

    RequestTask(const RequestTask&) = delete;
    RequestTask& operator=(const RequestTask&) = delete;

    void cancel() { m_stop.request_stop(); }
    bool isCancelled() const { return m_stop.stop_requested(); }
    bool isFinished() const;
    void wait();

  private:
    std::stop_source m_stop;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Sleeps for the duration unless stop is requested first; true when the full time passed.
bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop);

} // namespace orvanta::agent
