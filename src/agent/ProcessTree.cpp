#include "agent/ProcessTree.h"

#include "platform/ProcessTable.h"

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <thread>
#include <vector>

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

AgentProcess::AgentProcess(pid_t pid, bool adoptsOrphans, pid_t session)
    : m_pid(pid), m_adoptsOrphans(adoptsOrphans), m_session(session), m_pidfd(openPidfd(pid)) {
    if (const std::optional<ProcStat> leader = session > 0 ? procStat(session) : std::nullopt)
        m_sessionStart = leader->startTime;
}

AgentProcess::~AgentProcess() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool AgentProcess::holdsItsTree() const {
    return m_adoptsOrphans && m_pidfd >= 0 && !platform::pidfdEnded(m_pidfd);
}

pid_t AgentProcess::session() const {
    if (m_session <= 0 || m_sessionStart == 0)
        return 0;
    // While any process is in the session, its id cannot go to another process: a leader that is gone leaves it
    // the command's. A leader of the same id that started at another time is another process.
    const std::optional<ProcStat> leader = procStat(m_session);
    return !leader || leader->startTime == m_sessionStart ? m_session : 0;
}

bool AgentProcess::stopRequested() const {
    return m_stopRequested.load();
}

void AgentProcess::beginStop() const {
    {
        std::lock_guard lock(m_stopMutex);
        ++m_stopsRunning;
        m_stopRequested.store(true);
    }
    m_stopSource.request_stop();
}

void AgentProcess::endStop(bool leftNothing) const {
    if (leftNothing)
        m_stopLeftNothing.store(true);
    {
        std::lock_guard lock(m_stopMutex);
        --m_stopsRunning;
    }
    m_stopsDone.notify_all();
}

void AgentProcess::noteKilled(pid_t pid, qulonglong startTime) const {
    std::lock_guard lock(m_stopMutex);
    m_killed.insert({pid, startTime});
}

bool AgentProcess::wasKilled(pid_t pid, qulonglong startTime) const {
    std::lock_guard lock(m_stopMutex);
    return m_killed.contains({pid, startTime});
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

// How long a stop goes on freezing, then killing, what a tree still starts: a tree that forks faster than it
// can be looked at (a fork bomb) is left to the rounds that follow, or to the next stop.
constexpr std::chrono::milliseconds freezeBudget(150);
constexpr std::chrono::milliseconds stopBudget(500);

// A process of a tree as one look at /proc saw it; `depth` 1 for the root's children (and the members of its
// group or session that no longer descend from it), 2 for theirs, and so on.
struct Seen {
    pid_t pid = 0;
    ProcStat stat;
    int depth = 0;
};

// The live processes (those ending aside) that descend from `root` by their parents, or that belong to `group` or
// to `session` (when not 0), with their descendants, at one moment; none older than `since`. Parents come before
// their children.
std::vector<Seen> treeSnapshot(pid_t root, pid_t group, pid_t session, qulonglong since) {
    // Processes that are ending are not part of the tree, but still link it: their children are the tree's until
    // the kernel has given them to the subreaper (in ascending order of ids, a parent is read before its children,
    // so a child read as still theirs is linked through them).
    std::vector<std::pair<pid_t, ProcStat>> all;
    for (const pid_t pid : processIds()) {
        if (pid == root)
            continue;
        if (std::optional<ProcStat> stat = procStat(pid); stat && !stat->hasEnded() && stat->startTime >= since)
            all.emplace_back(pid, std::move(*stat));
    }
    std::vector<Seen> tree;
    std::vector<bool> taken(all.size(), false);
    // Level by level: each pass takes the children of the level before.
    const auto descend = [&](std::vector<pid_t> parents, int depth) {
        while (!parents.empty()) {
            std::sort(parents.begin(), parents.end());
            std::vector<pid_t> next;
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (!taken[i] && std::binary_search(parents.begin(), parents.end(), all[i].second.parent)) {
                    taken[i] = true;
                    next.push_back(all[i].first);
                    if (!all[i].second.isExiting())
                        tree.push_back({all[i].first, all[i].second, depth});
                }
            }
            parents = std::move(next);
            ++depth;
        }
    };
    descend({root}, 1);
    // Members of the group or session whose parent has left the tree (orphans that the system took over), with
    // what they started.
    std::vector<pid_t> strays;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!taken[i] &&
            ((group > 0 && all[i].second.group == group) || (session > 0 && all[i].second.session == session))) {
            taken[i] = true;
            strays.push_back(all[i].first);
            if (!all[i].second.isExiting())
                tree.push_back({all[i].first, all[i].second, 1});
        }
    }
    descend(strays, 2);
    return tree;
}

// The same for a root that adopts orphans and is alive: everything of the tree descends from it, so its
// descendants are read from the kernel's lists of children, which costs what the tree holds, not what the machine
// runs. Nothing when the kernel keeps no such lists.
std::optional<std::vector<Seen>> descendantsOf(pid_t root, qulonglong since) {
    std::vector<Seen> tree;
    std::set<pid_t> seen{root};
    std::vector<pid_t> level{root};
    for (int depth = 1; !level.empty(); ++depth) {
        std::vector<pid_t> next;
        for (const pid_t parent : level) {
            const std::optional<std::vector<pid_t>> children = platform::childrenOf(parent);
            if (!children)
                return std::nullopt;
            for (const pid_t pid : *children) {
                const std::optional<ProcStat> stat = procStat(pid);
                if (!stat || stat->hasEnded() || stat->startTime < since || !seen.insert(pid).second)
                    continue;
                // One that is ending still links the tree to its children.
                next.push_back(pid);
                if (!stat->isExiting())
                    tree.push_back({pid, *stat, depth});
            }
        }
        level = std::move(next);
    }
    return tree;
}

// The tree of `root` as a stop or a look at what is left reads it.
std::vector<Seen> treeOf(const AgentProcess& root, pid_t group, pid_t session, qulonglong since) {
    if (root.holdsItsTree())
        if (std::optional<std::vector<Seen>> tree = descendantsOf(root.pid(), since))
            return std::move(*tree);
    return treeSnapshot(root.pid(), group, session, since);
}

} // namespace

class TreeStop {
  public:
    TreeStop(const AgentProcess& root, const SignalObserver& observer) : m_root(root), m_observer(observer) {
        const std::optional<ProcStat> stat = procStat(root.pid());
        m_since = stat ? stat->startTime : 0;
        // Under a root that adopts orphans nothing leaves the tree but what its end lets go: its group holds
        // nothing more; the command's session does.
        m_group = root.adoptsOrphans() ? 0 : groupLedBy(root.pid());
        m_session = root.adoptsOrphans() ? root.session() : 0;
    }
    ~TreeStop() {
        for (const Member& m : m_members)
            ::close(m.pidfd);
    }

    // True when the last looks found nothing new: every process of the tree has its SIGKILL.
    bool run() {
        const Clock::time_point start = Clock::now();
        // Nothing goes out once the runner has let go of the root: its id may name another process by now.
        if (!m_root.sendSignal(0))
            return false;
        freeze(start + freezeBudget);
        return kill(start + stopBudget);
    }

  private:
    struct Member {
        pid_t pid = 0;
        qulonglong startTime = 0;
        int pidfd = -1;
        pid_t parent = 0;
        pid_t group = 0;
        pid_t session = 0;
        int depth = 0;
        bool killed = false;
    };

    // SIGSTOP to the root (unless it adopts orphans) and to every process of the tree, parents first, and again
    // to what appears meanwhile, until a look finds nothing new. A stopped process runs none of its own code
    // again; a fork it was in the middle of may still give a child, which the kill's looks find.
    void freeze(Clock::time_point until) {
        if (!m_root.adoptsOrphans())
            sendToRoot(SIGSTOP);
        // A tree read from all processes costs a look at every process of the machine: the freeze takes one, and
        // the kill's looks find what appeared meanwhile (it was running either way until a look found it; the kill
        // comes sooner, and ends a fork still in flight).
        const bool readFromAll = !m_root.holdsItsTree();
        while (Clock::now() < until) {
            const std::vector<Member> added = takeNewMembers();
            for (const Member& m : added)
                send(m, SIGSTOP);
            if (added.empty() || readFromAll)
                return;
        }
    }

    // SIGKILL to the frozen tree, then to what a look still finds, until looks find nothing new. Nothing waits
    // for the processes to die: a process with a SIGKILL pending runs nothing more, and can no longer start
    // another (the kernel ends a fork whose parent is being killed), so once looks after the kills find nothing
    // that was not killed, nothing of the tree can run or appear again.
    bool kill(Clock::time_point until) {
        killHeld();
        // Read from the kernel's lists of children, two looks in a row: a process whose parent dies while a look
        // reads the tree may move to the subreaper between the two places the look reads, and is found by the
        // next one. One look at all processes reads each once, at one moment; a process whose parent dies is still
        // of the group or session, or was already out of reach.
        const int looks = m_root.holdsItsTree() ? 2 : 1;
        int empty = 0;
        while (empty < looks && Clock::now() < until) {
            empty = takeNewMembers().empty() ? empty + 1 : 0;
            killHeld();
        }
        return empty >= looks;
    }

    // SIGKILL to every member not yet killed, children before their parents, and then to the root (unless it
    // adopts orphans). The members whose end can orphan a group of the session (their parent is in another group
    // of the same session) come after all others: when one ends, every other member of its group has its SIGKILL
    // already, so the SIGCONT that the kernel sends to the stopped members of an orphaned group wakes nothing that
    // could go on.
    void killHeld() {
        std::vector<Member*> order;
        for (Member& m : m_members)
            if (!m.killed)
                order.push_back(&m);
        const auto joinsGroups = [this](const Member* m) {
            const Member* parent = memberWithPid(m->parent);
            return parent && parent->group != m->group && parent->session == m->session;
        };
        std::stable_sort(order.begin(), order.end(), [&](const Member* a, const Member* b) {
            const bool la = joinsGroups(a), lb = joinsGroups(b);
            return la != lb ? !la : a->depth > b->depth;
        });
        for (Member* m : order) {
            send(*m, SIGKILL);
            m->killed = true;
        }
        if (!m_root.adoptsOrphans())
            sendToRoot(SIGKILL);
    }

    const Member* memberWithPid(pid_t pid) const {
        for (const Member& m : m_members)
            if (m.pid == pid)
                return &m;
        return nullptr;
    }

    // Opens pidfds for the processes of the tree not yet held, parents first. A process counts only when the
    // pidfd names the one the snapshot saw: same start, and still in the group or session, or below the same
    // parent.
    std::vector<Member> takeNewMembers() {
        std::vector<Member> added;
        const std::vector<Seen> snapshot = treeOf(m_root, m_group, m_session, m_since);
        // The root's id and its group's named it while the snapshot was read only if the runner still held it
        // after: once it lets go, the root may be collected and its id given to another process.
        if (!m_root.isRunning())
            return added;
        for (const Seen& seen : snapshot) {
            if (m_held.contains({seen.pid, seen.stat.startTime}))
                continue;
            const int fd = openPidfd(seen.pid);
            if (fd < 0)
                continue;
            const std::optional<ProcStat> now = procStat(seen.pid);
            if (!now || now->startTime != seen.stat.startTime ||
                !((m_group > 0 && now->group == m_group) || (m_session > 0 && now->session == m_session) ||
                  now->parent == seen.stat.parent)) {
                ::close(fd);
                continue;
            }
            added.push_back({seen.pid, seen.stat.startTime, fd, now->parent, now->group, now->session, seen.depth});
            m_members.push_back(added.back());
            m_held.insert({seen.pid, seen.stat.startTime});
        }
        return added;
    }

    void send(const Member& m, int sig) {
        if (!platform::signalPidfd(m.pidfd, sig))
            return;
        if (sig == SIGKILL)
            m_root.noteKilled(m.pid, m.startTime);
        if (m_observer)
            m_observer(m.pid, sig);
    }
    // The root and its group; never a root that adopts orphans: it holds what the tree leaves until that has
    // ended, and then ends by itself.
    void sendToRoot(int sig) {
        if (m_root.sendSignal(sig) && m_observer)
            m_observer(m_root.pid(), sig);
    }

    const AgentProcess& m_root;
    const SignalObserver& m_observer;
    qulonglong m_since = 0;
    pid_t m_group = 0;
    pid_t m_session = 0;
    std::vector<Member> m_members;
    std::set<std::pair<pid_t, qulonglong>> m_held; // the members' ids and starts
};

void startInOwnProcessGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void killProcessTree(const AgentProcess& root, const SignalObserver& observer) {
    if (root.pid() <= 0)
        return;
    root.beginStop();
    const bool leftNothing = TreeStop(root, observer).run();
    root.endStop(leftNothing);
}

std::vector<ProcessInfo> processesLeftBehind(const AgentProcess& root) {
    if (root.pid() <= 0)
        return {};
    // Nothing it started can be older than it: older processes are not looked into.
    const std::optional<ProcStat> rootStat = procStat(root.pid());
    const pid_t group = root.adoptsOrphans() ? 0 : groupLedBy(root.pid());
    const pid_t session = root.adoptsOrphans() ? root.session() : 0;
    std::vector<ProcessInfo> found;
    // A process in the middle of starting its program shows no arguments until the kernel has laid them out, which
    // on a busy machine can wait for the processor: such a process is looked at again while it lives, for at most a
    // second in all.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const Seen& seen : treeOf(root, group, session, rootStat ? rootStat->startTime : 0)) {
        // Killed and not yet given the processor to die: nothing of it runs on.
        if (root.wasKilled(seen.pid, seen.stat.startTime) || platform::isDying(seen.pid))
            continue;
        QByteArray arguments = readProcFile(seen.pid, "cmdline");
        while (arguments.isEmpty() && std::chrono::steady_clock::now() < patience) {
            const std::optional<ProcStat> now = procStat(seen.pid);
            if (!now || now->isExiting() || now->startTime != seen.stat.startTime)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            arguments = readProcFile(seen.pid, "cmdline");
        }
        while (arguments.endsWith('\0'))
            arguments.chop(1);
        arguments.replace('\0', ' ');
        found.push_back({seen.pid, arguments.isEmpty()
                                       ? QLatin1Char('[') + QString::fromUtf8(seen.stat.name) + QLatin1Char(']')
                                       : QString::fromUtf8(arguments)});
    }
    std::sort(found.begin(), found.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return found;
}

} // namespace processes
} // namespace orvanta::agent
