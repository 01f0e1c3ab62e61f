#pragma once
// The processes of the machine as /proc shows them, and pidfds: a signal sent through a pidfd reaches the
// process it was opened on or none, never another that got the same id later.
#include <QByteArray>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace orvanta::platform {

// The ids of the processes /proc lists now.
std::vector<pid_t> processIds();

// A file of /proc/<pid>, whole; empty when the process is gone. Read with plain calls, safe on any thread.
QByteArray readProcFile(pid_t pid, const char* name);

struct ProcStat {
    QByteArray name;
    char state = 0; // 'Z' and 'X': ended
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    qulonglong startTime = 0; // clock ticks after boot: with the id, it names one process for good
    unsigned flags = 0;       // the kernel's flags of the process
    bool hasEnded() const { return state == 'Z' || state == 'X'; }
    // Ended, or on its way out: it runs nothing of its own any more.
    bool isExiting() const { return hasEnded() || (flags & 0x4) != 0; }
};

// /proc/<pid>/stat; nothing when the process is gone.
std::optional<ProcStat> procStat(pid_t pid);

// The children of a process, of all its threads, as the kernel lists them (none when the process is gone);
// nothing when this kernel does not list children.
std::optional<std::vector<pid_t>> childrenOf(pid_t pid);

// Whether the process will run nothing more of its own: it has ended, it is ending, or a SIGKILL waits for it
// (it dies as soon as it is given the processor).
bool isDying(pid_t pid);

// -1 when there is no such process (or no pidfds on this system).
int openPidfd(pid_t pid);
bool signalPidfd(int pidfd, int signal);
// Whether the process of the pidfd has ended (it may not be collected yet).
bool pidfdEnded(int pidfd);

// The wait status (as waitpid() gives it) of a process that has ended, for whoever did not collect it:
// - of the ended, not yet collected process `pid` that started at `startTime`, from /proc, when this process may
//   read it (the kernel shows others a 0 there);
// - of the process of `pidfd` once it has been collected, on kernels that keep it (Linux 6.15 and later).
// Nothing when it cannot be known.
std::optional<int> zombieWaitStatus(pid_t pid, qulonglong startTime);
std::optional<int> collectedWaitStatus(int pidfd);

} // namespace orvanta::platform
