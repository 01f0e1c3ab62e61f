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
    bool hasEnded() const { return state == 'Z' || state == 'X'; }
};

// /proc/<pid>/stat; nothing when the process is gone.
std::optional<ProcStat> procStat(pid_t pid);

// -1 when there is no such process (or no pidfds on this system).
int openPidfd(pid_t pid);
bool signalPidfd(int pidfd, int signal);

} // namespace orvanta::platform
