// Start-up cost of the application on its own X server: time from starting the process to its overlay window
// being mapped, and resident memory after two idle seconds. xterm, started the same way, is the reference when
// it is installed. ORVANTA_BENCH_RUNS sets the number of launches (default 3); the median is printed.
#include "XServer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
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

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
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

void stop(pid_t pid) {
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

// Milliseconds from starting `argv` until the first top-level window is mapped; the process keeps running.
std::optional<double> launchUntilMapped(xcb_connection_t* c, xcb_window_t root, const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env, pid_t& pid) {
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
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root;
        std::free(event);
        if (mapped)
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    return std::nullopt;
}

double residentMegabytes(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main() {
    const int runs = std::max(
        1, qEnvironmentVariableIntValue("ORVANTA_BENCH_RUNS") ? qEnvironmentVariableIntValue("ORVANTA_BENCH_RUNS") : 3);
    orvanta::bench::XServer server;
    if (!server.start()) {
        std::fprintf(stderr, "startup: could not start Xvfb\n");
        return 1;
    }
    xcb_connection_t* c = xcb_connect(server.display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup: no connection to %s\n", server.display.c_str());
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // The benchmark lives in build/bench/, the application in build/.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const std::string binary =
        QDir(QFileInfo(self).absolutePath()).filePath(QStringLiteral("../orvanta")).toStdString();
    std::vector<double> startup, rss, xterm;
    for (int i = 0; i < runs; ++i) {
        // A fresh home each time, no session bus (the single-instance check then uses its lock file).
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const std::string h = home.path().toStdString();
        const std::vector<std::string> env = {"HOME=" + h,
                                              "DISPLAY=" + server.display,
                                              "XDG_RUNTIME_DIR=" + h + "/runtime",
                                              "XDG_CONFIG_HOME=" + h + "/config",
                                              "XDG_DATA_HOME=" + h + "/data",
                                              "PATH=" + qEnvironmentVariable("PATH").toStdString(),
                                              "QT_QPA_PLATFORM=xcb",
                                              "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        pid_t pid = -1;
        if (const auto ms = launchUntilMapped(c, root, {binary}, env, pid)) {
            startup.push_back(*ms);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            rss.push_back(residentMegabytes(pid));
        }
        stop(pid);
        if (!QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()) {
            pid_t xpid = -1;
            if (const auto ms = launchUntilMapped(c, root, {"xterm"}, env, xpid))
                xterm.push_back(*ms);
            stop(xpid);
        }
    }
    xcb_disconnect(c);
    if (startup.empty()) {
        std::fprintf(stderr, "startup: the overlay window never appeared\n");
        return 1;
    }
    std::printf("startup_to_window_ms %.1f ms\n", median(startup));
    std::printf("idle_rss_mb %.1f MB\n", median(rss));
    if (!xterm.empty())
        std::printf("xterm_startup_to_window_ms %.1f ms\n", median(xterm));
    return 0;
}
