#include "agent/ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace orvanta::agent {
namespace {

int openPidfd(pid_t pid) {
    return pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
}

bool signalPidfd(int pidfd, int signal) {
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

QByteArray readProcFile(pid_t pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/").arg(pid) + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ProcStat {
    QByteArray name;
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    qulonglong startTime = 0; // clock ticks after boot
};

// /proc/<pid>/stat, "pid (name) state ppid pgrp ...": the name may hold blanks and parentheses, so the fields
// are read after the last ")". Nothing when the process is gone.
std::optional<ProcStat> procStat(pid_t pid) {
    const QByteArray text = readProcFile(pid, "stat");
    const qsizetype open = text.indexOf('(');
    const qsizetype close = text.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0).isEmpty())
        return std::nullopt;
    return ProcStat{text.mid(open + 1, close - open - 1), fields.at(0).at(0), pid_t(fields.at(1).toInt()),
                    pid_t(fields.at(2).toInt()), fields.at(19).toULongLong()};
}

// The parent named in /proc/<pid>/stat, or 0.
pid_t parentOf(pid_t pid) {
    const std::optional<ProcStat> stat = procStat(pid);
    return stat ? stat->parent : 0;
}

bool holdsEntry(const QByteArray& environment, const QByteArray& entry) {
    // NUL-separated entries; the entry must be one of them whole.
    if (entry.isEmpty())
        return false;
    for (qsizetype at = environment.indexOf(entry); at >= 0; at = environment.indexOf(entry, at + 1)) {
        const qsizetype end = at + entry.size();
        if ((at == 0 || environment.at(at - 1) == '\0') && (end == environment.size() || environment.at(end) == '\0'))
            return true;
    }
    return false;
}

} // namespace

AgentProcess::AgentProcess(pid_t pid) : m_pid(pid), m_pidfd(openPidfd(pid)) {}

AgentProcess::~AgentProcess() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

bool AgentProcess::stopRequested() const {
    return m_stopRequested.load();
}

void AgentProcess::beginStop() const {
    std::lock_guard lock(m_stopMutex);
    ++m_stopsRunning;
    m_stopRequested.store(true);
}

void AgentProcess::endStop() const {
    {
        std::lock_guard lock(m_stopMutex);
        --m_stopsRunning;
    }
    m_stopsDone.notify_all();
}

bool AgentProcess::waitForStops(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_stopMutex);
    return m_stopsDone.wait_for(lock, timeout, [this] { return m_stopsRunning == 0; });
}

void AgentProcess::markExited() {
    std::lock_guard lock(m_mutex);
    m_running.store(false);
}

bool AgentProcess::sendSignal(int signal) const {
    std::lock_guard lock(m_mutex);
    if (!m_running.load() || m_pidfd < 0)
        return false;
    // Fails once the process has been collected; until then its id, and the group named after it, stay its own.
    if (!signalPidfd(m_pidfd, signal))
        return false;
    const pid_t group = ::getpgid(m_pid);
    if (group == m_pid && group != ::getpgrp())
        ::kill(-m_pid, signal);
    return true;
}

namespace processes {
namespace {

using Send = std::function<bool(int signal)>;

void stopTree(pid_t pid, const Send& send, const SignalObserver& observer) {
    for (pid_t child : childProcesses(pid)) {
        const int fd = openPidfd(child);
        if (fd < 0)
            continue;
        // The id may have been given to another process since pgrep listed it: the pidfd now names one process,
        // and it must still be this parent's child.
        if (parentOf(child) == pid)
            stopTree(child, [fd](int signal) { return signalPidfd(fd, signal); }, observer);
        ::close(fd);
    }
    const auto signal = [&](int sig) {
        if (send(sig) && observer)
            observer(pid, sig);
    };
    signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::microseconds(100000));
    if (send(0))
        signal(SIGKILL);
}

} // namespace

void startInOwnProcessGroup(QProcess& process) {
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

std::vector<pid_t> parsePgrepOutput(const QByteArray& output) {
    std::vector<pid_t> pids;
    for (const QByteArray& raw : output.split('\n')) {
        QByteArray line = raw;
        while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove(0, 1);
        while (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        bool ok = false;
        const int pid = line.toInt(&ok, 10);
        if (ok)
            pids.push_back(pid_t(pid));
    }
    return pids;
}

std::vector<pid_t> childProcesses(pid_t parent) {
    QProcess pgrep;
    pgrep.setStandardErrorFile(QProcess::nullDevice());
    pgrep.start(QStringLiteral("/usr/bin/pgrep"), {QStringLiteral("-P"), QString::number(parent)});
    if (!pgrep.waitForStarted(5000))
        return {};
    pgrep.waitForFinished(5000);
    if (pgrep.exitStatus() != QProcess::NormalExit)
        return {};
    return parsePgrepOutput(pgrep.readAllStandardOutput());
}

void killProcessTree(const AgentProcess& root, const SignalObserver& observer) {
    if (root.pid() <= 0)
        return;
    root.beginStop();
    stopTree(root.pid(), [&root](int signal) { return root.sendSignal(signal); }, observer);
    root.endStop();
}

std::vector<ProcessInfo> processesLeftBehind(const QByteArray& environmentEntry, pid_t leader) {
    // Nothing it started can be older than it: older processes are not looked into.
    const std::optional<ProcStat> leaderStat = procStat(leader);
    const qulonglong since = leaderStat ? leaderStat->startTime : 0;
    std::vector<ProcessInfo> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = pid_t(entry.toInt(&isNumber));
        if (!isNumber || pid <= 0)
            continue;
        const std::optional<ProcStat> stat = procStat(pid);
        if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->startTime < since || pid == leader)
            continue;
        if (!(leader > 0 && stat->group == leader) && !holdsEntry(readProcFile(pid, "environ"), environmentEntry))
            continue;
        QByteArray arguments = readProcFile(pid, "cmdline");
        while (arguments.endsWith('\0'))
            arguments.chop(1);
        arguments.replace('\0', ' ');
        found.push_back({pid, arguments.isEmpty() ? QLatin1Char('[') + QString::fromUtf8(stat->name) + QLatin1Char(']')
                                                  : QString::fromUtf8(arguments)});
    }
    std::sort(found.begin(), found.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return found;
}

} // namespace processes
} // namespace orvanta::agent
