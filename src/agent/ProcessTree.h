#pragma once
// Processes that the assistant's tools start, and stopping them with everything they started.
#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

class QProcess;

namespace orvanta::agent {

// A child process started by a tool, as the agent tracks it: its id and whether it still runs. The runner that
// started it calls markExited() once the process has ended (from any thread).
class AgentProcess {
  public:
    explicit AgentProcess(pid_t pid) : m_pid(pid) {}
    pid_t pid() const { return m_pid; }
    bool isRunning() const { return m_running.load(); }
    void markExited() { m_running.store(false); }

  private:
    const pid_t m_pid;
    std::atomic<bool> m_running{true};
};

namespace processes {

// Makes the process start as the leader of a process group of its own, so that stopping it reaches every
// process it starts, even those whose parent has already exited.
void startInOwnProcessGroup(QProcess& process);

// Process ids in pgrep's output: one per line, blanks around them ignored, other lines skipped.
std::vector<pid_t> parsePgrepOutput(const QByteArray& output);
// The direct children of a process, from "/usr/bin/pgrep -P <pid>"; none when pgrep fails.
std::vector<pid_t> childProcesses(pid_t parent);

// Sends a signal; a process that leads its own group (and not ours) is signalled with its whole group.
using SignalObserver = std::function<void(pid_t pid, int signal)>;

// Stops a process and all its descendants, children before parents: SIGTERM, 100 ms, SIGKILL for what is
// still there. Blocks the calling thread; call it off the main thread.
void killProcessTree(pid_t root, const SignalObserver& observer = {});

} // namespace processes
} // namespace orvanta::agent
