#include "platform/ProcessTable.h"

#include <QByteArrayView>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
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

QByteArray readProcFile(pid_t pid, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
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

// "pid (name) state ppid pgrp session ...": the name may hold blanks and parentheses, so the fields are read
// after the last ")".
std::optional<ProcStat> procStat(pid_t pid) {
    const QByteArray text = readProcFile(pid, "stat");
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open || close + 2 >= text.size())
        return std::nullopt;
    // Fields after the name, from 0: state, parent, group, session, ..., start time (19).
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
                    pid_t(fields[2].toInt()),               pid_t(fields[3].toInt()), fields[19].toULongLong()};
}

// Through syscall(): Debian's glibc header declares these without C linkage for C++.
int openPidfd(pid_t pid) {
    // Opened close-on-exec by the kernel.
    return pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

bool signalPidfd(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

} // namespace orvanta::platform
