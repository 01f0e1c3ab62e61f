#pragma once
// Ending what a shell started in its terminal when the shell itself did not: the processes of its session.
#include <sys/types.h>

namespace orvanta::terminal {

// Hangs up every process of the session `leader` leads, the leader aside, as the end of its terminal would:
// SIGHUP, then SIGCONT so that a stopped one acts on it. What ignores hang-ups (nohup) lives on, and so does
// what has left the session (setsid); nothing outside it is ever signalled. The processes are found in /proc and
// each is signalled through a pidfd opened after checking that it is still the process found, in the session.
// Processes started meanwhile are looked for again, for a few rounds. `leader` must not be collected yet (it may
// be a zombie): until then no other session can carry its id. Returns how many processes were hung up; none
// where there are no pidfds. Safe on any thread.
int hangUpSession(pid_t leader);

} // namespace orvanta::terminal
