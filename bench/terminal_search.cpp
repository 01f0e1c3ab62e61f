// The find bar's buffer search and the current-line monitor, against peers in the same run.
//  - search_10k_ms: one search of 10,000 full 200-column lines (the needle on 1 % of them; a sample is ten
//    searches in a row, the figure one of them; search_10k_first_ms is the first search of a buffer, which
//    also makes the scrollback's lower-case copies of its lines, the best of five buffers), beside
//    grep_10k_ms, `grep -o -b -i -F` of the same text, its process included; search_100k_ms for 100,000
//    lines.
//  - current_line_pass_ms: one pass of the current-line candidate over 8 panes of 10,000 lines, beside
//    current_line_full_text_ms, the same answer from each whole buffer converted to text and split.
//  - current_line_idle_cpu_pct: the process's CPU time over 5 s of a model whose monitor runs.
//  - key_monitor_us: the shortcut monitor's time for a key it does not take.
// Size: ORVANTA_BENCH_SEARCH_LINES (default 10000) for the first search.
#include "notch/NotchModel.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"
#include "support/BenchSupport.h"
#include "terminal/CurrentLineCandidate.h"
#include "terminal/TerminalSearch.h"
#include "terminal/emulator/TerminalScreen.h"
#include "terminal/ui/TerminalKeyMonitor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace orvanta;
using terminal::emulator::TerminalScreen;

namespace {
constexpr int columns = 200;
const QByteArray needle = "NeedleText";

// `lines` full lines of printable text; every hundredth holds the needle in mixed case.
QByteArray lineText(int lines) {
    std::mt19937 rng(7);
    QByteArray out;
    out.reserve(qsizetype(lines) * (columns + 2));
    for (int i = 0; i < lines; ++i) {
        QByteArray line(columns, ' ');
        for (char& c : line)
            c = char('a' + rng() % 26);
        if (i % 100 == 0)
            line.replace(int(rng() % (columns - needle.size())), needle.size(), "nEEdleTEXT");
        out += line;
        out += "\r\n";
    }
    return out;
}

std::unique_ptr<TerminalScreen> screenWith(const QByteArray& text, int lines) {
    auto screen = std::make_unique<TerminalScreen>(50, columns);
    screen->setScrollbackCapacity(lines);
    screen->feed(text);
    return screen;
}

using orvanta::test::bestMs;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = qEnvironmentVariableIntValue("ORVANTA_BENCH_SEARCH_LINES") > 0
                          ? qEnvironmentVariableIntValue("ORVANTA_BENCH_SEARCH_LINES")
                          : 10000;

    // A model as the application has it, its monitor running on the event loop, the shell idle.
    qputenv("SHELL", "/bin/sh");
    test::FakeWorkspace workspace;
    test::FakeLowPowerMode lowPower;
    overlay::PerformanceManager performance(&lowPower);
    notch::NotchModel::Environment environment;
    environment.workspace = &workspace;
    environment.performanceManager = &performance;
    environment.mainScreenFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1600, 1000)); };
    notch::NotchModel model(nullptr, environment);
    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(2000); // the shell starts and settles at its prompt
    const auto idleCpu = [&] {
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(5000);
        return 100.0 * (cpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
    };
    // Measured before the large buffers below exist, with and without the monitor.
    const double idle = idleCpu();
    model.stopCurrentLineMonitoring();
    const double idleWithout = idleCpu();
    model.startCurrentLineMonitoring();

    // ---- Search ----
    const QByteArray text = lineText(lines);
    const auto screen = screenWith(text, lines);
    // The first search of a buffer also makes the scrollback's lower-case copies of its lines: the best of a few
    // fresh buffers, as a single one meets whatever else the machine does at that moment.
    constexpr int firstSamples = 5;
    double firstSearch = 1e300;
    for (int i = 0; i < firstSamples; ++i) {
        const auto fresh = screenWith(text, lines);
        QElapsedTimer cold;
        cold.start();
        terminal::searchTerminalBuffer(*fresh, needle);
        firstSearch = std::min(firstSearch, double(cold.nsecsElapsed()) / 1e6);
    }
    terminal::searchTerminalBuffer(*screen, needle);
    int found = 0;
    // Each sample is ten searches in a row, so that it spans about the time of one search of 100,000 lines and
    // both meet the machine's other load alike (a short sample's best is luckier, which skews their ratio).
    constexpr int searchesPerSample = 10;
    constexpr int searchSamples = 15; // each short: more of them find the machine's quiet moments
    const double search = bestMs(searchSamples, [&] {
                              for (int i = 0; i < searchesPerSample; ++i)
                                  found = int(terminal::searchTerminalBuffer(*screen, needle).size());
                          }) /
                          searchesPerSample;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lines.txt"));
    {
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        QByteArray plain = text;
        plain.replace("\r\n", "\n");
        out.write(plain);
    }
    int grepped = 0;
    const double grep = bestMs(5, [&] {
        QProcess process;
        process.start(QStringLiteral("grep"), {QStringLiteral("-o"), QStringLiteral("-b"), QStringLiteral("-i"),
                                               QStringLiteral("-F"), QString::fromLatin1(needle), file});
        process.waitForFinished(-1);
        grepped = int(process.readAllStandardOutput().count('\n'));
    });
    if (found != grepped)
        std::fprintf(stderr, "matches differ: search %d, grep %d\n", found, grepped);
    std::printf("search_10k_first_ms %.2f ms\n", firstSearch);
    std::printf("search_10k_ms %.2f ms\n", search);
    std::printf("grep_10k_ms %.2f ms\n", grep);
    std::printf("search_vs_grep_ratio %.2f x\n", search / grep);
    std::printf("search_10k_first_vs_grep_ratio %.2f x\n", firstSearch / grep);

    const QByteArray large = lineText(100000);
    const auto largeScreen = screenWith(large, 100000);
    const double search100k = bestMs(searchSamples, [&] { terminal::searchTerminalBuffer(*largeScreen, needle); });
    std::printf("search_100k_ms %.2f ms\n", search100k);
    std::printf("search_100k_vs_10k_ratio %.2f x\n", search100k / search);

    // ---- Current line ----
    std::vector<std::unique_ptr<TerminalScreen>> panes;
    for (int i = 0; i < 8; ++i) {
        panes.push_back(screenWith(lineText(10000), 10000));
        panes.back()->feed("prompt $ \r\n\r\n"); // the candidate sits above blank rows, as at a prompt
    }
    QString candidate;
    const double pass = bestMs(20, [&] {
        for (const auto& pane : panes)
            candidate = terminal::currentLineCandidate(*pane);
    });
    QString reference;
    const double fullText = bestMs(3, [&] {
        for (const auto& pane : panes) {
            const QStringList parts = pane->bufferText(TerminalScreen::Buffer::normal).split(QLatin1Char('\n'));
            for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
                if (!it->trimmed().isEmpty()) {
                    reference = it->trimmed();
                    break;
                }
            }
        }
    });
    if (candidate != reference)
        std::fprintf(stderr, "candidates differ: %s / %s\n", qPrintable(candidate), qPrintable(reference));
    std::printf("current_line_pass_ms %.3f ms\n", pass);
    std::printf("current_line_full_text_ms %.2f ms\n", fullText);
    std::printf("current_line_ratio %.4f x\n", pass / fullText);
    std::printf("current_line_idle_cpu_pct %.3f %%\n", idle);
    std::printf("idle_cpu_without_monitor_pct %.3f %%\n", idleWithout);

    // ---- Key monitor ----
    model.setIsExpanded(true);
    model.setPage(notch::NotchPage::terminal);
    terminal::ui::TerminalKeyMonitor monitor(&model);
    const QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, 53, 0x78, 0, QStringLiteral("x"));
    constexpr int presses = 20000;
    int taken = 0;
    const double keys = bestMs(3, [&] {
        for (int i = 0; i < presses; ++i)
            taken += monitor.handleKeyDown(key) ? 1 : 0;
    });
    if (taken)
        std::fprintf(stderr, "the monitor took an ordinary key\n");
    std::printf("key_monitor_us %.2f us\n", keys * 1000.0 / presses);
    return 0;
}
