// The settings page's costs on the main thread.
//   section_build_ms_<section>   building each of the six sections (Appearance with its nine live icons)
//   settings_save_ms             a bare synchronous save of the settings file (the peer)
//   row_change_main_thread_ms    one scrollback step with 8 open panes: save, apply, log, on the main thread
//   row_change_vs_save_ratio     the two above
//   scrollback_drag_ms           the 199 steps of a full scrollback drag with 8 panes
//   appearance_idle_cpu_pct      CPU time of the open Appearance page (live icons, playing oscillator preview) over
//                                ORVANTA_BENCH_IDLE_SECONDS (default 5), % of a core
// Goals: under 16 ms per section; a row change under 4 ms and under one bare save; idle under 5 %.
#include "effects/VisualEffects.h"
#include "model/LLMService.h"
#include "notch/NotchModel.h"
#include "settings/AppSettings.h"
#include "settings/page/NotchSettingsView.h"
#include "support/BenchSupport.h"

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <optional>

using namespace orvanta;
using Section = settings::page::NotchSettingsView::SettingsSection;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString key(Section section) {
    switch (section) {
    case Section::general:
        return QStringLiteral("general");
    case Section::appearance:
        return QStringLiteral("appearance");
    case Section::terminal:
        return QStringLiteral("terminal");
    case Section::ai:
        return QStringLiteral("assistant");
    case Section::terminalShortcuts:
        return QStringLiteral("terminal_shortcuts");
    case Section::search:
        return QStringLiteral("search_shortcuts");
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    std::optional<QTemporaryDir> home;
    test::isolateHome(home);
    qputenv("SHELL", "/bin/bash");
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QApplication app(argc, argv);
    const int idleSeconds = test::benchSize("ORVANTA_BENCH_IDLE_SECONDS", 5);
    // The animated icons of the previews and the picker, as the application registers them.
    effects::registerVisualEffects();

    notch::NotchModel model;
    model::LLMService::Configuration configuration;
    configuration.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
    model::LLMService service(model.appSettings(), configuration);
    while (model.terminals().size() < 8)
        model.splitPane(terminal::SplitAxis::horizontal);
    // The eight shells start first: their forks copy this process's pages on its next writes, which would
    // otherwise land in the first section's figure.
    QTest::qWait(1500);

    settings::page::NotchSettingsView view(model, nullptr, &service);
    view.resize(view.sizeHint());
    view.show();
    QCoreApplication::processEvents();
    for (Section section : settings::page::NotchSettingsView::allSections()) {
        // Each section is built from a different one, as the tab strip does; best of three.
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            view.setOpenSection(section == Section::general ? Section::search : Section::general);
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            view.setOpenSection(section);
            best = std::min(best, msSince(start));
            QCoreApplication::processEvents();
        }
        std::printf("section_build_ms_%s %.3f ms\n", qPrintable(key(section)), best);
    }

    settings::AppSettings& s = *model.appSettings();
    const int rounds = 20;
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        s.save();
    const double save = msSince(start) / rounds;
    std::printf("settings_save_ms %.3f ms\n", save);

    view.setOpenSection(Section::terminal);
    QCoreApplication::processEvents();
    QSlider* scrollback = nullptr;
    for (QSlider* slider : view.sectionPage()->findChildren<QSlider*>())
        if (slider->maximum() == 199)
            scrollback = slider;
    if (!scrollback) {
        std::fprintf(stderr, "no scroll buffer slider\n");
        return 1;
    }
    s.flush();
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        scrollback->setValue(i % 2 ? 20 : 21);
    const double change = msSince(start) / rounds;
    s.flush();
    std::printf("row_change_main_thread_ms %.3f ms\n", change);
    std::printf("row_change_vs_save_ratio %.3f ratio\n", change / save);

    scrollback->setValue(0);
    s.flush();
    start = Clock::now();
    for (int k = 1; k <= 199; ++k)
        scrollback->setValue(k);
    std::printf("scrollback_drag_ms %.3f ms\n", msSince(start));
    s.flush();

    view.setOpenSection(Section::appearance);
    std::printf("appearance_idle_cpu_pct %.2f %%\n", test::idleCpuPercent(0.5, idleSeconds));
    return 0;
}
