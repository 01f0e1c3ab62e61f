/*
 * Keeps one precise timer per interval in whole milliseconds, with the list of tickers that run on
 * it. Starting a ticker joins it to the beat of its interval, creating or restarting the timer;
 * the last to leave stops it. On each timeout fire() calls the tickers in the order they joined.
 */
#include "platform/FrameBeat.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace orvanta::platform {

struct FrameBeat {
    QPointer<QTimer> timer;
    QList<FrameTicker*> tickers;

    static QHash<int, FrameBeat>& all() {
        static QHash<int, FrameBeat> beats;
        return beats;
    }

    static void join(FrameTicker* ticker) {
        FrameBeat& beat = all()[ticker->m_intervalMs];
        beat.tickers.append(ticker);
        if (!beat.timer) {
            // Owned by the application, so that it goes with it.
            beat.timer = new QTimer(QCoreApplication::instance());
            beat.timer->setTimerType(Qt::PreciseTimer);
            const int interval = ticker->m_intervalMs;
            // Captures the interval, not the beat: adding another beat may move this one within
            // the hash.
            QObject::connect(beat.timer, &QTimer::timeout, [interval] { fire(interval); });
        }
        if (!beat.timer->isActive())
            beat.timer->start(ticker->m_intervalMs);
    }

    static void leave(FrameTicker* ticker) {
        auto it = all().find(ticker->m_intervalMs);
        if (it == all().end())
            return;
        it->tickers.removeOne(ticker);
        if (it->tickers.isEmpty() && it->timer)
            it->timer->stop();
    }

    static void fire(int interval) {
        // A tick may start, stop or delete tickers (and add beats): each one still on the beat is called once.
        const QList<FrameTicker*> now = all().value(interval).tickers;
        // The list is looked up again for each ticker because an earlier tick may have deleted it;
        // the pointer is dereferenced only once found there.
        for (FrameTicker* ticker : now)
            if (all().value(interval).tickers.contains(ticker))
                ticker->m_onTick();
    }
};

// At least 1 ms. 1/60 s is 16.67 ms and rounds to 17, and durations that round alike share a beat.
FrameTicker::FrameTicker(QObject* owner, double seconds, std::function<void()> onTick)
    : QObject(owner), m_intervalMs(std::max(1, int(std::lround(seconds * 1000)))), m_onTick(std::move(onTick)) {
    setRunning(true);
}

FrameTicker::~FrameTicker() {
    setRunning(false);
}

void FrameTicker::setRunning(bool running) {
    if (running == m_running)
        return;
    m_running = running;
    if (running)
        FrameBeat::join(this);
    else
        FrameBeat::leave(this);
}

bool FrameTicker::beatIsActive(double seconds) {
    const auto it = FrameBeat::all().constFind(std::max(1, int(std::lround(seconds * 1000))));
    return it != FrameBeat::all().constEnd() && it->timer && it->timer->isActive();
}

} // namespace orvanta::platform
