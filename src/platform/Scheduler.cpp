/*
 * Runs deferred work either from single-shot Qt timers or from a hand-moved clock that picks due
 * entries out of a map. In both, a piece of work leaves the pending set before it runs, and is
 * dropped if its context object has died. ScheduledTask sits on top and holds the id of its latest
 * request, cancelling the earlier one first.
 */
#include "platform/Scheduler.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <limits>
#include <unordered_map>

namespace orvanta::platform {

Scheduler::~Scheduler() = default;

namespace {

class EventLoopScheduler final : public Scheduler {
  public:
    EventLoopScheduler() { m_clock.start(); }

    Id schedule(double delaySeconds, const QObject* context, std::function<void()> work) override {
        const Id id = m_nextId++;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<const QObject> guard(context);
        const bool hasContext = context != nullptr;
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, guard, hasContext, work = std::move(work)] {
            // Taken off the list first, so the id is no longer pending while the work runs. The
            // timer is still emitting its signal here, which is why finish() uses deleteLater().
            finish(id);
            if (!hasContext || guard)
                work();
        });
        m_timers.emplace(id, timer);
        // Rounded up so the work is not due early: 0.0004 s becomes 1 ms, not 0.
        const double ms = std::ceil(std::max(0.0, delaySeconds) * 1000.0);
        timer->start(int(std::min(ms, double(std::numeric_limits<int>::max()))));
        return id;
    }

    void cancel(Id id) override { finish(id); }

    bool isPending(Id id) const override { return m_timers.count(id) != 0; }

    double now() const override { return double(m_clock.nsecsElapsed()) / 1e9; }

  private:
    void finish(Id id) {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }

    std::unordered_map<Id, QTimer*> m_timers;
    Id m_nextId = 1;
    QElapsedTimer m_clock;
};

} // namespace

Scheduler& Scheduler::main() {
    static EventLoopScheduler scheduler;
    return scheduler;
}

Scheduler::Id ManualScheduler::schedule(double delaySeconds, const QObject* context, std::function<void()> work) {
    const Id id = m_nextId++;
    m_entries.emplace(id, Entry{m_now + std::max(0.0, delaySeconds), context, context != nullptr, std::move(work)});
    return id;
}

void ManualScheduler::cancel(Id id) {
    m_entries.erase(id);
}

bool ManualScheduler::isPending(Id id) const {
    return m_entries.count(id) != 0;
}

int ManualScheduler::pendingCount() const {
    return int(m_entries.size());
}

void ManualScheduler::advance(double seconds) {
    const double end = m_now + std::max(0.0, seconds);
    for (;;) {
        // The earliest due entry; among equal times, the one scheduled first.
        auto next = m_entries.end();
        // The map is ordered by id, so the strict < keeps the earlier request on a tie. The
        // tolerance absorbs rounding: 0.1 + 0.2 is slightly more than 0.3, yet counts as due at
        // 0.3.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.due <= end + 1e-12 && (next == m_entries.end() || it->second.due < next->second.due))
                next = it;
        if (next == m_entries.end())
            break;
        // Moved out and erased before it runs, because the work may schedule or cancel entries
        // itself.
        Entry entry = std::move(next->second);
        m_entries.erase(next);
        m_now = std::max(m_now, entry.due);
        if (!entry.hasContext || entry.context)
            entry.work();
    }
    m_now = end;
}

void ScheduledTask::setScheduler(Scheduler* scheduler) {
    // Must come before the switch: an id means something only to the scheduler that gave it out,
    // and another may use the same number.
    cancel();
    m_scheduler = scheduler;
}

void ScheduledTask::schedule(double delaySeconds, const QObject* context, std::function<void()> work) {
    cancel();
    Scheduler* owner = &scheduler();
    m_id = owner->schedule(delaySeconds, context, std::move(work));
}

void ScheduledTask::cancel() {
    if (m_id != 0)
        scheduler().cancel(m_id);
    m_id = 0;
}

bool ScheduledTask::isPending() const {
    return m_id != 0 && scheduler().isPending(m_id);
}

} // namespace orvanta::platform
