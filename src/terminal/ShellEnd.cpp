#include "terminal/ShellEnd.h"

#include "platform/ProcessTable.h"
#include "terminal/emulator/PtyProcess.h"

#include <atomic>
#include <csignal>
#include <set>
#include <thread>
#include <utility>

#include <poll.h>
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

// One shell being ended: a pidfd of its own, opened while it was still ours to collect, tells when it has ended.
struct EndingShells::Ending {
    explicit Ending(pid_t pid) : pidfd(platform::openPidfd(pid)) {}
    ~Ending() {
        if (pidfd >= 0)
            ::close(pidfd);
    }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

    // Ended, and its kill with the hang-up of its session not under way. A shell that ends on its own just as its
    // grace runs out may be counted ended before its kill begins: it has then passed the hang-up on itself.
    bool isOver() const {
        pollfd p{pidfd, POLLIN, 0};
        return pidfd < 0 || (::poll(&p, 1, 0) > 0 && !killing.load());
    }

    const int pidfd;
    std::atomic<bool> killing{false};
};

EndingShells::EndingShells() = default;
EndingShells::~EndingShells() = default;

void EndingShells::end(emulator::PtyProcess& process, int graceMs, std::function<void(pid_t)> kill) {
    if (!process.isRunning())
        return;
    forgetEnded();
    auto ending = std::make_shared<Ending>(process.pid());
    m_endings.push_back(ending);
    process.hangUp(graceMs, [ending, kill = std::move(kill)](pid_t shell) {
        ending->killing.store(true);
        if (kill)
            kill(shell);
        // After the kill, so that the shell starts nothing more; it is not collected before this returns.
        hangUpSession(shell);
        ending->killing.store(false);
    });
}

bool EndingShells::waitForAll(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        forgetEnded();
        if (m_endings.empty())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void EndingShells::forgetEnded() {
    std::erase_if(m_endings, [](const std::shared_ptr<Ending>& e) { return e->isOver(); });
}

} // namespace orvanta::terminal
