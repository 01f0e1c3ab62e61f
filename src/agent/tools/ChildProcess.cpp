#include "agent/tools/ChildProcess.h"

#include "agent/ProcessTree.h"
#include "platform/ProcessTable.h"
#include "agent/tools/SubreaperProtocol.h"
#include "terminal/ShellLaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvanta::agent::tools {
namespace {

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Wakes a poll() when stop is requested.
class StopWake {
  public:
    explicit StopWake(std::stop_token stop)
        : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_callback(stop, [this] {
              const uint64_t one = 1;
              [[maybe_unused]] const auto n = ::write(m_fd, &one, sizeof one);
          }) {}
    ~StopWake() { ::close(m_fd); }
    int fd() const { return m_fd; }

  private:
    int m_fd;
    std::stop_callback<std::function<void()>> m_callback;
};

// Takes over the read ends of pipes that processes left running still hold, and discards what they write until
// they close them. One thread for the whole application; it ends (closing what it holds) when the application does.
class PipeDiscard {
  public:
    static PipeDiscard& instance() {
        static PipeDiscard discard;
        return discard;
    }

    void adopt(int fd) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::lock_guard lock(m_mutex);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (m_epoll < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            return;
        }
        m_fds.insert(fd);
    }

  private:
    PipeDiscard() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_wake;
        if (m_epoll >= 0 && m_wake >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event) == 0)
            m_thread = std::thread([this] { run(); });
    }
    ~PipeDiscard() {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        for (int fd : m_fds)
            ::close(fd);
        for (int fd : {m_epoll, m_wake})
            if (fd >= 0)
                ::close(fd);
    }

    void run() {
        std::vector<char> buffer(65536);
        epoll_event events[16];
        for (;;) {
            const int n = ::epoll_wait(m_epoll, events, 16, -1);
            if (n < 0 && errno != EINTR)
                return;
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == m_wake)
                    return;
                ssize_t got = 0;
                while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
                }
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    std::lock_guard lock(m_mutex);
                    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    m_fds.erase(fd);
                }
            }
        }
    }

    std::mutex m_mutex;
    std::set<int> m_fds;
    int m_epoll;
    int m_wake;
    std::thread m_thread;
};

// Stops reading a pipe without closing it on a writer.
void letGoOfPipe(int& fd) {
    if (fd >= 0)
        PipeDiscard::instance().adopt(fd);
    fd = -1;
}

// A copy of `fd` above the descriptors a child is given, so that giving them cannot overwrite it first.
int above(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return copy;
}

// The subreaper's next report, with the descriptor it carries (or -1); waiting for it at most `timeoutMs` (0: not
// at all). Nothing when none came; `closed` tells when the subreaper has closed its end.
std::optional<subreaper::Report> readReport(int fd, int timeoutMs, int* carried = nullptr, bool* closed = nullptr) {
    if (carried)
        *carried = -1;
    if (closed)
        *closed = false;
    pollfd p{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return std::nullopt;
    subreaper::Report report;
    iovec data{&report, sizeof report};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header), sizeof received);
            if (carried && *carried < 0)
                *carried = received;
            else
                ::close(received);
        }
    }
    if (got == 0 && closed)
        *closed = true;
    if (got != ssize_t(sizeof report))
        return std::nullopt;
    return report;
}

// How long the end of a program under a subreaper waits for the subreaper's report of it, at most: it comes at
// once unless something holds the subreaper, and the kernel tells the status meanwhile anyway.
constexpr std::chrono::milliseconds reportWait(100);

// Stopped, or held by a tracer: it does nothing until someone else lets it go on.
bool isHeld(pid_t pid) {
    const std::optional<platform::ProcStat> stat = platform::procStat(pid);
    return stat && (stat->state == 'T' || stat->state == 't');
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const SpawnOptions& options, QString* errorText) {
    for (const QString& argument : options.arguments) {
        if (argument.contains(QChar(0))) {
            if (errorText)
                *errorText = QStringLiteral("Could not start ") + options.program +
                             QStringLiteral(": an argument holds a NUL character");
            return nullptr;
        }
    }
    const bool underSubreaper = !options.subreaper.isEmpty();
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    int reportPipe[2] = {-1, -1};
    int runnerPipe[2] = {-1, -1};
    const auto closeAll = [&] {
        for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &reportPipe[0], &reportPipe[1],
                        &runnerPipe[0], &runnerPipe[1]})
            closeFd(*fd);
    };
    if ((!options.discardOutput && (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)) ||
        (underSubreaper && (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, reportPipe) != 0 ||
                            ::pipe2(runnerPipe, O_CLOEXEC) != 0))) {
        const int error = errno;
        closeAll();
        if (errorText)
            *errorText = errnoText(error);
        return nullptr;
    }
    if (underSubreaper) {
        reportPipe[1] = above(reportPipe[1]);
        runnerPipe[0] = above(runnerPipe[0]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.discardOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    }
    if (underSubreaper) {
        posix_spawn_file_actions_adddup2(&actions, reportPipe[1], subreaper::reportFd);
        posix_spawn_file_actions_adddup2(&actions, runnerPipe[0], subreaper::runnerFd);
    }
    // Nothing of the application (terminal masters, sockets) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, underSubreaper ? subreaper::runnerFd + 1 : 3);
    const QByteArray directory = QFile::encodeName(options.workingDirectory);
    if (!options.workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession || underSubreaper) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    // The subreaper reads no options: the program and its arguments follow its name as they are.
    const QByteArray program = QFile::encodeName(underSubreaper ? options.subreaper : options.program);
    std::vector<QByteArray> argStorage;
    argStorage.push_back(program);
    if (underSubreaper)
        argStorage.push_back(QFile::encodeName(options.program));
    for (const QString& a : options.arguments)
        argStorage.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStorage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The application's environment, less the variables that the additions replace, then the additions.
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArrayView text(*entry);
        const qsizetype equals = text.indexOf('=');
        const QByteArrayView name = text.first(equals < 0 ? text.size() : equals + 1);
        const bool replaced = std::any_of(options.environment.cbegin(), options.environment.cend(),
                                          [&](const QByteArray& added) { return added.startsWith(name); });
        if (!replaced)
            envp.push_back(*entry);
    }
    std::vector<QByteArray> added(options.environment.cbegin(), options.environment.cend());
    for (QByteArray& entry : added)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(outPipe[1]);
    closeFd(errPipe[1]);
    closeFd(reportPipe[1]);
    closeFd(runnerPipe[0]);
    if (rc != 0) {
        closeAll();
        if (errorText)
            *errorText = QStringLiteral("Could not start ") +
                         (underSubreaper ? options.subreaper : options.program) + QStringLiteral(": ") + errnoText(rc);
        return nullptr;
    }

    pid_t programPid = -1;
    int programPidfd = -1;
    if (underSubreaper) {
        // The program is created at once, held until it is let run: its id and a pidfd of it come first.
        const std::optional<subreaper::Report> report = readReport(reportPipe[0], 10000, &programPidfd);
        if (!report || report->kind != subreaper::Report::started || programPidfd < 0) {
            closeFd(programPidfd);
            closeAll();
            ::waitpid(pid, nullptr, 0);
            if (errorText)
                *errorText = QStringLiteral("Could not start ") + options.program + QStringLiteral(": ") +
                             (report && report->kind == subreaper::Report::notStarted
                                  ? errnoText(report->value)
                                  : QStringLiteral("%1 ended before it").arg(options.subreaper));
            return nullptr;
        }
        programPid = report->value;
    }

    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->m_pid = pid;
    child->m_pidfd = platform::openPidfd(pid);
    child->m_underSubreaper = underSubreaper;
    child->m_reportFd = std::exchange(reportPipe[0], -1);
    child->m_runnerFd = std::exchange(runnerPipe[1], -1);
    child->m_out = outPipe[0];
    child->m_err = errPipe[0];
    if (underSubreaper) {
        child->m_programPid = programPid;
        child->m_programPidfd = programPidfd;
        // It cannot have ended yet: it waits for its word.
        const std::optional<platform::ProcStat> stat = platform::procStat(programPid);
        child->m_programStart = stat ? stat->startTime : 0;
        if (!options.held)
            child->release();
    }
    return child;
}

bool ChildProcess::release() {
    if (m_runnerFd < 0)
        return false;
    ssize_t sent;
    do
        sent = ::write(m_runnerFd, &subreaper::goAhead, 1);
    while (sent < 0 && errno == EINTR);
    return sent == 1;
}

ChildProcess::~ChildProcess() {
    letGoOfPipe(m_out);
    letGoOfPipe(m_err);
    closeFd(m_reportFd);
    closeFd(m_runnerFd); // a subreaper ends when let go
    closeFd(m_programPidfd);
    if (!m_reaped && m_pid > 0) {
        // Still running (or not yet collected): wait for it elsewhere, so no zombie is left behind.
        const pid_t pid = m_pid;
        const int pidfd = std::exchange(m_pidfd, -1);
        std::thread([pid, pidfd] {
            siginfo_t info{};
            if (pidfd >= 0) {
                ::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED);
                ::close(pidfd);
            } else {
                ::waitpid(pid, nullptr, 0);
            }
        }).detach();
        return;
    }
    closeFd(m_pidfd);
}

void ChildProcess::setWaitStatus(int status) {
    m_statusKnown = true;
    m_signalled = WIFSIGNALED(status);
    m_status = m_signalled ? WTERMSIG(status) : WEXITSTATUS(status);
}

void ChildProcess::takeStatusWithoutReport() {
    // From the kernel: while no one has collected the program, /proc still tells its status; once another (the
    // system, after its subreaper was killed) has, only a pidfd does, on kernels that keep it.
    if (const std::optional<int> status = platform::zombieWaitStatus(m_programPid, m_programStart))
        setWaitStatus(*status);
    else if (const std::optional<int> collected = platform::collectedWaitStatus(m_programPidfd))
        setWaitStatus(*collected);
    else
        m_statusKnown = false;
}

void ChildProcess::takeReports() {
    while (m_reportFd >= 0) {
        bool closed = false;
        const std::optional<subreaper::Report> report = readReport(m_reportFd, 0, nullptr, &closed);
        if (closed) {
            closeFd(m_reportFd); // the subreaper has ended: what it did not report, the kernel tells
            return;
        }
        if (!report)
            return;
        if (report->kind == subreaper::Report::empty) {
            m_subreaperEmpty = true;
        } else if (m_exited) {
            // Its end is already known (from the kernel, while the subreaper was held).
        } else if (report->kind == subreaper::Report::ended) {
            m_exited = true;
            setWaitStatus(report->value);
        } else if (report->kind == subreaper::Report::notStarted) {
            m_exited = true;
            m_launchError = report->value;
            m_statusKnown = false;
        }
    }
}

bool ChildProcess::checkExited() {
    if (m_exited)
        return true;
    if (!m_underSubreaper) {
        siginfo_t info{};
        const int rc = m_pidfd >= 0 ? ::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED | WNOWAIT | WNOHANG)
                                    : ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT | WNOHANG);
        if (rc != 0 || info.si_pid == 0)
            return false;
        m_exited = true;
        m_signalled = info.si_code != CLD_EXITED;
        m_status = info.si_status; // exit code, or the signal for a killed process
        return true;
    }
    // The subreaper's reports: the program's end, or that it could not run.
    takeReports();
    if (m_exited)
        return true;
    if (!platform::pidfdEnded(m_programPidfd))
        return false;
    // Ended without a report so far: the subreaper reports at once, unless something holds it (it is stopped,
    // traced or gone); then, or after a short wait, the kernel's word is taken.
    const auto now = std::chrono::steady_clock::now();
    if (!m_unreportedEnd)
        m_unreportedEnd = now;
    if (m_reportFd >= 0 && now - *m_unreportedEnd < reportWait && !platform::pidfdEnded(m_pidfd) && !isHeld(m_pid))
        return false;
    m_exited = true;
    takeStatusWithoutReport();
    return true;
}

bool ChildProcess::subreaperEndedEmpty() const {
    if (!m_underSubreaper || m_pidfd < 0 || m_runnerFd < 0 || m_reaped)
        return false;
    siginfo_t info{};
    if (::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return false;
    return info.si_code == CLD_EXITED && info.si_status == 0;
}

bool ChildProcess::subreaperLost() {
    if (!m_underSubreaper || m_pidfd < 0 || m_runnerFd < 0 || m_reaped)
        return false;
    // Running (stopped or traced, too), it still adopts what the program leaves.
    if (!platform::isDying(m_pid))
        return false;
    // Ended or ending, it has sent every report it will send: ending by itself, it first tells that it held nothing.
    takeReports();
    return !m_subreaperEmpty;
}

void ChildProcess::addExitWatches(std::vector<pollfd>& fds) const {
    for (int fd : {m_reportFd, m_underSubreaper ? m_programPidfd : m_pidfd})
        if (fd >= 0)
            fds.push_back(pollfd{fd, POLLIN, 0});
}

int ChildProcess::exitLookIntervalMs() const {
    if (!m_underSubreaper)
        return m_pidfd >= 0 ? -1 : 20; // without a pidfd: look at the process now and then
    // A program that ended unreported: the subreaper's report is looked for again shortly.
    return m_unreportedEnd ? 5 : -1;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!checkExited()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        std::vector<pollfd> fds;
        addExitWatches(fds);
        const int interval = exitLookIntervalMs();
        ::poll(fds.data(), nfds_t(fds.size()), interval < 0 ? int(left.count()) : std::min<int>(interval, int(left.count())));
    }
    return true;
}

void ChildProcess::reap() {
    if (m_reaped || m_pid <= 0)
        return;
    closeFd(m_reportFd);
    closeFd(m_runnerFd); // a subreaper ends when let go
    siginfo_t info{};
    if (m_underSubreaper && m_pidfd >= 0) {
        // Let go, it has nothing more to do than to end, which SIGKILL does as well; and stopped or traced by what
        // it ran (now or a moment from now), it would never end by itself.
        if (!platform::pidfdEnded(m_pidfd))
            platform::signalPidfd(m_pidfd, SIGKILL);
        // Collected now if it has ended; otherwise elsewhere once it has (see the destructor), without a wait here:
        // on a busy machine a process may take a while to be given the processor to end, and a tracer is told of
        // a traced process's end before its parent is.
        if (::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0) {
            closeFd(m_programPidfd);
            return;
        }
    } else if (m_pidfd >= 0) {
        ::waitid(P_PIDFD, id_t(m_pidfd), &info, WEXITED);
    } else {
        ::waitid(P_PID, id_t(m_pid), &info, WEXITED);
    }
    if (!m_exited) {
        m_exited = true;
        m_signalled = info.si_code != CLD_EXITED;
        m_status = info.si_status;
    }
    m_reaped = true;
    closeFd(m_pidfd);
    closeFd(m_programPidfd);
}

void ChildProcess::terminateGroup() const {
    if (m_pid <= 0 || m_reaped)
        return;
    if (isSubreaper()) {
        processes::killProcessTree(AgentProcess(m_pid, true, m_programPid));
        return;
    }
    // The leader stays a zombie until reaped, so the group's id names it while anything of it is left. A signal to
    // a group reaches every member at once, also one being forked: frozen, none can start another before the kill.
    ::kill(-m_pid, SIGSTOP);
    ::kill(-m_pid, SIGKILL);
}

ChildProcess::PumpResult ChildProcess::pump(const PumpOptions& options, std::stop_token stop) {
    PumpResult result;
    StopWake wake(stop);
    std::vector<char> buffer(std::max<std::size_t>(options.readSize, 1));
    bool interrupted = false;

    const auto interrupt = [&](bool deadline) {
        if (interrupted)
            return;
        interrupted = true;
        if (deadline)
            result.deadlineHit = true;
        else
            result.stopped = true;
        if (options.onInterrupt)
            options.onInterrupt(deadline);
        else
            terminateGroup();
    };
    std::optional<std::chrono::steady_clock::time_point> drainEnd;
    const auto noteExit = [&] {
        if (!result.exited && checkExited()) {
            result.exited = true;
            if (options.drainAfterExit)
                drainEnd = std::chrono::steady_clock::now() + *options.drainAfterExit;
            if (options.onExit)
                options.onExit(m_status);
        }
    };

    // Reads one chunk of a pipe that poll() found ready.
    const auto readFrom = [&](int& fd) {
        const Stream stream = &fd == &m_out ? Stream::out : Stream::err;
        // The end of the process is seen before the output that follows it.
        noteExit();
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            if (options.onData)
                options.onData(stream, QByteArrayView(buffer.data(), got), result.exited);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeFd(fd);
        }
    };

    for (;;) {
        noteExit();
        const bool pipesOpen = m_out >= 0 || m_err >= 0;
        if (!pipesOpen && result.exited)
            break;
        if (interrupted && options.abandonPipesAfterInterrupt) {
            // What the pipes hold already is read; nothing more is waited for: the stop has left nothing that
            // could write (a process being killed may take a while to die on a busy machine).
            for (int reads = 0; reads < 256 && (m_out >= 0 || m_err >= 0); ++reads) {
                pollfd ready[] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
                if (::poll(ready, 2, 0) <= 0)
                    break;
                for (int i = 0; i < 2; ++i)
                    if ((ready[i].revents & (POLLIN | POLLHUP | POLLERR)) && (i == 0 ? m_out : m_err) >= 0)
                        readFrom(i == 0 ? m_out : m_err);
            }
            noteExit();
            break;
        }
        if (drainEnd && std::chrono::steady_clock::now() >= *drainEnd)
            break; // a process it left running holds the pipes: it keeps running, its output is discarded

        std::vector<pollfd> fds;
        const auto add = [&](int fd) {
            if (fd >= 0)
                fds.push_back(pollfd{fd, POLLIN, 0});
        };
        add(m_out);
        add(m_err);
        if (!result.exited)
            addExitWatches(fds);
        if (!interrupted)
            add(wake.fd());

        int timeoutMs = result.exited ? -1 : exitLookIntervalMs();
        if (options.deadline && !interrupted) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*options.deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                interrupt(true);
                continue;
            }
            timeoutMs = timeoutMs < 0 ? int(left.count()) : std::min<int>(timeoutMs, int(left.count()));
        }
        if (interrupted && !result.exited)
            timeoutMs = timeoutMs < 0 ? 50 : std::min(timeoutMs, 50); // without abandonPipesAfterInterrupt
        if (drainEnd) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*drainEnd - std::chrono::steady_clock::now());
            timeoutMs = timeoutMs < 0 ? int(std::max<long>(0, left.count()))
                                      : std::min<int>(timeoutMs, int(std::max<long>(0, left.count())));
        }

        const int n = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
        if (n < 0 && errno != EINTR)
            break;
        if (!interrupted && stop.stop_requested()) {
            interrupt(false);
            continue;
        }
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (p.fd >= 0 && p.fd == m_out)
                readFrom(m_out);
            else if (p.fd >= 0 && p.fd == m_err)
                readFrom(m_err);
        }
    }
    letGoOfPipe(m_out);
    letGoOfPipe(m_err);
    return result;
}

QString subreaperProgram() {
    const QString folder = QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
    return QDir(folder).filePath(QLatin1String(subreaper::programName));
}

QString userLoginShell() {
    const std::optional<QString> shell = terminal::currentUserAccount().loginShell;
    return shell && !shell->isEmpty() ? *shell : QStringLiteral("/bin/bash");
}

} // namespace orvanta::agent::tools
