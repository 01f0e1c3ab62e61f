#pragma once
// Deferred work on the main thread behind an interface, so that code with timing rules ("collapse 0.25 s
// after the pointer left", "save 1 s after the last change") can run on a clock that tests advance by hand.
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace orvanta::platform {

class Scheduler {
  public:
    using Id = quint64;

    virtual ~Scheduler();

    // Runs `work` once after `delaySeconds` (0 or less: on the next turn), unless cancelled first or `context`
    // is destroyed first. Ids are never 0.
    virtual Id schedule(double delaySeconds, const QObject* context, std::function<void()> work) = 0;
    virtual void cancel(Id id) = 0;
    virtual bool isPending(Id id) const = 0;
    // Seconds on this scheduler's monotonic clock.
    virtual double now() const = 0;

    // The event-loop scheduler of the main thread.
    static Scheduler& main();
};

// A clock that only moves when told to: advance() runs everything that falls due, in time order.
class ManualScheduler : public Scheduler {
  public:
    Id schedule(double delaySeconds, const QObject* context, std::function<void()> work) override;
    void cancel(Id id) override;
    bool isPending(Id id) const override;
    double now() const override { return m_now; }

    // Moves the clock forward by `seconds`, running due work (work may schedule more work, which runs too when
    // it falls due within the same advance).
    void advance(double seconds);
    // Runs the work that is due now (delays of 0).
    void runPending() { advance(0.0); }
    int pendingCount() const;

  private:
    struct Entry {
        double due;
        QPointer<const QObject> context;
        bool hasContext;
        std::function<void()> work;
    };
    std::map<Id, Entry> m_entries;
    double m_now = 0.0;
    Id m_nextId = 1;
};

// One pending piece of work of one kind: a newer request replaces the pending one (the "pending work item"
// of a model). Destroying it cancels the work.
class ScheduledTask {
  public:
    explicit ScheduledTask(Scheduler* scheduler = nullptr) : m_scheduler(scheduler) {}
    ~ScheduledTask() { cancel(); }
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;

    void setScheduler(Scheduler* scheduler);
    void schedule(double delaySeconds, const QObject* context, std::function<void()> work);
    void cancel();
    bool isPending() const;

  private:
    Scheduler& scheduler() const { return m_scheduler ? *m_scheduler : Scheduler::main(); }
    Scheduler* m_scheduler;
    Scheduler::Id m_id = 0;
};

} // namespace orvanta::platform
