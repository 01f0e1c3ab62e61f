// Cost of the liquid notch: one tracker tick plus one repaint of the notch, at device pixel ratios 1 and 2, with
// the pointer sweeping along the notch within reach; and the CPU the idle collapsed notch takes over 10 s on an X
// server with liquid mode off and on. ORVANTA_BENCH_FRAMES sets the number of frames (default 600),
// ORVANTA_BENCH_IDLE_SECONDS the idle time (default 10).
#include "notch/LiquidFormTracker.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "platform/OverlaySurface.h"
#include "settings/AppSettings.h"
#include "support/BenchSupport.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace orvanta;

namespace {

// The notch as the application shows it, with its own settings.
struct Notch {
    notch::NotchModel model;
    overlay::NotchWindow window;
    notch::NotchView* view;

    explicit Notch(std::unique_ptr<platform::OverlaySurface> surface = {})
        : window(&model, surface ? std::move(surface) : platform::OverlaySurface::create()) {
        window.setupWindow([&] { return new notch::NotchView(&model); });
        view = static_cast<notch::NotchView*>(window.contentView()->rootView());
    }
    void waitForLayout() {
        QElapsedTimer waited;
        waited.start();
        while ((!view->isSettled() || view->width() == 0) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

int measureFrames(double dpr) {
    Notch notch(std::make_unique<platform::RecordingOverlaySurface>());
    settings::AppSettings* s = notch.model.appSettings();
    s->setEnableLiquidFormMode(true);
    s->setLiquidFormSensitivity(1.0);
    notch.model.updateLiquidFormMode();
    notch.waitForLayout();
    notch::LiquidFormTracker* tracker = notch.model.liquidFormTracker();
    // The frames are driven by hand: no timer.
    tracker->stopTracking();

    const QRectF body = notch.view->bodyRect();
    // Room for the bulges, the ears and the sag below the notch.
    const QRect area = body.adjusted(-40, 0, 40, 40).toAlignedRect();
    QImage target((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    const int frames = test::benchSize("ORVANTA_BENCH_FRAMES", 600);
    double total = 0, worst = 0, deformed = 0;
    QElapsedTimer timer;
    for (int i = 0; i < frames + 30; ++i) {
        // The pointer sweeps beside and below the notch, within reach.
        const double phase = double(i) / 60.0;
        const QPoint global =
            notch.view->mapToGlobal(QPointF(body.center().x() + std::sin(phase * 2.1) * body.width() * 0.7,
                                            body.bottom() + 30 + 20 * std::cos(phase * 3.3))
                                        .toPoint());
        QCursor::setPos(global);
        timer.start();
        tracker->tick();
        target.fill(Qt::transparent);
        notch.view->render(&target, QPoint(), QRegion(area));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        deformed = std::max(deformed, tracker->deformAmount());
        if (i >= 30) { // the first frames warm the caches up
            total += ms;
            worst = std::max(worst, ms);
        }
    }
    if (deformed < 0.1) {
        std::fprintf(stderr, "notch_frame: the pointer did not reach the notch\n");
        return 1;
    }
    const int tag = int(dpr);
    std::printf("liquid_frame_avg_ms_dpr%d %.3f ms\n", tag, total / frames);
    if (tag == 2)
        std::printf("liquid_frame_max_ms_dpr%d %.3f ms\n", tag, worst);
    return 0;
}

int measureIdle(bool liquid) {
    Notch notch;
    settings::AppSettings* s = notch.model.appSettings();
    s->setEnableLiquidFormMode(liquid);
    notch.model.updateLiquidFormMode();
    notch.waitForLayout();
    // Let the start-up settle before measuring.
    const double cpu = test::idleCpuPercent(1.0, test::benchSize("ORVANTA_BENCH_IDLE_SECONDS", 10));
    std::printf("idle_cpu_pct_liquid_%s %.3f %%\n", liquid ? "on" : "off", cpu);
    return 0;
}

int parent() {
    const QStringList self{QStringLiteral("env")};
    const QStringList offscreen{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    int status = 0;
    for (const QString& scale : {QStringLiteral("1"), QStringLiteral("2")}) {
        QProcess child;
        if (!test::runSelf(self, {QStringLiteral("--frames"), scale},
                           offscreen + QStringList{"QT_SCALE_FACTOR=" + scale}, child) ||
            !child.waitForFinished(600000) || child.exitCode() != 0)
            status = 1;
        std::fputs(child.readAllStandardOutput().constData(), stdout);
    }
    // The idle notch on an X server of its own, both modes at once (started apart so they pick different
    // displays).
    const QStringList xvfb{QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                           QStringLiteral("-screen 0 1600x900x24 -nolisten tcp")};
    const QStringList xcb{QStringLiteral("QT_QPA_PLATFORM=xcb")};
    QProcess off, on;
    const bool started = test::runSelf(xvfb, {QStringLiteral("--idle"), QStringLiteral("off")}, xcb, off);
    QThread::msleep(1500);
    const bool startedOn = started && test::runSelf(xvfb, {QStringLiteral("--idle"), QStringLiteral("on")}, xcb, on);
    for (QProcess* child : {&off, &on}) {
        if (!started || !startedOn || !child->waitForFinished(120000) || child->exitCode() != 0)
            status = 1;
        std::fputs(child->readAllStandardOutput().constData(), stdout);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString value = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // The runs keep their settings in a folder of their own (the children inherit it).
    std::optional<QTemporaryDir> home;
    if (mode.isEmpty())
        test::isolateHome(home);
    QApplication app(argc, argv);
    if (mode == QLatin1String("--frames"))
        return measureFrames(value.toDouble());
    if (mode == QLatin1String("--idle"))
        return measureIdle(value == QLatin1String("on"));
    return parent();
}
