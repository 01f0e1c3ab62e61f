#include "platform/ProcessTable.h"

#include <QByteArrayView>
#include <QList>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvanta::platform {

std::vector<pid_t> processIds() {
    std::vector<pid_t> ids;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return ids;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && pid > 0)
            ids.push_back(pid_t(pid));
    }
    ::closedir(dir);
    return ids;
}

namespace {

QByteArray readFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray data;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            data.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return data;
}

} // namespace

QByteArray readProcFile(pid_t pid, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    return readFile(path);
}

// "pid (name) state ppid pgrp session ...": the name may hold blanks and parentheses, so the fields are read
// after the last ")".
std::optional<ProcStat> procStat(pid_t pid) {
    const QByteArray text = readProcFile(pid, "stat");
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= text.size())
        return std::nullopt;
    // Fields after the name, from 0: state, parent, group, session, ..., flags (6), ..., start time (19).
    std::array<QByteArrayView, 20> fields;
    std::size_t count = 0;
    for (qsizetype at = close + 2; count < fields.size() && at < text.size();) {
        qsizetype end = text.indexOf(' ', at);
        if (end < 0)
            end = text.size();
        fields[count++] = QByteArrayView(text).sliced(at, end - at);
        at = end + 1;
    }
    if (count < fields.size() || fields[0].isEmpty())
        return std::nullopt;
    return ProcStat{text.mid(open + 1, close - open - 1), fields[0].front(),      pid_t(fields[1].toInt()),
                    pid_t(fields[2].toInt()),               pid_t(fields[3].toInt()), fields[19].toULongLong(),
                    fields[6].toUInt()};
}

std::optional<std::vector<pid_t>> childrenOf(pid_t pid) {
    // Kernels built without it have no children files at all.
    static const bool listed = ::access("/proc/thread-self/children", R_OK) == 0;
    if (!listed)
        return std::nullopt;
    std::vector<pid_t> children;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(pid));
    DIR* tasks = ::opendir(path);
    if (!tasks)
        return children; // gone
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        char file[sizeof "/proc//task//children" + 2 * 12 + sizeof entry->d_name];
        std::snprintf(file, sizeof file, "/proc/%d/task/%s/children", int(pid), entry->d_name);
        // A thread that has ended meanwhile has none.
        for (const QByteArray& id : readFile(file).split(' '))
            if (const int child = id.trimmed().toInt(); child > 0)
                children.push_back(pid_t(child));
    }
    ::closedir(tasks);
    return children;
}

bool isDying(pid_t pid) {
    const std::optional<ProcStat> stat = procStat(pid);
    if (!stat || stat->isExiting())
        return true;
    // A SIGKILL (signal 9, bit 8) pending for the process or for its thread.
    const QByteArray status = readProcFile(pid, "status");
    for (const char* field : {"\nShdPnd:", "\nSigPnd:"}) {
        const qsizetype at = status.indexOf(field);
        if (at < 0)
            continue;
        const qsizetype from = at + qsizetype(std::strlen(field));
        const qsizetype end = status.indexOf('\n', from);
        bool ok = false;
        const qulonglong pending = status.mid(from, end < 0 ? -1 : end - from).trimmed().toULongLong(&ok, 16);
        if (ok && (pending & (1ULL << (SIGKILL - 1))))
            return true;
    }
    return false;
}

// Through syscall(): Debian's glibc header declares these without C linkage for C++.
int openPidfd(pid_t pid) {
    // Opened close-on-exec by the kernel.
    return pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

bool signalPidfd(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool pidfdEnded(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return pidfd >= 0 && ::poll(&p, 1, 0) > 0;
}

namespace {

// Whether the kernel shows this process another's exit status: the same user and group in all their forms, or
// the right to trace any process (for an ended process the kernel looks at nothing more).
bool mayReadExitStatusOf(pid_t pid) {
    if (::geteuid() == 0)
        return true;
    const QByteArray status = readProcFile(pid, "status");
    const auto allAre = [&](const char* field, unsigned id) {
        const qsizetype at = status.indexOf(field);
        if (at < 0)
            return false;
        const qsizetype end = status.indexOf('\n', at);
        const QList<QByteArray> ids =
            status.mid(at + qsizetype(std::strlen(field)), end < 0 ? -1 : end - at - qsizetype(std::strlen(field)))
                .simplified()
                .split(' ');
        if (ids.size() < 3)
            return false;
        for (int i = 0; i < 3; ++i)
            if (ids.at(i).toUInt() != id)
                return false;
        return true;
    };
    return allAre("Uid:", unsigned(::geteuid())) && allAre("Gid:", unsigned(::getegid()));
}

} // namespace

std::optional<int> zombieWaitStatus(pid_t pid, qulonglong startTime) {
    if (!mayReadExitStatusOf(pid))
        return std::nullopt;
    const QByteArray text = readProcFile(pid, "stat");
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return std::nullopt;
    // Fields after the name, from 0: state, ..., start time (19), ..., exit code (49).
    const QList<QByteArray> fields = text.mid(close + 2).trimmed().split(' ');
    if (fields.size() < 50 || fields.at(0) != "Z" || fields.at(19).toULongLong() != startTime)
        return std::nullopt;
    bool ok = false;
    const int status = fields.at(49).toInt(&ok);
    return ok ? std::optional(status) : std::nullopt;
}

std::optional<int> collectedWaitStatus(int pidfd) {
    // PIDFD_GET_INFO with PIDFD_INFO_EXIT: the first version of its record, which ends with the exit status.
    struct Info {
        quint64 mask;
        quint64 cgroupid;
        quint32 ids[11];
        qint32 exitCode;
    };
    static_assert(sizeof(Info) == 64);
    constexpr quint64 wantExit = 1ULL << 3;
    constexpr unsigned long getInfo = _IOWR(0xFF, 11, Info);
    Info info{};
    info.mask = wantExit;
    if (pidfd < 0 || ::ioctl(pidfd, getInfo, &info) != 0 || !(info.mask & wantExit))
        return std::nullopt;
    return info.exitCode;
}

} // namespace orvanta::platform
