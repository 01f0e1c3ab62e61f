#pragma once
// Starting a program on a benchmark's own X server and reading what it costs: time until its first top-level
// window maps, and its CPU time and resident memory from /proc.
#include "XServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvanta::bench {

// A private X server with a connection to it; `ok` is false (and the reason printed) when either failed.
struct BenchDisplay {
    XServer server;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    bool ok = false;

    explicit BenchDisplay(const char* bench) {
        if (!server.start()) {
            std::fprintf(stderr, "%s: could not start Xvfb\n", bench);
            return;
        }
        connection = xcb_connect(server.display.c_str(), nullptr);
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "%s: no connection to %s\n", bench, server.display.c_str());
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        ok = true;
    }
    ~BenchDisplay() {
        if (connection)
            xcb_disconnect(connection);
    }
};

// The peers' window, made like the overlay's: a frameless translucent tool window of the screen's size, on top.
inline void makeOverlayLike(QWidget& window) {
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(0, 0, 1600, 900);
}

// This benchmark's own program, and the application's (benchmarks live in build/bench/, the application in
// build/).
inline QString selfProgram() {
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}
inline std::string applicationProgram() {
    return QDir(QFileInfo(selfProgram()).absolutePath()).filePath(QStringLiteral("../orvanta")).toStdString();
}

inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

struct Mapped {
    double ms = 0;          // from the start of the program until its window mapped
    xcb_window_t window = 0; // the window that mapped
};

// Starts `argv` and waits until its first top-level window is mapped; the process keeps running.
inline std::optional<Mapped> launchUntilMapped(xcb_connection_t* c, xcb_window_t root,
                                               const std::vector<std::string>& argv,
                                               const std::vector<std::string>& env, pid_t& pid) {
    using Clock = std::chrono::steady_clock;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
    const auto start = Clock::now();
    pid = spawn(argv, env);
    if (pid <= 0)
        return std::nullopt;
    while (Clock::now() - start < std::chrono::seconds(20)) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY && map->event == root;
        const xcb_window_t window = mapped ? map->window : 0;
        std::free(event);
        if (mapped)
            return Mapped{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), window};
    }
    return std::nullopt;
}

// A line of /proc/<pid>/status, in kB (VmRSS, VmHWM, …), in megabytes.
inline double statusMegabytes(pid_t pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

inline double residentMegabytes(pid_t pid) {
    return statusMegabytes(pid, "VmRSS");
}

// CPU seconds the process's threads have run so far: the scheduler's nanosecond counts of its living threads
// (an idle process's few milliseconds are below the clock ticks of /proc/<pid>/stat).
inline double cpuSeconds(pid_t pid) {
    double total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

} // namespace orvanta::bench
