#include "agent/ProcessTree.h"

#include <QProcess>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace orvanta::agent::processes {
namespace {

// The target of a signal: the whole group when the process leads a group other than ours.
pid_t signalTarget(pid_t pid) {
    const pid_t group = ::getpgid(pid);
    return group == pid && group != ::getpgrp() ? -pid : pid;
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

void killProcessTree(pid_t root, const SignalObserver& observer) {
    if (root <= 0)
        return;
    for (pid_t child : childProcesses(root))
        killProcessTree(child, observer);
    const pid_t target = signalTarget(root);
    if (observer)
        observer(root, SIGTERM);
    ::kill(target, SIGTERM);
    std::this_thread::sleep_for(std::chrono::microseconds(100000));
    if (::kill(target, 0) == 0) {
        if (observer)
            observer(root, SIGKILL);
        ::kill(target, SIGKILL);
    }
}

} // namespace orvanta::agent::processes
