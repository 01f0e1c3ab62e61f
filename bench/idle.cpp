// What the application costs at rest: the whole program on its own X server with the default settings, each
// state held for ORVANTA_BENCH_IDLE_SECONDS (default 20) after it has settled, CPU time of all its threads
// from /proc, as % of one core.
//   collapsed_idle_cpu_pct            the collapsed notch (goal < 0.3)
//   expanded_terminal_idle_cpu_pct    expanded on the terminal page by its hot key (goal < 0.2)
//   music_playing_collapsed_cpu_pct   collapsed while a real mpd plays a song with artwork (goal < 1)
//   bare_animation_cpu_pct            the peer: a bare translucent Qt window of the screen's size repainting the
//                                     area the default icon repaints (40 × 38) as often (30 times a second)
//   collapsed_vs_bare_animation_ratio the first over the peer (goal <= 1.2)
//   bare_frames_cpu_pct               the floor under any such animation: the same window and rate, each frame a
//                                     40 × 38 image made beforehand and written straight to the window, nothing
//                                     drawn
//   collapsed_vs_bare_frames_ratio    the collapsed notch over that floor
//   collapsed_idle_rss_mb             resident memory at the end of the collapsed run
#include "AppProcess.h"
#include "support/BenchSupport.h"
#include "support/MpdServer.h"

#include "platform/X11.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvanta;
using namespace orvanta::bench;

namespace {

constexpr int iconArea[2] = {40, 38};
constexpr int iconIntervalMs = 33;

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The width of the window's bounding shape (the notch's outline without a compositor), or 0.
int shapeWidth(xcb_connection_t* c, xcb_window_t window) {
    xcb_shape_query_extents_reply_t* reply =
        xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, window), nullptr);
    if (!reply)
        return 0;
    const int width = reply->bounding_shaped ? reply->bounding_shape_extents_width : 0;
    std::free(reply);
    return width;
}

struct Run {
    double cpuPct = 0;
    double rssMb = 0;
    int shapeWidth = 0;
};

class Bench {
  public:
    Bench(xcb_connection_t* c, xcb_window_t root, std::string display, double seconds)
        : m_c(c), m_root(root), m_display(std::move(display)), m_seconds(seconds) {}

    // Starts `argv` with a fresh home, waits until its window maps and `settle` has run, then measures.
    std::optional<Run> measure(const std::vector<std::string>& argv, const std::function<bool(xcb_window_t)>& settle,
                               const std::vector<std::string>& extraEnv = {}) {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const std::string h = home.path().toStdString();
        std::vector<std::string> env = {"HOME=" + h,
                                        "DISPLAY=" + m_display,
                                        "XDG_RUNTIME_DIR=" + h + "/runtime",
                                        "XDG_CONFIG_HOME=" + h + "/config",
                                        "XDG_DATA_HOME=" + h + "/data",
                                        "PATH=" + qEnvironmentVariable("PATH").toStdString(),
                                        "SHELL=/bin/bash",
                                        "QT_QPA_PLATFORM=xcb",
                                        "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        pid_t pid = -1;
        const std::optional<Mapped> mapped = launchUntilMapped(m_c, m_root, argv, env, pid);
        std::optional<Run> run;
        if (mapped && settle(mapped->window)) {
            const double before = cpuSeconds(pid);
            const auto start = std::chrono::steady_clock::now();
            sleepSeconds(m_seconds);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run = Run{100.0 * (cpuSeconds(pid) - before) / wall, residentMegabytes(pid), shapeWidth(m_c, mapped->window)};
        }
        stop(pid);
        return run;
    }

    const std::string& display() const { return m_display; }

  private:
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    std::string m_display;
    double m_seconds;
};

// The peer: a frameless translucent window of the screen's size, as the overlay is, whose small child repaints
// itself as often as the default icon does.
int showBareAnimation(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    makeOverlayLike(window);
    class Animated final : public QWidget {
      public:
        using QWidget::QWidget;
        int frame = 0;

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 220, 255));
            p.drawEllipse(QRectF(4 + frame % 20, 10, 16, 16));
        }
    };
    auto* animated = new Animated(&window);
    animated->setGeometry(650, 0, iconArea[0], iconArea[1]);
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, animated, [animated] {
        ++animated->frame;
        animated->update();
    });
    timer.start(iconIntervalMs);
    return app.exec();
}

// The floor: the same window, timer and area, but no drawing and no toolkit repaint: one of two images made
// beforehand goes to the window as one X request each frame.
int showBareFrames(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    makeOverlayLike(window);
    window.show();
    QImage frames[2];
    for (int i = 0; i < 2; ++i) {
        frames[i] = QImage(iconArea[0], iconArea[1], QImage::Format_ARGB32_Premultiplied);
        frames[i].fill(QColor(200, 220, 255 - 40 * i));
    }
    int frame = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        platform::x11::putImage(quint32(window.winId()), frames[++frame % 2], QPoint(650, 0));
    });
    timer.start(iconIntervalMs);
    return app.exec();
}

void print(const char* name, const std::optional<Run>& run) {
    if (run)
        std::printf("%s %.3f %%\n", name, run->cpuPct);
    else
        std::fprintf(stderr, "idle: no figure for %s\n", name);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-animation") == 0)
        return showBareAnimation(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--bare-frames") == 0)
        return showBareFrames(argc, argv);
    // The daemon's helper wants an application object; it never shows anything. Its files stay in a folder of
    // their own.
    std::optional<QTemporaryDir> home;
    test::isolateHome(home);
    QApplication app(argc, argv);
    const double seconds = test::benchSize("ORVANTA_BENCH_IDLE_SECONDS", 20);
    constexpr double settleSeconds = 4; // the first tab's shell, the deferred services, a notification's 3 s

    BenchDisplay display("idle");
    if (!display.ok)
        return 1;
    const QString self = selfProgram();
    const std::string binary = applicationProgram();
    Bench bench(display.connection, display.root, display.server.display, seconds);
    const auto settled = [&](xcb_window_t) {
        sleepSeconds(settleSeconds);
        return true;
    };
    int status = 0;

    const std::optional<Run> collapsed = bench.measure({binary}, settled);
    print("collapsed_idle_cpu_pct", collapsed);
    if (collapsed) {
        std::printf("collapsed_idle_rss_mb %.1f MB\n", collapsed->rssMb);
        std::fflush(stdout);
    }

    // The terminal's hot key (Control+Escape by default) opens the terminal page; the outline widens to the panel.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const int collapsedWidth = collapsed ? collapsed->shapeWidth : 0;
        const std::optional<Run> expanded = bench.measure({binary}, [&](xcb_window_t window) {
            // After start-up's own coming and going (a song-name notification opens the notch for 3 s).
            sleepSeconds(settleSeconds);
            QProcess xdotool;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(bench.display()));
            xdotool.setProcessEnvironment(environment);
            xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Escape")});
            xdotool.waitForFinished();
            for (int i = 0; i < 50 && shapeWidth(display.connection, window) <= collapsedWidth; ++i)
                sleepSeconds(0.1);
            sleepSeconds(2);
            return true;
        }, {});
        if (expanded && expanded->shapeWidth <= collapsedWidth) {
            std::fprintf(stderr, "idle: the notch did not expand (outline %d px wide)\n", expanded->shapeWidth);
            status = 1;
        } else {
            print("expanded_terminal_idle_cpu_pct", expanded);
        }
    } else {
        std::fprintf(stderr, "idle: no xdotool, no expanded figure\n");
    }

    // A song with embedded artwork, repeated, so that it plays the whole time.
    {
        test::MpdServer mpd;
        if (!mpd.isReady()) {
            std::fprintf(stderr, "idle: no music daemon: %s\n", qPrintable(mpd.error()));
            status = 1;
        } else {
            mpd.mpc({QStringLiteral("clear")});
            mpd.mpc({QStringLiteral("add"), test::MpdServer::pictured});
            mpd.mpc({QStringLiteral("repeat"), QStringLiteral("on")});
            mpd.mpc({QStringLiteral("single"), QStringLiteral("on")});
            mpd.mpc({QStringLiteral("play")});
            const std::vector<std::string> endpoint = {"MPD_HOST=127.0.0.1",
                                                       "MPD_PORT=" + std::to_string(mpd.port())};
            print("music_playing_collapsed_cpu_pct", bench.measure({binary}, settled, endpoint));
        }
    }

    const std::optional<Run> bare = bench.measure({self.toStdString(), "--bare-animation"}, settled);
    print("bare_animation_cpu_pct", bare);
    if (collapsed && bare && bare->cpuPct > 0)
        std::printf("collapsed_vs_bare_animation_ratio %.2f x\n", collapsed->cpuPct / bare->cpuPct);
    const std::optional<Run> floor = bench.measure({self.toStdString(), "--bare-frames"}, settled);
    print("bare_frames_cpu_pct", floor);
    if (collapsed && floor && floor->cpuPct > 0)
        std::printf("collapsed_vs_bare_frames_ratio %.2f x\n", collapsed->cpuPct / floor->cpuPct);
    return collapsed && bare ? status : 1;
}
