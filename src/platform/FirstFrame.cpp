/*
 * Holds work back behind one process-wide gate until release() opens it, called by shown() or by
 * the limit timer, whichever comes first. Work handed to after() while nothing is held runs inside
 * that call; otherwise it queues together with its context.
 */
#include "platform/FirstFrame.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace orvanta::platform {
namespace {

struct Held {
    QPointer<const QObject> context;
    std::function<void()> work;
};

struct Gate {
    bool holding = false;
    std::vector<Held> held;
    QPointer<QTimer> limit;
};

Gate& gate() {
    static Gate g;
    return g;
}

void release() {
    Gate& g = gate();
    if (!g.holding)
        return;
    // Cleared before the queue runs, so held work that itself calls after() has its work run at
    // once.
    g.holding = false;
    // Deferred deletion, since the timer's own timeout may be what called us.
    if (g.limit)
        g.limit->deleteLater();
    std::vector<Held> held = std::move(g.held);
    g.held.clear();
    QTimer::singleShot(0, QCoreApplication::instance(), [held = std::move(held)] {
        for (const Held& h : held) {
            if (h.context)
                h.work();
        }
    });
}

} // namespace

void FirstFrame::hold(double limitSeconds) {
    Gate& g = gate();
    if (g.holding)
        return;
    g.holding = true;
    auto* limit = new QTimer(QCoreApplication::instance());
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, limit, &release);
    limit->start(int(limitSeconds * 1000));
    g.limit = limit;
}

void FirstFrame::shown() {
    release();
}

void FirstFrame::after(const QObject* context, std::function<void()> work) {
    Gate& g = gate();
    if (!g.holding) {
        work();
        return;
    }
    g.held.push_back({context, std::move(work)});
}

bool FirstFrame::isHolding() {
    return gate().holding;
}

} // namespace orvanta::platform
