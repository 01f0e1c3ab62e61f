// orvanta-subreaper: runs one command of the assistant's shell tool and adopts everything the command leaves
// behind, so that the processes a command starts stay its descendants whatever they do to their session, group or
// environment (setsid, env -i, double forks, daemons): a stop finds them all by their ancestry.
//
//   orvanta-subreaper <program> [<argument>...]
//
// It reads no options: <program> is started with the arguments that follow it as its whole argument vector
// (<program> being its argv[0]), in a session of its own, with standard input, output and error as this program
// got them. The runner gives it two more descriptors:
//   3  a pipe it writes its reports to, each two 32-bit integers {kind, value}: started (the command's process
//      id), notStarted (the errno of the failed start), ended (the command's exit code, or the signal that ended
//      it);
//   4  a pipe it reads nothing from: once the runner closes its end, this program ends and what it adopted goes to
//      the system, as it would have without it.
// It also ends once the command has ended and nothing it adopted is left. No signal but SIGKILL ends it.
// `orvanta-subreaper --version` answers the updater's question whether it runs (updates/install/VersionAnswer.h).
#include "agent/tools/SubreaperProtocol.h"
#include "updates/install/VersionAnswer.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using orvanta::agent::tools::subreaper::Report;

constexpr int reportFd = 3;
constexpr int runnerFd = 4;

void report(Report::Kind kind, std::int32_t value) {
    const Report r{std::int32_t(kind), value};
    // Atomic (it is shorter than PIPE_BUF); a runner that has gone away is no error.
    [[maybe_unused]] const ssize_t n = ::write(reportFd, &r, sizeof r);
}

[[noreturn]] void notStarted(int error) {
    report(Report::notStarted, error);
    ::_exit(127);
}

} // namespace

int main(int argc, char** argv) {
    if (orvanta::updates::install::answerVersion(argc, argv, ORVANTA_PROGRAM_NAME, ORVANTA_VERSION))
        return 0;
    if (argc < 2)
        notStarted(EINVAL);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        notStarted(errno);
    // Only SIGKILL ends it: a stop's signals are for the command, and what it adopted needs it until they end.
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    ::sigprocmask(SIG_SETMASK, &all, &before);
    sigset_t children;
    sigemptyset(&children);
    sigaddset(&children, SIGCHLD);
    const int childEvents = ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
    if (childEvents < 0)
        notStarted(errno);

    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0)
        notStarted(errno);
    const pid_t command = ::fork();
    if (command < 0)
        notStarted(errno);
    if (command == 0) {
        ::close(reportFd);
        ::close(runnerFd);
        ::close(started[0]);
        ::setsid();
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::execv(argv[1], argv + 1);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(started[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(started[1]);
    int error = 0;
    ssize_t got;
    do
        got = ::read(started[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(started[0]);
    if (got == ssize_t(sizeof error)) {
        ::waitpid(command, nullptr, 0);
        notStarted(error);
    }
    report(Report::started, command);

    // It holds none of the command's output: the pipes end when the command's processes close them.
    if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(null, fd);
        ::close(null);
    }

    bool commandEnded = false;
    for (;;) {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ECHILD && commandEnded)
                    return 0; // nothing left to hold
                break;
            }
            if (info.si_pid == 0)
                break;
            if (info.si_pid == command) {
                commandEnded = true;
                report(Report::ended, info.si_status);
            }
        }
        pollfd fds[] = {{runnerFd, POLLIN, 0}, {childEvents, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents != 0)
            return 0; // the runner has let go
        signalfd_siginfo events[8];
        while (::read(childEvents, events, sizeof events) > 0) {
        }
    }
}
