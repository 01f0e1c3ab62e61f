#include "platform/DeferredTask.h"

#include <cmath>
#include <limits>

namespace orvanta::platform {

DeferredTask::DeferredTask(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DeferredTask::run);
}

void DeferredTask::schedule(double delaySeconds, std::function<void()> work) {
    m_work = std::move(work);
    const double ms = std::ceil(std::max(0.0, delaySeconds) * 1000.0);
    m_timer.start(int(std::min(ms, double(std::numeric_limits<int>::max()))));
}

void DeferredTask::cancel() {
    m_timer.stop();
    m_work = nullptr;
}

void DeferredTask::run() {
    // Moved out first: the work may schedule a successor, or destroy this task through its owner.
    std::function<void()> work = std::move(m_work);
    m_work = nullptr;
    if (work)
        work();
}

} // namespace orvanta::platform
