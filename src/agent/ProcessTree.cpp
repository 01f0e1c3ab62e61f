#include "agent/ProcessTree.h"

#include "platform/ProcessTable.h"

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <set>

#include <poll.h>
#include <unistd.h>

namespace orvanta::agent {
namespace {

using platform::openPidfd;
using platform::processIds;
using platform::procStat;
using platform::ProcStat;
using platform::readProcFile;
using platform::signalPidfd;

// The group `pid` leads, when it leads one other than ours; 0 otherwise.
pid_t groupLedBy(pid_t pid) {
    const pid_t group = ::getpgid(pid);
    return group == pid && group != ::getpgrp() ? group : 0;
}

} // namespace

AgentProcess::AgentProcess(pid_t pid, bool adoptsOrphans)
    : m_pid(pid), m_adoptsOrphans(adoptsOrphans), m_pidfd(openPidfd(pid)) {}

AgentProcess::~AgentProcess() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool AgentProcess::stopRequested() const {
    return m_stopRequested.load();
}

void AgentProcess::beginStop() const {
    std::lock_guard lock(m_stopMutex);
    ++m_stopsRunning;
    m_stopRequested.store(true);
}

void AgentProcess::endStop() const {
    {
        std::lock_guard lock(m_stopMutex);
        --m_stopsRunning;
    }
    m_stopsDone.notify_all();
}

bool AgentProcess::waitForStops(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_stopMutex);
    return m_stopsDone.wait_for(lock, timeout, [this] { return m_stopsRunning == 0; });
}

void AgentProcess::markExited() {
    std::lock_guard lock(m_mutex);
    m_running.store(false);
}

bool AgentProcess::sendSignal(int signal) const {
    std::lock_guard lock(m_mutex);
    if (!m_running.load() || m_pidfd < 0)
        return false;
    // Fails once the process has been collected; until then its id, and the group named after it, stay its own.
    if (!signalPidfd(m_pidfd, signal))
        return false;
    if (groupLedBy(m_pid) > 0)
        ::kill(-m_pid, signal);
    return true;
}

namespace processes {
namespace {

using Clock = std::chrono::steady_clock;

// How long a stop lets the tree end on SIGTERM before it kills what is left; and how much longer it goes on
// killing what a tree still starts while it is being killed.
constexpr std::chrono::milliseconds stopGrace(100);
constexpr std::chrono::milliseconds killRounds(400);
// The pause after each round of SIGKILL before the tree is looked at again.
constexpr std::chrono::milliseconds killPause(25);

// A process of the tree being stopped, held through a pidfd that names it alone.
struct Member {
    pid_t pid = 0;
    qulonglong startTime = 0;
    int pidfd = -1;
    bool killed = false;
};

// The live processes (zombies aside) that descend from `root` by their parents, or that belong to `group` (when
// it is not 0), at one moment; none older than `since`. Parents come before their children.
std::vector<std::pair<pid_t, ProcStat>> treeSnapshot(pid_t root, pid_t group, qulonglong since) {
    std::vector<std::pair<pid_t, ProcStat>> all;
    for (const pid_t pid : processIds()) {
        if (pid == root)
            continue;
        if (std::optional<ProcStat> stat = procStat(pid);
            stat && !stat->hasEnded() && stat->startTime >= since)
            all.emplace_back(pid, std::move(*stat));
    }
    std::vector<std::pair<pid_t, ProcStat>> tree;
    std::vector<bool> taken(all.size(), false);
    std::vector<pid_t> parents{root};
    // Level by level from the root: each pass takes the children of the level before.
    while (!parents.empty()) {
        std::sort(parents.begin(), parents.end());
        std::vector<pid_t> next;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!taken[i] && std::binary_search(parents.begin(), parents.end(), all[i].second.parent)) {
                taken[i] = true;
                next.push_back(all[i].first);
                tree.push_back(all[i]);
            }
        }
        parents = std::move(next);
    }
    // Members of the group whose parent has left the tree (an orphan that init took over).
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!taken[i] && group > 0 && all[i].second.group == group)
            tree.push_back(all[i]);
    return tree;
}

bool hasEnded(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits until every pidfd reports its process ended, at most until `until`.
void waitForEnds(std::vector<int> pidfds, Clock::time_point until) {
    for (;;) {
        std::erase_if(pidfds, hasEnded);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (pidfds.empty() || left.count() <= 0)
            return;
        // Woken by the first end; the others are looked at again.
        std::vector<pollfd> fds;
        for (int fd : pidfds)
            fds.push_back(pollfd{fd, POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), int(left.count()));
    }
}

class TreeStop {
  public:
    TreeStop(const AgentProcess& root, int rootPidfd, const SignalObserver& observer)
        : m_root(root), m_rootPidfd(rootPidfd), m_observer(observer) {
        const std::optional<ProcStat> stat = procStat(root.pid());
        m_since = stat ? stat->startTime : 0;
        // Under a root that adopts orphans nothing leaves the tree: its group holds nothing more.
        m_group = root.adoptsOrphans() ? 0 : groupLedBy(root.pid());
    }
    ~TreeStop() {
        for (const Member& m : m_members)
            ::close(m.pidfd);
    }

    // SIGTERM to the whole tree at once; after at most one grace, SIGKILL to what is left, at once, and again to
    // what it still starts, until nothing of it is left or the rounds are over.
    void run() {
        const Clock::time_point start = Clock::now();
        // Nothing goes out once the runner has let go of the root: its id may name another process by now.
        if (!m_root.sendSignal(0))
            return;
        signal(takeNewMembers(), SIGTERM);
        waitForEnds(pidfds(true), start + stopGrace);
        const Clock::time_point giveUp = start + stopGrace + killRounds;
        for (;;) {
            // What the tree started since it was last looked at, also outside the group while its parent lives.
            takeNewMembers();
            std::vector<Member> unkilled;
            bool alive = m_rootPidfd >= 0 && !hasEnded(m_rootPidfd);
            for (Member& m : m_members) {
                if (hasEnded(m.pidfd))
                    continue;
                alive = true;
                if (!m.killed)
                    unkilled.push_back(m);
                m.killed = true;
            }
            if (!alive)
                return;
            // The group again each round: a process forked into it while it is killed is killed with it.
            signal(unkilled, SIGKILL);
            if (Clock::now() >= giveUp)
                return;
            waitForEnds(pidfds(true), std::min(giveUp, Clock::now() + killPause));
        }
    }

  private:
    // Opens pidfds for the processes of the tree not yet held, deepest first. A process counts only when the
    // pidfd names the one the snapshot saw: same start, and still in the group or below the same parent.
    std::vector<Member> takeNewMembers() {
        std::vector<Member> added;
        const auto snapshot = treeSnapshot(m_root.pid(), m_group, m_since);
        // The root's id and its group's named it while the snapshot was read only if the runner still held it
        // after: once it lets go, the root may be collected and its id given to another process.
        if (!m_root.isRunning())
            return added;
        for (const auto& [pid, seen] : snapshot) {
            if (m_held.contains({pid, seen.startTime}))
                continue;
            const int fd = openPidfd(pid);
            if (fd < 0)
                continue;
            const std::optional<ProcStat> now = procStat(pid);
            if (!now || now->startTime != seen.startTime ||
                !((m_group > 0 && now->group == m_group) || now->parent == seen.parent)) {
                ::close(fd);
                continue;
            }
            added.push_back({pid, seen.startTime, fd, false});
            m_members.push_back(added.back());
            m_held.insert({pid, seen.startTime});
        }
        std::reverse(added.begin(), added.end());
        return added;
    }

    std::vector<int> pidfds(bool withRoot) const {
        std::vector<int> fds;
        for (const Member& m : m_members)
            fds.push_back(m.pidfd);
        if (withRoot && m_rootPidfd >= 0)
            fds.push_back(m_rootPidfd);
        return fds;
    }

    // The members given (children before their parents), then the root and its group, unless it adopts orphans:
    // it holds what the tree leaves until that has ended, and then ends by itself.
    void signal(const std::vector<Member>& members, int sig) {
        for (const Member& m : members)
            if (signalPidfd(m.pidfd, sig) && m_observer)
                m_observer(m.pid, sig);
        if (!m_root.adoptsOrphans() && m_root.sendSignal(sig) && m_observer)
            m_observer(m_root.pid(), sig);
    }

    const AgentProcess& m_root;
    const int m_rootPidfd;
    const SignalObserver& m_observer;
    qulonglong m_since = 0;
    pid_t m_group = 0;
    std::vector<Member> m_members;
    std::set<std::pair<pid_t, qulonglong>> m_held; // the members' ids and starts
};

} // namespace

void startInOwnProcessGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killProcessTree(const AgentProcess& root, const SignalObserver& observer) {
    if (root.pid() <= 0)
        return;
    root.beginStop();
    TreeStop(root, root.m_pidfd, observer).run();
    root.endStop();
}

std::vector<ProcessInfo> processesLeftBehind(pid_t root) {
    if (root <= 0)
        return {};
    // Nothing it started can be older than it: older processes are not looked into.
    const std::optional<ProcStat> rootStat = procStat(root);
    std::vector<ProcessInfo> found;
    for (const auto& [pid, stat] : treeSnapshot(root, groupLedBy(root), rootStat ? rootStat->startTime : 0)) {
        QByteArray arguments = readProcFile(pid, "cmdline");
        while (arguments.endsWith('\0'))
            arguments.chop(1);
        arguments.replace('\0', ' ');
        found.push_back({pid, arguments.isEmpty() ? QLatin1Char('[') + QString::fromUtf8(stat.name) + QLatin1Char(']')
                                                  : QString::fromUtf8(arguments)});
    }
    std::sort(found.begin(), found.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return found;
}

} // namespace processes
} // namespace orvanta::agent
