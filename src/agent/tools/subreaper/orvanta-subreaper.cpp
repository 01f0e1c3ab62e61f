// orvanta-subreaper: runs one command of the assistant's shell tool and adopts everything the command leaves
// behind, so that the processes a command starts stay its descendants whatever they do to their session, group or
// environment (setsid, env -i, double forks, daemons): a stop finds them all by their ancestry.
//
//   orvanta-subreaper <program> [<argument>...]
//
// It reads no options: <program> is started with the arguments that follow it as its whole argument vector
// (<program> being its argv[0]), in a session of its own, with standard input, output and error as this program
// got them. The runner gives it two more descriptors:
//   3  a SOCK_SEQPACKET socket it sends its reports on, each two 32-bit integers {kind, value}: started (the
//      command's process id, with a pidfd of it), notStarted (the errno of a failed start), ended (the command's
//      wait status), empty (it ends by itself, holding nothing);
//   4  a pipe it reads the runner's word from: one byte lets the command run; once the runner closes its end,
//      this program ends and what it adopted goes to the system, as it would have without it. A command that
//      was not let run never runs.
// The command is created before it may run, so that the runner holds it (its id, a pidfd, its place in the
// processes it watches) before any of its code runs: nothing the command does can come first. The command's end is
// reported before it is collected, so that its status is there for the runner when its pidfd tells of the end.
// It also ends once the command has ended and nothing it adopted is left. No signal but SIGKILL ends it.
// `orvanta-subreaper --version` answers the updater's question whether it runs (updates/install/VersionAnswer.h).
#include "agent/tools/SubreaperProtocol.h"
#include "updates/install/VersionAnswer.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace protocol = orvanta::agent::tools::subreaper;
using protocol::Report;

// One message; with `fd`, the descriptor travels with it. A runner that has gone away is no error.
void report(Report::Kind kind, std::int32_t value, int fd = -1) {
    const Report r{std::int32_t(kind), value};
    iovec data{const_cast<Report*>(&r), sizeof r};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    while (::sendmsg(protocol::reportFd, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void notStarted(int error) {
    report(Report::notStarted, error);
    ::_exit(127);
}

ssize_t readRetrying(int fd, void* buffer, std::size_t size) {
    ssize_t got;
    do
        got = ::read(fd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// The wait status waitpid() would give for what waitid() told.
int waitStatus(const siginfo_t& info) {
    switch (info.si_code) {
    case CLD_EXITED:
        return (info.si_status & 0xff) << 8;
    case CLD_DUMPED:
        return (info.si_status & 0x7f) | 0x80;
    default:
        return info.si_status & 0x7f;
    }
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

    // gate: the command waits on it until the runner's word; failed: where it tells of a failed exec.
    int gate[2];
    int failed[2];
    if (::pipe2(gate, O_CLOEXEC) != 0 || ::pipe2(failed, O_CLOEXEC) != 0)
        notStarted(errno);
    const pid_t command = ::fork();
    if (command < 0)
        notStarted(errno);
    if (command == 0) {
        ::close(protocol::reportFd);
        ::close(protocol::runnerFd);
        ::close(gate[1]);
        ::close(failed[0]);
        ::setsid();
        char word = 0;
        if (readRetrying(gate[0], &word, 1) != 1)
            ::_exit(127); // not let run
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::execv(argv[1], argv + 1);
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(failed[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(gate[0]);
    ::close(failed[1]);
    // Its own child, not yet collected: the pidfd names it and nothing else.
    const int pidfd = int(::syscall(SYS_pidfd_open, command, 0));
    report(Report::started, command, pidfd);
    if (pidfd >= 0)
        ::close(pidfd);

    char word = 0;
    if (readRetrying(protocol::runnerFd, &word, 1) != 1 || word != protocol::goAhead) {
        // Let go before it ran: it never runs.
        ::kill(command, SIGKILL);
        ::waitpid(command, nullptr, 0);
        return 0;
    }
    [[maybe_unused]] const ssize_t sent = ::write(gate[1], &protocol::goAhead, 1);
    ::close(gate[1]);
    // Until it runs the program (or fails to): a runner that lets go meanwhile still ends it.
    for (;;) {
        pollfd fds[] = {{failed[0], POLLIN, 0}, {protocol::runnerFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0) {
            ::kill(command, SIGKILL);
            ::waitpid(command, nullptr, 0);
            return 0;
        }
    }
    int error = 0;
    const ssize_t got = readRetrying(failed[0], &error, sizeof error);
    ::close(failed[0]);
    if (got == ssize_t(sizeof error)) {
        ::waitpid(command, nullptr, 0);
        notStarted(error);
    }

    // It holds none of the command's output: the pipes end when the command's processes close them.
    if (const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(null, fd);
        ::close(null);
    }

    bool commandEnded = false;
    for (;;) {
        for (;;) {
            // Looked at before it is collected: the command's end is told while the command can still be seen.
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ECHILD && commandEnded) {
                    // Nothing left to hold. Said first: an end of its own is then told from being killed.
                    report(Report::empty, 0);
                    return 0;
                }
                break;
            }
            if (info.si_pid == 0)
                break;
            if (info.si_pid == command && !commandEnded) {
                commandEnded = true;
                report(Report::ended, waitStatus(info));
            }
            siginfo_t collected{};
            ::waitid(P_PID, id_t(info.si_pid), &collected, WEXITED);
        }
        pollfd fds[] = {{protocol::runnerFd, POLLIN, 0}, {childEvents, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return 1;
        if (fds[0].revents != 0)
            return 0; // the runner has let go
        signalfd_siginfo events[8];
        while (::read(childEvents, events, sizeof events) > 0) {
        }
    }
}
