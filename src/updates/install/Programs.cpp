#include "updates/install/Programs.h"

#include "platform/SpawnSignals.h"
#include "updates/install/Environment.h"
#include "updates/install/VersionAnswer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ORVANTA_APP_PROGRAMS
#define ORVANTA_APP_PROGRAMS ""
#endif

namespace orvanta::updates::install {
namespace {

// One program being asked.
struct Asked {
    pid_t pid = -1;
    int pidfd = -1; // -1 where the kernel gives none: then it is looked at every few milliseconds
    int out = -1;
    int err = -1;
    std::optional<siginfo_t> ended;
    std::string why; // set once it is known not to run
};

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Starts `program` with the version question in `environment`; `asked.why` says why it could not be.
void start(const Program& program, Asked& asked, EnvironmentWith& environment) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        asked.why = std::string("cannot be asked: ") + std::strerror(errno);
        for (int& fd : out)
            closeFd(fd);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A group of its own, so that what it starts can be ended with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    platform::startWithDefaultSignals(attributes, POSIX_SPAWN_SETPGROUP);
    std::string path = program.path;
    std::string question = versionArgument;
    char* arguments[] = {path.data(), question.data(), nullptr};
    const int error = ::posix_spawn(&asked.pid, path.c_str(), &actions, &attributes, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(out[1]);
    closeFd(err[1]);
    if (error != 0) {
        asked.pid = -1;
        asked.why = std::string("cannot be started: ") + std::strerror(error);
        closeFd(out[0]);
        closeFd(err[0]);
        return;
    }
    asked.out = out[0];
    asked.err = err[0];
    asked.pidfd = int(::syscall(SYS_pidfd_open, asked.pid, 0));
}

// Whether it has ended; it stays unreaped, so that its process id (its group's) is not given to another yet.
bool hasEnded(Asked& asked) {
    if (asked.pid < 0 || asked.ended)
        return true;
    siginfo_t info{};
    int result;
    do
        result = ::waitid(P_PID, id_t(asked.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid == asked.pid) {
        asked.ended = info;
    } else if (result < 0) {
        // Reaped by someone else: its answer is lost.
        asked.why = "could not be waited for";
        asked.pid = -1;
    }
    return asked.ended.has_value() || asked.pid < 0;
}

// What the pipe holds now, at most `limit` bytes.
std::string drain(int fd, size_t limit) {
    std::string text;
    if (fd < 0)
        return text;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, size_t(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return text;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// A line of a program's error output as the log may show it: printable ASCII, not too long.
std::string printable(const std::string& line) {
    std::string shown = line.substr(0, 500);
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c < 0x20 || c > 0x7e; }, '?');
    return shown;
}

// Why the program's answer says it does not run; empty when it runs.
std::string judge(const Program& program, const Asked& asked) {
    const siginfo_t& ended = *asked.ended;
    if (ended.si_code == CLD_EXITED && ended.si_status == 0) {
        const std::string line = firstLine(drain(asked.out, 4096));
        const std::string expected = program.name + ' ';
        if (line.size() > expected.size() && line.compare(0, expected.size(), expected) == 0)
            return {};
        return "did not answer with its name and version";
    }
    if (ended.si_code == CLD_EXITED) {
        const std::string error = printable(firstLine(drain(asked.err, 4096)));
        return "ended with status " + std::to_string(ended.si_status) + (error.empty() ? "" : ": " + error);
    }
    return "was ended by signal " + std::to_string(ended.si_status) + " (" + ::strsignal(ended.si_status) + ')';
}

std::string secondsText(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

} // namespace

std::vector<std::string> applicationPrograms() {
    std::vector<std::string> names;
    std::istringstream list(ORVANTA_APP_PROGRAMS);
    for (std::string name; list >> name;)
        names.push_back(name);
    return names;
}

std::vector<Program> programsIn(const std::string& folder) {
    std::vector<Program> programs;
    for (const std::string& name : applicationPrograms())
        programs.push_back({folder + "/bin/" + name, name});
    return programs;
}

std::vector<ProgramFault> programsThatDoNotRun(const std::vector<Program>& programs, double seconds,
                                               std::stop_token stop) {
    // Every function a program calls is looked up before it answers, not when it first calls it: a library that
    // lacks one (an older or another build of it) then fails the question, as a missing library does. Only the
    // question binds so; the programs themselves start as fast as ever.
    EnvironmentWith bindingAtOnce("LD_BIND_NOW", "1");
    std::vector<Asked> asked(programs.size());
    for (size_t i = 0; i < programs.size(); ++i)
        start(programs[i], asked[i], bindingAtOnce);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        std::vector<pollfd> watched;
        bool unwatched = false;
        for (Asked& a : asked) {
            if (hasEnded(a))
                continue;
            if (a.pidfd >= 0)
                watched.push_back({a.pidfd, POLLIN, 0});
            else
                unwatched = true;
        }
        if (watched.empty() && !unwatched)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || stop.stop_requested())
            break;
        // Without a process descriptor, or with a stop to heed, it looks again after a moment.
        const long long slice = unwatched ? 5 : stop.stop_possible() ? 50 : 1000;
        const int wait = int(std::min<long long>(left, slice));
        ::poll(watched.data(), nfds_t(watched.size()), wait);
    }

    std::vector<ProgramFault> faults;
    for (size_t i = 0; i < programs.size(); ++i) {
        Asked& a = asked[i];
        if (a.pid >= 0 && hasEnded(a) && a.ended)
            a.why = judge(programs[i], a);
        else if (a.pid >= 0)
            a.why =
                stop.stop_requested() ? "was not waited for" : "did not answer within " + secondsText(seconds) + " s";
        if (a.pid >= 0) {
            // Its group goes with it: the question leaves nothing running.
            ::kill(-a.pid, SIGKILL);
            ::kill(a.pid, SIGKILL);
            while (::waitpid(a.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        closeFd(a.pidfd);
        closeFd(a.out);
        closeFd(a.err);
        if (!a.why.empty())
            faults.push_back({programs[i], a.why});
    }
    return faults;
}

} // namespace orvanta::updates::install
