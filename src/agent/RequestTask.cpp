/*
 * Runs one body on a thread of its own, after cancelling and awaiting the tasks it replaces. The
 * thread marks the task finished under the mutex, wakes the callers of wait(), and then calls
 * onFinished. cancel() does no more than request the stop, so the body has to observe its token.
 */
#include "agent/RequestTask.h"

namespace orvanta::agent {

RequestTask::RequestTask(Body body, std::vector<std::shared_ptr<RequestTask>> predecessors,
                         std::vector<std::shared_future<void>> waitFirst, std::function<void()> onFinished) {
    m_thread = std::thread([this, body = std::move(body), predecessors = std::move(predecessors),
                            waitFirst = std::move(waitFirst), onFinished = std::move(onFinished)]() mutable {
        // All are cancelled before the first is awaited, so that they wind down at the same time.
        for (const auto& p : predecessors)
            p->cancel();
        for (const auto& p : predecessors)
            p->wait();
        predecessors.clear();
        for (const auto& f : waitFirst)
            f.wait();
        body(m_stop.get_token());
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        if (onFinished)
            onFinished();
    });
}

RequestTask::~RequestTask() {
    cancel();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // the task's own last reference went away on its thread
        else
            m_thread.join();
    }
}

bool RequestTask::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

void RequestTask::wait() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_finished; });
}

bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wakeup does not cut the sleep short.
    cv.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace orvanta::agent
