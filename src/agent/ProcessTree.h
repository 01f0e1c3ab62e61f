#pragma once
// Processes that the assistant's tools start, and stopping them with everything they started.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

#include <sys/types.h>

class QProcess;

namespace orvanta::agent {

class AgentProcess;

namespace processes {
// Told of every signal sent.
using SignalObserver = std::function<void(pid_t pid, int signal)>;
void killProcessTree(const AgentProcess& root, const SignalObserver& observer);
class TreeStop;
} // namespace processes

// A child process started by a tool, as the agent tracks it: its id and whether it still runs. It holds a pidfd
// of the process, opened while the process is the runner's unreaped child, so that signals can never reach
// another process that got the same id later. The runner calls markExited() before it collects the ended
// process (from any thread); from then on nothing is signalled through it.
// A process that adopts orphans (a child subreaper running the command) keeps everything the command starts
// among its descendants: a stop signals those, never the subreaper itself, which ends once they have. What the
// command left in its session stays the command's too, also once the subreaper is gone (killed from inside):
// `session` names the command's session by its leader, the command itself.
class AgentProcess {
  public:
    explicit AgentProcess(pid_t pid, bool adoptsOrphans = false, pid_t session = 0);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool adoptsOrphans() const { return m_adoptsOrphans; }
    // The command's session, while its id still names it (its leader has not been replaced by another process of
    // the same id); 0 otherwise.
    pid_t session() const;
    // It adopts orphans and has not ended: everything of its tree descends from it.
    bool holdsItsTree() const;
    bool isRunning() const { return m_running.load(); }
    void markExited();

    // Sends `signal` (0 probes) to the process, and to its whole group when it leads a group other than ours.
    // False when nothing was sent: marked exited, already collected, or no process.
    bool sendSignal(int signal) const;

    // Whether a stop (killProcessTree) has begun for it: the runner then reports a stop, not an exit.
    bool stopRequested() const;
    // Stopped once a stop begins, wherever it was asked for: the runner's waits end at once.
    std::stop_token stopToken() const { return m_stopSource.get_token(); }
    // Whether a stop has killed the process of that id and start (it may not have had the processor to die yet).
    bool wasKilled(pid_t pid, qulonglong startTime) const;
    // Waits until every stop begun for it has sent its last signal, at most `timeout`; false when one still runs.
    // The runner waits so before it lets go of the process, which ends the stop's signals to its group.
    bool waitForStops(std::chrono::milliseconds timeout) const;
    // Whether a stop ended with looks that found nothing of the tree it had not killed: nothing of it can run on,
    // and no look at what is left would find more.
    bool stopLeftNothing() const { return m_stopLeftNothing.load(); }

  private:
    friend void processes::killProcessTree(const AgentProcess&, const processes::SignalObserver&);
    friend class processes::TreeStop;
    void beginStop() const;
    void endStop(bool leftNothing) const;
    void noteKilled(pid_t pid, qulonglong startTime) const;

    const pid_t m_pid;
    const bool m_adoptsOrphans;
    const pid_t m_session;
    qulonglong m_sessionStart = 0;
    int m_pidfd = -1;
    std::atomic<bool> m_running{true};
    mutable std::mutex m_mutex; // markExited() waits for a signal in flight
    mutable std::mutex m_stopMutex;
    mutable std::condition_variable m_stopsDone;
    mutable int m_stopsRunning = 0;
    mutable std::atomic<bool> m_stopRequested{false};
    mutable std::atomic<bool> m_stopLeftNothing{false};
    mutable std::stop_source m_stopSource;
    mutable std::set<std::pair<pid_t, qulonglong>> m_killed; // guarded by m_stopMutex
};

namespace processes {

// Makes the process start as the leader of a process group of its own, so that stopping it reaches every
// process it starts, even those whose parent has already exited.
void startInOwnProcessGroup(QProcess& process);

// Stops a process and all its descendants, with its group (or, under a root that adopts orphans, the command's
// session): nothing of it may go on once the stop has begun. The whole tree is frozen first (SIGSTOP, parents before
// their children, looked at again until no new process appears), and only then killed (SIGKILL), so that no command
// of a list runs after the one that was stopped and no process starts another; what the tree still shows after the
// kills is killed too, until a look finds nothing new. Processes whose end could wake stopped members of their
// group (the kernel continues the stopped members of a group that loses its last parent in another group of the
// session) are killed after all others, deepest first. Nothing waits for the processes to die: a process with a
// SIGKILL pending runs nothing more and starts nothing (the kernel ends a fork whose parent is being killed). A root
// that adopts orphans is not signalled, nor its group: only what descends from it, or stays in the command's
// session. Descendants are found from one look at /proc per round and signalled through pidfds opened after
// checking that they are still the processes it showed; the root through its own pidfd, its group only while the
// root is uncollected. Once the runner has let go of the root, nothing new is taken and nothing goes to the root or
// its group (their ids may name other processes by then); what is already held is still stopped and killed. Takes a
// few looks at /proc (at most half a second for a tree that forks as fast as it is looked at); call it off the main
// thread.
void killProcessTree(const AgentProcess& root, const SignalObserver& observer = {});

// A running process as a result text names it.
struct ProcessInfo {
    pid_t pid = 0;
    QString commandLine; // its arguments joined by blanks; its name in brackets when it has none
};
// What a process left running: the live processes (those ended, ending or killed aside) that descend from `root`,
// or that belong to the group it leads when that is not ours; by ascending id. The root must not be collected yet (its id then names
// it and its group). Under a root that adopts orphans that is everything the command started and did not end,
// with what it left in its session when the root is gone.
std::vector<ProcessInfo> processesLeftBehind(const AgentProcess& root);

} // namespace processes
} // namespace orvanta::agent
