#include "terminal/SessionHangUp.h"

#include "platform/ProcessTable.h"

#include <csignal>
#include <set>
#include <utility>

#include <unistd.h>

namespace orvanta::terminal {

namespace {
// A session whose processes fork without end cannot hold the caller for long.
constexpr int maxRounds = 8;

bool hangUp(pid_t pid, const platform::ProcStat& seen) {
    const int pidfd = platform::openPidfd(pid);
    if (pidfd < 0)
        return false;
    // The id may have been given to another process between the look and the pidfd: the pidfd counts only when
    // it names the process seen, still in the session.
    const std::optional<platform::ProcStat> now = platform::procStat(pid);
    const bool same = now && now->startTime == seen.startTime && now->session == seen.session;
    const bool sent = same && platform::signalPidfd(pidfd, SIGHUP);
    if (sent)
        platform::signalPidfd(pidfd, SIGCONT);
    ::close(pidfd);
    return sent;
}
} // namespace

int hangUpSession(pid_t leader) {
    const std::optional<platform::ProcStat> leaderStat = platform::procStat(leader);
    if (leader <= 0 || !leaderStat || leaderStat->session != leader)
        return 0;
    std::set<std::pair<pid_t, qulonglong>> seen; // ids and starts
    int hungUp = 0;
    for (int round = 0; round < maxRounds; ++round) {
        bool found = false;
        for (const pid_t pid : platform::processIds()) {
            if (pid == leader)
                continue;
            const std::optional<platform::ProcStat> stat = platform::procStat(pid);
            if (!stat || stat->session != leader || stat->hasEnded() || !seen.insert({pid, stat->startTime}).second)
                continue;
            found = true;
            if (hangUp(pid, *stat))
                ++hungUp;
        }
        if (!found)
            break;
    }
    return hungUp;
}

} // namespace orvanta::terminal
