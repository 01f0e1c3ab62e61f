// Start-up cost of the application on its own X server: time from starting the process to its overlay window
// being mapped, and resident memory after two idle seconds. Two references are started the same way in turn
// with it: xterm (when installed), and this program showing nothing but an empty Qt window (what the toolkit
// alone costs). ORVANTA_BENCH_RUNS sets the number of rounds (default 5); medians are printed, and the ratios
// are medians of each round's own ratio, so that a busy moment of the machine weighs on both sides.
//   startup_to_window_ms, idle_rss_mb, xterm_startup_to_window_ms, qt_window_startup_ms
//   startup_vs_xterm_ratio (goal <= 1.5), startup_vs_qt_window_ratio
#include "XServer.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The empty-window reference: a frameless tool window like the overlay, with nothing in it.
int showEmptyWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setGeometry(0, 0, 1600, 900);
    window.show();
    return app.exec();
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0)
        return showEmptyWindow(argc, argv);
    const int runs = std::max(
        1, qEnvironmentVariableIntValue("ORVANTA_BENCH_RUNS") ? qEnvironmentVariableIntValue("ORVANTA_BENCH_RUNS") : 5);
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
    const bool haveXterm = !QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty();
    std::vector<double> startup, rss, xterm, empty, vsXterm, vsEmpty;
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
        const auto timed = [&](const std::vector<std::string>& argv, double* rssMb = nullptr) {
            pid_t pid = -1;
            const std::optional<double> ms = launchUntilMapped(c, root, argv, env, pid);
            if (ms && rssMb) {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                *rssMb = residentMegabytes(pid);
            }
            stop(pid);
            return ms;
        };
        double rssMb = 0;
        const std::optional<double> ours = timed({binary}, &rssMb);
        if (!ours)
            continue;
        startup.push_back(*ours);
        rss.push_back(rssMb);
        if (haveXterm) {
            if (const std::optional<double> ms = timed({"xterm"})) {
                xterm.push_back(*ms);
                vsXterm.push_back(*ours / *ms);
            }
        }
        if (const std::optional<double> ms = timed({self.toStdString(), "--empty-window"})) {
            empty.push_back(*ms);
            vsEmpty.push_back(*ours / *ms);
        }
    }
    xcb_disconnect(c);
    if (startup.empty()) {
        std::fprintf(stderr, "startup: the overlay window never appeared\n");
        return 1;
    }
    std::printf("startup_to_window_ms %.1f ms\n", median(startup));
    std::printf("idle_rss_mb %.1f MB\n", median(rss));
    if (!xterm.empty()) {
        std::printf("xterm_startup_to_window_ms %.1f ms\n", median(xterm));
        std::printf("startup_vs_xterm_ratio %.2f x\n", median(vsXterm));
    }
    if (!empty.empty()) {
        std::printf("qt_window_startup_ms %.1f ms\n", median(empty));
        std::printf("startup_vs_qt_window_ratio %.2f x\n", median(vsEmpty));
    }
    return 0;
}
