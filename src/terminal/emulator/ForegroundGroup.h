// The program in a terminal's foreground as the kernel tells of it: the processes of the terminal's foreground
// process group and all their threads, any of which may be what reads the terminal (the program's main thread, a
// thread of its own, a child it runs behind a wrapper such as `timeout`, a program of another user). What /proc
// shows every user is read for all of them: whether each thread runs or sleeps, the signals waiting for them, the
// processor time they used. The call a thread sleeps in is read where /proc lets us (our own user's programs).
#pragma once

#include <QtGlobal>

#include <sys/types.h>

#include <vector>

namespace orvanta::terminal::emulator {

class ForegroundGroup {
  public:
    // The processes of group `group` among the terminal's first process (`leader`, which leads the terminal's
    // session) and its descendants.
    ForegroundGroup(pid_t leader, pid_t group);

    const std::vector<pid_t>& processes() const { return m_processes; }
    // Every thread sleeps: none runs, waits on the disk or is stopped. True when the group has gone.
    bool isAsleep() const;
    // Asleep, no thread held up in a write, and some thread sleeps in a call that waits for input (a read, a poll), or
    // in a call we may not see.
    bool waitsForInput() const;
    // `signal` waits to be taken by one of its processes or threads.
    bool hasPendingSignal(int signal) const;
    // Processor time its processes have used, in clock ticks.
    qint64 processorTime() const;

  private:
    std::vector<pid_t> m_processes;
};

} // namespace orvanta::terminal::emulator
