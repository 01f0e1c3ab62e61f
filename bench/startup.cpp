// Start-up cost of the application on its own X server: time from starting the process to its overlay window
// being mapped, and resident memory after two idle seconds. Two references are started the same way in turn
// with it: xterm (when installed), and this program showing nothing but an empty Qt window (what the toolkit
// alone costs). ORVANTA_BENCH_RUNS sets the number of rounds (default 5); medians are printed, and the ratios
// are medians of each round's own ratio, so that a busy moment of the machine weighs on both sides.
//   startup_to_window_ms, idle_rss_mb (goal < 50), xterm_startup_to_window_ms, qt_window_startup_ms
//   startup_vs_qt_window_ratio (goal <= 1.5), startup_vs_xterm_ratio
#include "AppProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvanta::bench;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

// The empty-window reference: a frameless tool window like the overlay, with nothing in it.
int showEmptyWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    makeOverlayLike(window);
    window.show();
    return app.exec();
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--empty-window") == 0)
        return showEmptyWindow(argc, argv);
    const int runs = std::max(
        1, qEnvironmentVariableIntValue("ORVANTA_BENCH_RUNS") ? qEnvironmentVariableIntValue("ORVANTA_BENCH_RUNS") : 5);
    BenchDisplay display("startup");
    if (!display.ok)
        return 1;
    xcb_connection_t* c = display.connection;
    const xcb_window_t root = display.root;
    const QString self = selfProgram();
    const std::string binary = applicationProgram();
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
                                              "DISPLAY=" + display.server.display,
                                              "XDG_RUNTIME_DIR=" + h + "/runtime",
                                              "XDG_CONFIG_HOME=" + h + "/config",
                                              "XDG_DATA_HOME=" + h + "/data",
                                              "PATH=" + qEnvironmentVariable("PATH").toStdString(),
                                              "QT_QPA_PLATFORM=xcb",
                                              "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        const auto timed = [&](const std::vector<std::string>& argv, double* rssMb = nullptr) {
            pid_t pid = -1;
            const std::optional<Mapped> mapped = launchUntilMapped(c, root, argv, env, pid);
            const std::optional<double> ms = mapped ? std::optional(mapped->ms) : std::nullopt;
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
