#include "agent/ProcessTree.h"
#include "agent/AgentTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <set>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace orvanta::agent;
using namespace orvanta::agent::test;

namespace {

// Alive and not a zombie.
bool isAlive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z' && text.at(close + 2) != 'X';
}

// Fields of /proc/<pid>/stat after the name: state, parent, group, ...
QList<QByteArray> statFields(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// Live processes whose field `index` (1: parent, 2: group) is `value`.
std::vector<pid_t> processesWith(int index, pid_t value) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        const QList<QByteArray> fields = ok ? statFields(pid) : QList<QByteArray>();
        if (fields.size() > 2 && fields.at(index).toInt() == value && isAlive(pid))
            found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> childProcesses(pid_t parent) {
    return processesWith(1, parent);
}

std::vector<pid_t> groupMembers(pid_t group) {
    return processesWith(2, group);
}

struct Tree {
    QProcess root;
    explicit Tree(const QString& script) {
        processes::startInOwnProcessGroup(root);
        root.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(root.waitForStarted(5000));
        m_pid = pid_t(root.processId());
    }
    ~Tree() {
        if (root.state() != QProcess::NotRunning) {
            ::kill(-m_pid, SIGKILL);
            root.waitForFinished(5000);
        }
    }
    // Kept: QProcess reports 0 once the process has ended.
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = 0;
};

struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<pid_t, int>> signals_;
    processes::SignalObserver observer() {
        return [this](pid_t pid, int sig) {
            std::lock_guard lock(mutex);
            signals_.emplace_back(pid, sig);
        };
    }
};

} // namespace

TEST(ProcessTree, ChildrenStopBeforeTheirParents) {
    // Each level outlives its children (it goes on as a sleep of its own), so each is there to be signalled.
    Tree tree(QStringLiteral("sh -c 'sleep 300 & wait; exec sleep 300' & wait; exec sleep 300"));
    pid_t child = 0, grandchild = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto children = childProcesses(tree.pid());
        if (children.size() != 1)
            return false;
        const auto grand = childProcesses(children[0]);
        if (grand.size() != 1)
            return false;
        child = children[0];
        grandchild = grand[0];
        return true;
    }));
    Recorder recorder;
    processes::killProcessTree(AgentProcess(tree.pid()), recorder.observer());
    ASSERT_GE(recorder.signals_.size(), 3u);
    EXPECT_EQ(recorder.signals_[0], std::make_pair(grandchild, SIGTERM));
    EXPECT_EQ(recorder.signals_[1], std::make_pair(child, SIGTERM));
    EXPECT_EQ(recorder.signals_[2], std::make_pair(tree.pid(), SIGTERM));
    EXPECT_TRUE(tree.root.waitForFinished(5000));
    EXPECT_TRUE(waitUntil([&] { return !isAlive(child) && !isAlive(grandchild); }));
}

TEST(ProcessTree, AProcessIgnoringTermIsKilled) {
    Tree tree(QStringLiteral("trap '' TERM; sleep 300 & wait; sleep 300"));
    pid_t sleeper = 0;
    ASSERT_TRUE(waitUntil([&] {
        const auto children = childProcesses(tree.pid());
        sleeper = children.empty() ? 0 : children[0];
        return sleeper != 0;
    }));
    Recorder recorder;
    processes::killProcessTree(AgentProcess(tree.pid()), recorder.observer());
    EXPECT_NE(std::find(recorder.signals_.begin(), recorder.signals_.end(), std::make_pair(sleeper, SIGKILL)),
              recorder.signals_.end());
    EXPECT_TRUE(tree.root.waitForFinished(5000));
    EXPECT_TRUE(waitUntil([&] { return !isAlive(sleeper); }));
}

TEST(ProcessTree, OrphansOfTheGroupAreStoppedToo) {
    // The subshell exits at once, so its sleep is no longer the child of anyone in the tree.
    Tree tree(QStringLiteral("(sleep 300 &); sleep 300"));
    ASSERT_TRUE(waitUntil([&] { return groupMembers(tree.pid()).size() == 3; }));
    processes::killProcessTree(AgentProcess(tree.pid()));
    EXPECT_TRUE(tree.root.waitForFinished(5000));
    EXPECT_TRUE(waitUntil([&] { return groupMembers(tree.pid()).empty(); }));
}

TEST(ProcessTree, NothingIsSignalledOnceTheRunnerLetsGo) {
    // Marked ended by its runner (about to be collected), or already collected: its id may name another
    // process by now, so nothing goes out through it.
    for (const bool collect : {false, true}) {
        SCOPED_TRACE(collect ? "collected" : "marked ended");
        const char* argv[] = {"/bin/sleep", "300", nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        AgentProcess process(pid);
        if (collect) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        } else {
            process.markExited();
        }
        Recorder recorder;
        processes::killProcessTree(process, recorder.observer());
        EXPECT_TRUE(recorder.signals_.empty());
        EXPECT_FALSE(process.sendSignal(0));
        if (!collect) {
            EXPECT_TRUE(isAlive(pid)) << "the runner's process was left to the runner";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

TEST(ProcessTree, NothingNewIsTakenOnceTheRunnerLetsGoDuringTheStop) {
    // The runner lets go of the root (to collect it) while the stop is under way: the processes found from then
    // on by the root's id, or its group's, may belong to another process that got that id. Those held before
    // are still killed through their own handles; nothing new is signalled.
    Tree tree(QStringLiteral("trap '' TERM; while :; do sleep 300 & sleep 0.01; done"));
    // Four children hold at least three long sleeps: of the short ones at most one runs at a time, and it may be
    // gone before the stop looks.
    ASSERT_TRUE(waitUntil([&] { return childProcesses(tree.pid()).size() >= 4; }));
    AgentProcess process(tree.pid());
    std::mutex mutex;
    std::set<pid_t> before; // signalled up to the moment the runner let go
    std::vector<pid_t> after;
    bool letGo = false;
    processes::killProcessTree(process, [&](pid_t pid, int) {
        std::lock_guard lock(mutex);
        if (letGo) {
            after.push_back(pid);
            return;
        }
        before.insert(pid);
        if (pid == tree.pid()) {
            process.markExited();
            letGo = true;
        }
    });
    ASSERT_TRUE(letGo);
    EXPECT_GE(before.size(), 4u);
    for (const pid_t pid : after)
        EXPECT_TRUE(before.contains(pid)) << pid << " was first seen after the runner let go";
}
