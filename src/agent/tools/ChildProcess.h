#pragma once
// A program the tools start: an argument vector (never a shell line built here), standard input from
// /dev/null, standard output and standard error on pipes, in a process group of its own so that stopping it
// reaches everything it started, also after it has exited. The process is watched through a pidfd and stays
// unreaped until reap(), so its id (and its group) keep naming it while its output is still being read.
// A pipe is never closed while something may still write to it: once reading stops early, a reader of the
// application's own takes it over and discards what comes, so that a process left running is not killed by its
// next write.
// Started under orvanta-subreaper (SpawnOptions::subreaper), the process is the subreaper, which adopts
// everything the program leaves behind and lives on, holding what is left, until it is reaped. The program's end
// is seen through a pidfd of the program itself, so nothing the program does to the subreaper (stopping it,
// tracing it, killing it) can hide it or hold a wait: its status is the subreaper's report, or, when the subreaper
// cannot report, the kernel's.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <poll.h>
#include <sys/types.h>

namespace orvanta::agent::tools {

struct SpawnOptions {
    QString program;
    QStringList arguments;    // after the program name
    QString workingDirectory; // empty: the application's own
    // A session of its own: no controlling terminal, so nothing in it can stop on terminal input or take the
    // terminal the application was started from. Otherwise only a process group of its own.
    bool newSession = false;
    // Standard output and error go to /dev/null instead of pipes (for programs that may outlive the wait).
    bool discardOutput = false;
    // "NAME=value" entries added to the application's environment (replacing a variable of the same name).
    QList<QByteArray> environment = {};
    // orvanta-subreaper's path: the program runs under it, in a session of its own (whatever newSession says).
    // Empty: the program is started directly.
    QString subreaper = {};
    // Under a subreaper: the program is created, but none of it runs until release().
    bool held = false;
};

class ChildProcess {
  public:
    enum class Stream { out, err };

    // Starts the program; nothing and the reason (errorText) when it cannot start, also when an argument holds a
    // NUL character (it would end the argument there: the program would get less than it was given).
    static std::unique_ptr<ChildProcess> start(const SpawnOptions& options, QString* errorText);
    ~ChildProcess(); // lets go of the pipes; an unreaped process is reaped (after it ends) on a thread of its own

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The process started: the program, or the subreaper that runs it.
    pid_t pid() const { return m_pid; }
    bool isSubreaper() const { return m_underSubreaper; }
    // The program's own process (under a subreaper, its child); the leader of its session there.
    pid_t programPid() const { return m_underSubreaper ? m_programPid : m_pid; }
    // A held program runs from now on. False when it can no longer run (the subreaper is gone).
    bool release();

    struct PumpResult {
        bool exited = false; // the process itself has ended
        bool deadlineHit = false;
        bool stopped = false; // stop was requested
    };
    struct PumpOptions {
        std::size_t readSize = 65536;
        // Called with every chunk read, in order per stream; `afterExit` once the process itself has ended.
        std::function<void(Stream, QByteArrayView chunk, bool afterExit)> onData;
        // Called once when the process has ended (before the output that follows it).
        std::function<void(int status)> onExit;
        // Called once when stop is requested or the deadline passes; the default stops the whole group (under a
        // subreaper, everything it holds).
        std::function<void(bool deadline)> onInterrupt;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        // After an interrupt (once onInterrupt has returned), stop reading at once, after what the pipes already
        // hold, even if something still holds them; the process's end is not waited for.
        bool abandonPipesAfterInterrupt = true;
        // Once the process has ended, read what the pipes still bring for at most this long; if something it
        // left behind still holds them then, stop reading (the pipes go to the discarding reader) and leave it
        // running. None: read until they close.
        std::optional<std::chrono::milliseconds> drainAfterExit;
    };
    // Reads both pipes until both are closed and the process has ended (see abandonPipesAfterInterrupt and
    // drainAfterExit). A stop requested through `stop` interrupts it.
    PumpResult pump(const PumpOptions& options, std::stop_token stop);

    // Exit status of the program: the exit code, or the signal number for a process ended by a signal. Only after
    // pump() reported the end.
    int exitStatus() const { return m_status; }
    bool endedBySignal() const { return m_signalled; }
    // False when nothing could tell how it ended (its subreaper was killed, and the kernel keeps no status of
    // processes collected by others).
    bool statusKnown() const { return m_statusKnown; }
    // Under a subreaper, when the program itself could not be run: the errno of the failed start.
    std::optional<int> launchError() const { return m_launchError; }
    // Under a subreaper not yet let go: it has ended by itself, which it does once the program has ended and
    // nothing it adopted is left. Then nothing of the program runs on.
    bool subreaperEndedEmpty() const;
    // Under a subreaper not yet let go: it has ended, or a SIGKILL waits for it, other than by itself once it held
    // nothing (killed, say). What the program starts from then on is no one's descendant: no look finds all of it.
    bool subreaperLost();
    // Waits until the program has ended, at most `timeout`; true when it has (its status is then known).
    bool waitForExit(std::chrono::milliseconds timeout);
    // Collects the ended process (after pump() or waitForExit()); a subreaper is let go first, and what it still
    // held goes to the system. A subreaper is ended with SIGKILL (stopped or traced by what it ran, it would not
    // end by itself) and never waited for: if it has not ended yet, it is collected elsewhere once it has.
    void reap();

    // Stops the whole group: frozen first (SIGSTOP to the group at once), so that nothing of it goes on while it is
    // killed, then SIGKILL to the group. Under a subreaper, the stop of everything it holds
    // (processes::killProcessTree).
    void terminateGroup() const;

  private:
    ChildProcess() = default;
    bool checkExited();
    // Reads the subreaper's reports that have come.
    void takeReports();
    // The program's status once it has ended, when no report of the subreaper tells it.
    void takeStatusWithoutReport();
    void setWaitStatus(int status);
    // The descriptors that tell of the program's end.
    void addExitWatches(std::vector<pollfd>& fds) const;
    // How long a wait for the program's end may sleep before it looks again (-1: until a descriptor wakes it).
    int exitLookIntervalMs() const;

    pid_t m_pid = -1;
    int m_pidfd = -1;
    // Under a subreaper: its reports, the pipe whose closing lets it go, and the program itself.
    bool m_underSubreaper = false;
    int m_reportFd = -1;
    int m_runnerFd = -1;
    pid_t m_programPid = -1;
    int m_programPidfd = -1;
    qulonglong m_programStart = 0;
    // When the program was first seen ended without the subreaper's report.
    std::optional<std::chrono::steady_clock::time_point> m_unreportedEnd;
    int m_out = -1;
    int m_err = -1;
    bool m_exited = false;
    bool m_reaped = false;
    int m_status = 0;
    bool m_signalled = false;
    bool m_statusKnown = true;
    std::optional<int> m_launchError;
    bool m_subreaperEmpty = false; // it told that it ends by itself, holding nothing
};

// The current user's login shell from the password database, else "/bin/bash".
QString userLoginShell();
// orvanta-subreaper beside the running executable.
QString subreaperProgram();

} // namespace orvanta::agent::tools
