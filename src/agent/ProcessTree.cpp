#include "agent/ProcessTree.h"

#include <QFile>
#include <QProcess>

#include <chrono>
#include <csignal>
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

// The parent named in /proc/<pid>/stat, or 0.
pid_t parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ")".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? pid_t(fields.at(1).toInt()) : 0;
}

} // namespace

AgentProcess::AgentProcess(pid_t pid) : m_pid(pid), m_pidfd(openPidfd(pid)) {}

AgentProcess::~AgentProcess() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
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
    stopTree(root.pid(), [&root](int signal) { return root.sendSignal(signal); }, observer);
}

} // namespace processes
} // namespace orvanta::agent
