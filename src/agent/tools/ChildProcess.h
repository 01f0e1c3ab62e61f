#pragma once
// A program the tools start: an argument vector (never a shell line built here), standard input from
// /dev/null, standard output and standard error on pipes, in a process group of its own so that stopping it
// reaches everything it started, also after it has exited. The process is watched through a pidfd and stays
// unreaped until reap(), so its id (and its group) keep naming it while its output is still being read.
// A pipe is never closed while something may still write to it: once reading stops early, a reader of the
// application's own takes it over and discards what comes, so that a process left running is not killed by its
// next write.
// Started under orvanta-subreaper (SpawnOptions::subreaper), the process is the subreaper, which adopts
// everything the program leaves behind: the program's end is the subreaper's report of it, and the subreaper lives
// on, holding what is left, until it is reaped.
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
        // After an interrupt, stop reading once the process has ended, even if something still holds the pipes.
        bool abandonPipesAfterInterrupt = true;
        // Once the process has ended, read what the pipes still bring for at most this long; if something it
        // left behind still holds them then, stop reading (the pipes go to the discarding reader) and leave it
        // running. None: read until they close.
        std::optional<std::chrono::milliseconds> drainAfterExit;
    };
    // Reads both pipes until both are closed and the process has ended (see abandonPipesAfterInterrupt and
    // drainAfterExit).
    PumpResult pump(const PumpOptions& options, std::stop_token stop);

    // Exit status of the program: the exit code, or the signal number for a process ended by a signal. Only after
    // pump() reported the end.
    int exitStatus() const { return m_status; }
    // Waits until the program has ended, at most `timeout`; true when it has (its status is then known).
    bool waitForExit(std::chrono::milliseconds timeout);
    // Collects the ended process (after pump() or waitForExit()); a subreaper is let go first, and what it still
    // held goes to the system.
    void reap();

    // SIGTERM to the whole group, then after a grace SIGKILL to what is left. Blocks the calling thread. Under a
    // subreaper, the stop of everything it holds (processes::killProcessTree).
    void terminateGroup(std::chrono::milliseconds grace = std::chrono::milliseconds(100)) const;

  private:
    ChildProcess() = default;
    bool checkExited();
    // The descriptors that tell of the program's end.
    void addExitWatches(std::vector<pollfd>& fds) const;

    pid_t m_pid = -1;
    int m_pidfd = -1;
    // Under a subreaper: its reports, and the pipe whose closing lets it go.
    bool m_underSubreaper = false;
    int m_reportFd = -1;
    int m_runnerFd = -1;
    int m_out = -1;
    int m_err = -1;
    bool m_exited = false;
    bool m_reaped = false;
    int m_status = 0;
};

// The current user's login shell from the password database, else "/bin/bash".
QString userLoginShell();
// orvanta-subreaper beside the running executable.
QString subreaperProgram();

} // namespace orvanta::agent::tools
