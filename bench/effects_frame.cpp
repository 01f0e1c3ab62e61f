// Cost of the notch's decoration: one tick plus one paint of every animated background on a 1000 × 690 panel,
// every particle effect around the expanded 1000 × 690 and the collapsed 220 × 38 notch, and every animated icon
// in a 32-pt frame, offscreen into an image at device pixel ratios 1 and 2, beside the host's plain black fill of
// the same outline; each frame's share of its tick interval (the goal: at most 0.25). Then the CPU the idle
// collapsed notch takes over 10 s on an X server with the default "ufo" icon, with a symbol icon, and with a
// symbol icon whose area is repainted as often as the UFO's, the way the notch repaints the UFO's (the host's share
// of the UFO's cost).
// ORVANTA_BENCH_FRAMES sets the frames per figure (default 300), ORVANTA_BENCH_IDLE_SECONDS the idle time.
#include "effects/AnimatedIconView.h"
#include "effects/BackgroundView.h"
#include "effects/ParticleEffectView.h"
#include "effects/VisualEffects.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchModel.h"
#include "notch/NotchShape.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "platform/DirectRepaint.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>

using namespace orvanta;

namespace {

// The mean time of `frame` over the frames after a warm-up, in milliseconds.
double meanMs(int frames, const std::function<void(int)>& frame) {
    for (int i = 0; i < 30; ++i)
        frame(i);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < frames; ++i)
        frame(30 + i);
    return double(timer.nsecsElapsed()) / 1e6 / frames;
}

struct Canvas {
    QImage image;
    QRectF area; // where the notch lies in the image
    Canvas(QSizeF notch, QSizeF margin, double dpr) {
        const QSizeF size(notch.width() + 2 * margin.width(), notch.height() + margin.height());
        image = QImage((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        area = QRectF(QPointF(margin.width(), 0), notch);
    }
};

class Frames {
  public:
    Frames(int frames, int dpr) : m_frames(frames), m_dpr(dpr) {}

    // The host's black outline fill over the notch's area.
    double plainFill(const QString& name, QSizeF notch, QSizeF margin) {
        Canvas canvas(notch, margin, m_dpr);
        const QPainterPath outline = notch::notchShapePath(canvas.area);
        const double ms = meanMs(m_frames, [&](int) {
            canvas.image.fill(Qt::transparent);
            QPainter p(&canvas.image);
            p.fillPath(outline, Qt::black);
        });
        print(QStringLiteral("plain_fill_%1").arg(name), ms, std::nullopt);
        return ms;
    }

    // `tick` then `paint` into the notch's area, the media clock moving by `interval` a frame.
    void layer(const QString& name, QSizeF notch, QSizeF margin, double interval, platform::ManualScheduler& clock,
               const std::function<void()>& tick, const std::function<void(QPainter&, const QRectF&)>& paint) {
        Canvas canvas(notch, margin, m_dpr);
        const double ms = meanMs(m_frames, [&](int) {
            clock.advance(interval);
            tick();
            canvas.image.fill(Qt::transparent);
            QPainter p(&canvas.image);
            p.setRenderHint(QPainter::Antialiasing);
            paint(p, canvas.area);
        });
        print(name, ms, ms / (interval * 1000));
    }

  private:
    void print(const QString& name, double ms, std::optional<double> ratio) {
        std::printf("%s_frame_ms_dpr%d %.3f ms\n", qPrintable(name), m_dpr, ms);
        if (ratio)
            std::printf("%s_budget_ratio_dpr%d %.3f x\n", qPrintable(name), m_dpr, *ratio);
        std::fflush(stdout);
    }
    int m_frames;
    int m_dpr;
};

int measureFrames(int dpr) {
    platform::ManualScheduler clock;
    effects::EffectEnvironment environment{&clock, [] { return 42u; }};
    effects::registerVisualEffects(environment);
    auto& registry = notch::NotchViewRegistry::shared();
    Frames frames(test::benchSize("ORVANTA_BENCH_FRAMES", 300), dpr);

    const QSizeF panel(1000, 690), collapsed(220, 38);
    frames.plainFill(QStringLiteral("panel"), panel, {0, 0});
    for (const char* id :
         {"plasma", "nebula", "cyberGrid", "pulseWave", "rainbow", "lavaLamp", "digitalRain", "interstellar"}) {
        std::unique_ptr<notch::NotchBackgroundLayer> layer(
            registry.backgroundView(QString::fromLatin1(id))(57.0 / panel.height(), nullptr));
        auto* view = static_cast<effects::BackgroundView*>(layer.get());
        const bool slow = QByteArray(id) == "plasma" || QByteArray(id) == "nebula" || QByteArray(id) == "lavaLamp";
        frames.layer(
            QStringLiteral("background_%1").arg(QLatin1String(id)), panel, {0, 0}, slow ? 0.05 : 1.0 / 30, clock,
            [view] { view->updateAnimation(); }, [view](QPainter& p, const QRectF& r) { view->paint(p, r); });
    }

    // Particles fly beyond the notch: room beside and below it.
    const QSizeF margin(150, 250);
    frames.plainFill(QStringLiteral("collapsed"), collapsed, margin);
    frames.plainFill(QStringLiteral("expanded"), panel, margin);
    for (settings::SpecialEffect effect : settings::allSpecialEffects) {
        if (effect == settings::SpecialEffect::none)
            continue;
        const QString id = settings::toString(effect);
        const double interval = effect == settings::SpecialEffect::matrix ? 1.0 / 30 : 1.0 / 60;
        for (const auto& [size, label] : {std::pair{collapsed, "collapsed"}, std::pair{panel, "expanded"}}) {
            std::unique_ptr<notch::NotchLayer> layer(
                registry.effectView(effect)({size.width(), size.height(), 2.0, size.width(), size.height()}, nullptr));
            auto* view = static_cast<effects::ParticleEffectView*>(layer.get());
            frames.layer(
                QStringLiteral("effect_%1_%2").arg(id, QLatin1String(label)), size, margin, interval, clock,
                [view] { view->updateAnimation(); }, [view](QPainter& p, const QRectF& r) { view->paint(p, r); });
        }
    }

    frames.plainFill(QStringLiteral("icon"), {32, 32}, {0, 0});
    for (const char* id :
         {"ufo", "nyancat", "blinkingeye", "fireflame", "transflag", "lgbtflag", "femboyflag", "lesbianflag"}) {
        std::unique_ptr<notch::NotchLayer> layer(registry.animatedIcon(QString::fromLatin1(id))(nullptr));
        auto* view = static_cast<effects::AnimatedIconView*>(layer.get());
        const QSizeF design = view->designSize();
        const double scale = 32 / (QByteArray(id) == "ufo" ? 56.0 : 28.0);
        const QSizeF drawn = design * scale;
        frames.layer(
            QStringLiteral("icon_%1").arg(QLatin1String(id)), drawn, {0, 0},
            QByteArray(id) == "ufo" ? 1.0 / 30 : 1.0 / 15, clock, [view] { view->updateAnimation(); },
            [view](QPainter& p, const QRectF& r) { view->paint(p, r); });
    }
    return 0;
}

// The idle collapsed notch with the "ufo" icon, with a symbol icon, or with a symbol icon whose area the notch
// repaints 30 times a second as it does for the UFO, straight to the window where it can (what the host's
// repaints cost without the UFO's work).
int measureIdle(const QString& kind) {
    effects::registerVisualEffects();
    notch::NotchModel model;
    model.appSettings()->setNotchIcon(kind == QLatin1String("ufo") ? QStringLiteral("ufo") : QStringLiteral("star"));
    overlay::NotchWindow window(&model);
    window.setupWindow([&] { return new notch::NotchView(&model); });
    QTimer repaint;
    if (kind == QLatin1String("repaint")) {
        auto* side = static_cast<notch::NotchView*>(window.contentView()->rootView())->leftSide();
        QObject::connect(&repaint, &QTimer::timeout, side, [side] {
            QRectF area(0, 0, 48, 48); // the UFO's 32-pt square and its reach beyond it
            area.moveCenter(side->iconRect().center());
            if (!platform::repaintDirectly(side, area.toAlignedRect()))
                side->update(area.toAlignedRect());
        });
        repaint.setTimerType(Qt::PreciseTimer);
        repaint.start(33);
    }
    const double cpu = test::idleCpuPercent(1.5, test::benchSize("ORVANTA_BENCH_IDLE_SECONDS", 10));
    std::printf("%s_idle_cpu_pct %.3f %%\n",
                qPrintable(kind == QLatin1String("repaint") ? QStringLiteral("icon_repaint") : kind), cpu);
    return 0;
}

int parent() {
    int status = 0;
    for (const QString& scale : {QStringLiteral("1"), QStringLiteral("2")}) {
        QProcess child;
        if (!test::runSelf({QStringLiteral("env")}, {QStringLiteral("--frames"), scale},
                           {QStringLiteral("QT_QPA_PLATFORM=offscreen")}, child) ||
            !child.waitForFinished(600000) || child.exitCode() != 0)
            status = 1;
        std::fputs(child.readAllStandardOutput().constData(), stdout);
        std::fflush(stdout);
    }
    const QStringList xvfb{QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                           QStringLiteral("-screen 0 1600x900x24 -nolisten tcp")};
    const QStringList xcb{QStringLiteral("QT_QPA_PLATFORM=xcb")};
    // The three idle notches at once, each on a display of its own (started apart so they pick different ones).
    QProcess children[3];
    const QString kinds[3] = {QStringLiteral("ufo"), QStringLiteral("symbol"), QStringLiteral("repaint")};
    bool started = true;
    for (int i = 0; i < 3 && started; ++i) {
        if (i > 0)
            QThread::msleep(1500);
        started = test::runSelf(xvfb, {QStringLiteral("--idle"), kinds[i]}, xcb, children[i]);
    }
    QByteArray output;
    for (QProcess& child : children) {
        if (!started || !child.waitForFinished(120000) || child.exitCode() != 0)
            status = 1;
        output += child.readAllStandardOutput();
    }
    std::fputs(output.constData(), stdout);
    const auto withUfo = test::benchFigure(output, "ufo_idle_cpu_pct");
    const auto withSymbol = test::benchFigure(output, "symbol_idle_cpu_pct");
    const auto repaintOnly = test::benchFigure(output, "icon_repaint_idle_cpu_pct");
    if (withUfo && withSymbol)
        std::printf("ufo_added_cpu_pct %.3f %%\n", *withUfo - *withSymbol);
    if (withUfo && repaintOnly)
        std::printf("ufo_own_cpu_pct %.3f %%\n", *withUfo - *repaintOnly);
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
    if (mode == QLatin1String("--frames"))
        qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    if (mode == QLatin1String("--frames"))
        return measureFrames(value.toInt());
    if (mode == QLatin1String("--idle"))
        return measureIdle(value);
    return parent();
}
