#pragma once
// The end of a pane's shell: hung up as closing its terminal does, and killed when it has not ended shortly after,
// with every process of its session hung up in its place: a shell that has not ended may not have passed the
// hang-up on to its jobs (too slow on a loaded machine, or deaf to hang-ups).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace orvanta::terminal {

namespace emulator {
class PtyProcess;
}

// Hangs up every process of the session `leader` leads, the leader aside, as the end of its terminal would:
// SIGHUP, then SIGCONT so that a stopped one acts on it. What ignores hang-ups (nohup) lives on, and so does
// what has left the session (setsid); nothing outside it is ever signalled. The processes are found in /proc and
// each is signalled through a pidfd opened after checking that it is still the process found, in the session.
// Processes started meanwhile are looked for again, for a few rounds. `leader` must not be collected yet (it may
// be a zombie): until then no other session can carry its id. Returns how many processes were hung up; none
// where there are no pidfds. Safe on any thread.
int hangUpSession(pid_t leader);

// The shells being ended, so that the application can wait for them before it quits: once it has gone, a shell
// that does not end on its hang-up is no longer killed, nor its session hung up. Main thread.
class EndingShells {
  public:
    EndingShells();
    ~EndingShells();
    EndingShells(const EndingShells&) = delete;
    EndingShells& operator=(const EndingShells&) = delete;

    // Hangs up the program `process` runs, when it runs; if it has not ended `graceMs` later, `kill` gets its
    // process id (off the main thread, the process not collected yet) and then every process of its session is
    // hung up (hangUpSession).
    void end(emulator::PtyProcess& process, int graceMs, std::function<void(pid_t)> kill);
    // Waits until every shell ended here has ended, with its session hung up where it was killed; at most `timeout`.
    // False when one has not.
    bool waitForAll(std::chrono::milliseconds timeout);

  private:
    struct Ending;
    void forgetEnded();
    std::vector<std::shared_ptr<Ending>> m_endings;
};

} // namespace orvanta::terminal
