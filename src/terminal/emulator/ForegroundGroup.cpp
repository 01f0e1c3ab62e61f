#include "terminal/emulator/ForegroundGroup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvanta::terminal::emulator {

namespace {
// A program that forks without end is not followed further than this.
constexpr size_t maxProcesses = 1024;

// The contents of a small /proc file; empty when it cannot be read.
std::string readSmall(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, size_t(n));
        if (out.size() > 64 * 1024)
            break;
    }
    ::close(fd);
    return out;
}

std::string procPath(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// The fields of a stat file after the name (which ends at the last parenthesis): the state first.
std::vector<std::string> statFields(const std::string& path) {
    const std::string line = readSmall(path);
    const size_t end = line.rfind(')');
    std::vector<std::string> fields;
    if (end == std::string::npos)
        return fields;
    size_t at = end + 2;
    while (at < line.size()) {
        const size_t next = line.find(' ', at);
        fields.push_back(line.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            break;
        at = next + 1;
    }
    return fields;
}

std::vector<pid_t> threadsOf(pid_t pid) {
    std::vector<pid_t> threads;
    DIR* dir = ::opendir((procPath(pid) + "/task").c_str());
    if (!dir)
        return threads;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t tid = pid_t(std::atoi(entry->d_name));
        if (tid > 0)
            threads.push_back(tid);
    }
    ::closedir(dir);
    return threads;
}

std::string taskPath(pid_t pid, pid_t tid) {
    return procPath(pid) + "/task/" + std::to_string(tid);
}

// The hexadecimal mask after `name` in a status file.
unsigned long long statusMask(const std::string& status, const char* name) {
    const size_t at = status.find(name);
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + std::strlen(name), nullptr, 16);
}

bool waitsForInputIn(long call) {
    static const long calls[] = {
        SYS_read,       SYS_readv, SYS_pselect6, SYS_ppoll, SYS_epoll_pwait,
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
#ifdef SYS_epoll_pwait2
        SYS_epoll_pwait2,
#endif
    };
    return std::find(std::begin(calls), std::end(calls), call) != std::end(calls);
}

// A thread held up in passing on what it made (output to a terminal or pipe that is full): not done with its input.
bool isWritingIn(long call) {
    static const long calls[] = {SYS_write,    SYS_writev, SYS_pwrite64, SYS_pwritev, SYS_pwritev2,
                                 SYS_sendto,   SYS_sendmsg, SYS_sendfile, SYS_splice};
    return std::find(std::begin(calls), std::end(calls), call) != std::end(calls);
}
} // namespace

ForegroundGroup::ForegroundGroup(pid_t leader, pid_t group) {
    if (leader <= 0 || group <= 0)
        return;
    // Its processes descend from the terminal's first one; the group's own leader is looked at too, wherever it is.
    std::deque<pid_t> toVisit = {leader, group};
    std::vector<pid_t> seen;
    while (!toVisit.empty() && seen.size() < maxProcesses) {
        const pid_t pid = toVisit.front();
        toVisit.pop_front();
        if (std::find(seen.begin(), seen.end(), pid) != seen.end())
            continue;
        seen.push_back(pid);
        const std::vector<std::string> fields = statFields(procPath(pid) + "/stat");
        if (fields.size() > 2 && std::atoi(fields[2].c_str()) == group)
            m_processes.push_back(pid);
        for (const pid_t tid : threadsOf(pid)) {
            const std::string children = readSmall(taskPath(pid, tid) + "/children");
            const char* p = children.c_str();
            char* end = nullptr;
            for (long child = std::strtol(p, &end, 10); end != p; child = std::strtol(p, &end, 10)) {
                toVisit.push_back(pid_t(child));
                p = end;
            }
        }
    }
}

bool ForegroundGroup::isAsleep() const {
    for (const pid_t pid : m_processes) {
        for (const pid_t tid : threadsOf(pid)) {
            const std::vector<std::string> fields = statFields(taskPath(pid, tid) + "/stat");
            // Gone since, or a zombie or dying thread: nothing it will do.
            if (fields.empty() || fields[0] == "Z" || fields[0] == "X")
                continue;
            if (fields[0] != "S" && fields[0] != "I")
                return false;
        }
    }
    return true;
}

bool ForegroundGroup::waitsForInput() const {
    if (!isAsleep())
        return false;
    bool seenAll = true;
    bool waits = false;
    for (const pid_t pid : m_processes) {
        for (const pid_t tid : threadsOf(pid)) {
            const std::string call = readSmall(taskPath(pid, tid) + "/syscall");
            char* end = nullptr;
            const long number = std::strtol(call.c_str(), &end, 10);
            if (end == call.c_str()) {
                seenAll = false; // not ours to look into (or gone)
                continue;
            }
            // A helper thread that polls its own pipes does not make the program done while another thread is
            // still writing out what it read (a shell redrawing a long command line to a terminal that is full).
            if (isWritingIn(number))
                return false;
            waits = waits || waitsForInputIn(number);
        }
    }
    // Asleep in calls we saw, none of them waiting for input: busy with what it read (on its own threads, on a
    // child).
    return waits || !seenAll || m_processes.empty();
}

bool ForegroundGroup::hasPendingSignal(int signal) const {
    if (signal <= 0 || signal > 64)
        return false;
    const unsigned long long bit = 1ULL << (signal - 1);
    for (const pid_t pid : m_processes) {
        if (statusMask(readSmall(procPath(pid) + "/status"), "ShdPnd:") & bit)
            return true;
        for (const pid_t tid : threadsOf(pid)) {
            if (statusMask(readSmall(taskPath(pid, tid) + "/status"), "SigPnd:") & bit)
                return true;
        }
    }
    return false;
}

qint64 ForegroundGroup::processorTime() const {
    qint64 ticks = 0;
    for (const pid_t pid : m_processes) {
        const std::vector<std::string> fields = statFields(procPath(pid) + "/stat");
        if (fields.size() > 12)
            ticks += std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
    }
    return ticks;
}

} // namespace orvanta::terminal::emulator
