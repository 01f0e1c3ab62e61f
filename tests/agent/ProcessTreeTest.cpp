#include "agent/ProcessTree.h"
#include "agent/AgentTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <set>
#include <thread>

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

TEST(ProcessTree, TheTreeIsFrozenBeforeAnyOfItIsKilled) {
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
    // Parents are frozen first, so none starts another process meanwhile; children are killed first.
    const std::vector<std::pair<pid_t, int>> expected{{tree.pid(), SIGSTOP}, {child, SIGSTOP},
                                                      {grandchild, SIGSTOP}, {grandchild, SIGKILL},
                                                      {child, SIGKILL},      {tree.pid(), SIGKILL}};
    ASSERT_GE(recorder.signals_.size(), expected.size());
    EXPECT_EQ(std::vector(recorder.signals_.begin(), recorder.signals_.begin() + std::ptrdiff_t(expected.size())),
              expected);
    EXPECT_TRUE(tree.root.waitForFinished(5000));
    EXPECT_TRUE(waitUntil([&] { return !isAlive(child) && !isAlive(grandchild); }));
}

TEST(ProcessTree, NothingAfterTheStopRuns) {
    // Each goes on to write a file once its sleep ends; a stop must end the sleep without letting the rest run,
    // whatever the shell does with the stop's signals.
    const struct {
        const char* name;
        const char* script; // %1: the file
        bool grows;         // it writes again and again: the file must not grow after the stop
    } cases[] = {
        {"a list", "sleep 300; touch %1", false},
        // A shell that outlives TERM while its commands do not, as an interactive shell does.
        {"a list that outlives TERM", "trap true TERM; sleep 300; touch %1", false},
        {"a list that outlives TERM and HUP in a subshell", "(trap true TERM HUP; sleep 300; touch %1) & wait", false},
        {"a job of its own group", "set -m; (trap true TERM HUP CONT; sleep 300; touch %1) & wait", false},
        {"a loop that keeps starting processes", "trap true TERM; while :; do echo x >> %1; sleep 0.01; done", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = orvanta::test::testHome() + QStringLiteral("/written-%1").arg(&c - cases);
        Tree tree(QString::fromLatin1(c.script).arg(file));
        ASSERT_TRUE(waitUntil([&] {
            return c.grows ? QFileInfo(file).size() > 0 : processesWith(2, tree.pid()).size() >= 2;
        }));
        if (!c.grows)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the shell is waiting on its sleep
        processes::killProcessTree(AgentProcess(tree.pid()));
        const qint64 size = QFileInfo(file).size();
        EXPECT_TRUE(tree.root.waitForFinished(5000));
        EXPECT_TRUE(waitUntil([&] { return groupMembers(tree.pid()).empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.grows)
            EXPECT_EQ(QFileInfo(file).size(), size);
        else
            EXPECT_FALSE(QFileInfo::exists(file));
    }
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
    // are still stopped and killed through their own handles; nothing new is signalled, nothing goes to the root.
    Tree tree(QStringLiteral("trap '' TERM; while :; do sleep 300 & sleep 0.01; done"));
    // Four children hold at least three long sleeps: of the short ones at most one runs at a time, and it may be
    // gone before the stop looks.
    ASSERT_TRUE(waitUntil([&] { return childProcesses(tree.pid()).size() >= 4; }));
    AgentProcess process(tree.pid());
    std::mutex mutex;
    std::set<pid_t> signalled;
    std::set<pid_t> existing; // the tree's processes when the runner let go
    std::vector<pid_t> after;
    bool letGo = false;
    processes::killProcessTree(process, [&](pid_t pid, int) {
        std::lock_guard lock(mutex);
        signalled.insert(pid);
        if (letGo) {
            after.push_back(pid);
            return;
        }
        if (pid != tree.pid()) {
            process.markExited();
            letGo = true;
            for (const pid_t member : groupMembers(tree.pid()))
                existing.insert(member);
        }
    });
    ASSERT_TRUE(letGo);
    EXPECT_GE(signalled.size(), 4u);
    for (const pid_t pid : after) {
        EXPECT_NE(pid, tree.pid());
        EXPECT_TRUE(existing.contains(pid)) << pid << " was first seen after the runner let go";
    }
}
