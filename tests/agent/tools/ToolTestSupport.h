#pragma once
// Helpers of the tool tests: running a tool off the main thread while the main thread serves it, files and
// executable scripts in the test's HOME, and a PATH that finds them first.
#include "agent/AgentService.h"
#include "agent/AgentTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include <sys/types.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace orvanta::agent::tools::test {

inline const QString bash = QStringLiteral("/bin/bash");

using orvanta::agent::test::waitUntil;

// The login shells that the tables run commands in (bash, zsh, dash, fish), those this machine has.
inline QStringList installedShells() {
    QStringList shells;
    for (const char* name : {"bash", "zsh", "dash", "fish"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (path.isEmpty())
            std::cout << "[  SKIPPED ] " << name << " is not installed\n";
        else
            shells << path;
    }
    return shells;
}

// The test's HOME.
inline QString home() {
    return QDir::homePath();
}

inline QString quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// Runs f on a worker thread (as the agent runs tools) while the main thread keeps serving events.
template <class F> auto offMain(F&& f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::forward<F>(f));
    auto result = task.get_future();
    std::thread worker(std::move(task));
    waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::minutes(3));
    worker.join();
    return result.get();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An executable shell script.
inline void writeScript(const QString& path, const QByteArray& body) {
    writeBytes(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                    QFileDevice::ExeOther);
}

// Puts a folder first on this process's PATH.
inline void prependToPath(const QString& folder) {
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
}

// The process's working folder for a scope: relative paths from the model are read against it.
class WorkingFolder {
  public:
    explicit WorkingFolder(const QString& path) : m_previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

  private:
    QString m_previous;
};

// Alive and not a zombie.
inline bool isRunning(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text.at(close + 2) != 'Z';
}

// The live processes whose arguments are `arguments` (NUL-separated), by ascending id.
inline std::vector<pid_t> processesRunning(const QByteArray& arguments) {
    std::vector<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (ok && isRunning(pid) && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == arguments + '\0')
            found.push_back(pid);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The children of a process, as the kernel lists them.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    std::vector<pid_t> children;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& id : file.readAll().split(' '))
            if (!id.trimmed().isEmpty())
                children.push_back(pid_t(id.toInt()));
    return children;
}

// A service with no model and no tools, for the tools' process registration and terminal lookups.
inline std::unique_ptr<AgentService> bareService(std::shared_ptr<TerminalDirectory> terminals = nullptr) {
    AgentService::Dependencies deps;
    deps.terminals = std::move(terminals);
    return std::make_unique<AgentService>(std::move(deps));
}

} // namespace orvanta::agent::tools::test
