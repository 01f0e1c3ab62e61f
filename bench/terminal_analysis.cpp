// The terminal analysis against peers in the same run.
//  - analyze_ms_100_lines, analyze_ms_10k_lines: one analysis (nothing cached) of build output with errors
//    and warnings, at a line limit that keeps every line; analyze_vs_scan_ratio: the 10k analysis against a
//    bare pass that lower-cases each line and tests the 19 error and 5 warning keywords (scan_ms_10k_lines),
//    the least the rules need.
//  - auto_filter_main_thread_us_4mb: the main thread's time in the automatic analysis for a failed command
//    that printed 4 MB (the filter and the hand-off to the analyser), beside copy_4mb_us, one copy of the
//    output.
//  - command_end_ms_4mb: the main thread's time at the end of a command that printed 4 MB of coloured build output
//    in a pane of 50 x 200 with the default scrollback (the tracker reads the command's rows off the screen), beside
//    screen_feed_ms_4mb, the emulator showing the same bytes in reads of 64 KB; command_end_vs_feed_ratio.
//    command_end_ms_4mb_repeats: the end of a command that printed 4 MB of a character and its repeat (CSI 65535 b)
//    over and over, rows filled to the last column; command_end_repeats_vs_plain_ratio, against the coloured build
//    output. command_end_ms_4mb_repeats_largest_scrollback: the same with the largest scrollback, more rows than an
//    output is read from.
//  - finding_to_bubble_ms: a failed command's end to the bubble, on the real event loop (the 50 ms wait
//    included).
//  - overlay_build_ms: the analysis panel made and laid out for a result of two errors and four actions.
// Size: ORVANTA_BENCH_ANALYSIS_LINES (default 10000) for the large analysis.
#include "analysis/TerminalAIAnalyzer.h"
#include "analysis/ui/AnalysisOverlayView.h"
#include "notch/NotchModel.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/BenchSupport.h"
#include "support/TestEnvironment.h"
#include "terminal/CommandTracker.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace orvanta;
using namespace orvanta::analysis;
using namespace orvanta::analysis::ui;

namespace {

// Compiler-like output: mostly progress lines, one error block in 50 lines, one warning in 40.
QString buildOutput(int lines, unsigned seed = 11) {
    std::mt19937 rng(seed);
    QStringList out;
    out.reserve(lines);
    for (int i = 0; i < lines; ++i) {
        const int file = int(rng() % 400);
        if (i % 50 == 25)
            out << QStringLiteral("src/module%1/file%2.cpp:%3:7: error: use of undeclared identifier 'value%4'")
                       .arg(file % 20)
                       .arg(file)
                       .arg(rng() % 900)
                       .arg(i);
        else if (i % 40 == 10)
            out << QStringLiteral("src/module%1/file%2.cpp:%3:1: warning: unused variable 'tmp%4'")
                       .arg(file % 20)
                       .arg(file)
                       .arg(rng() % 900)
                       .arg(i);
        else
            out << QStringLiteral("[%1/%2] Building CXX object CMakeFiles/app.dir/src/module%3/file%4.cpp.o")
                       .arg(i)
                       .arg(lines)
                       .arg(file % 20)
                       .arg(file);
    }
    return out.join(QLatin1Char('\n'));
}

// What any reading of the rules must do at least: each line lower-cased and tested for every keyword.
int bareScan(const QString& text) {
    static const char* keywords[] = {"error:",
                                     "error ",
                                     "failed:",
                                     "failed ",
                                     "fatal:",
                                     "exception:",
                                     "traceback",
                                     "warning:",
                                     "[error]",
                                     "cannot connect to the docker daemon",
                                     "is the docker daemon running",
                                     "cannot connect to",
                                     "permission denied",
                                     "command not found",
                                     "no such file or directory",
                                     "connection refused",
                                     "is a subcommand reserved for future use",
                                     "use bun run",
                                     "warn:",
                                     "deprecated",
                                     "caution"};
    int hits = 0;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QString lower = line.toString().toLower();
        for (const char* keyword : keywords)
            hits += lower.contains(QLatin1StringView(keyword)) ? 1 : 0;
        hits += lower.contains(QChar(0x274C)) ? 1 : 0;
        hits += lower.contains(QStringView(u"\u26A0\uFE0F")) ? 1 : 0;
        hits += lower.contains(QLatin1StringView("warning:")) ? 1 : 0; // stands in for the fifth warning test
    }
    return hits;
}

using orvanta::test::bestMs;

double analyzeMs(const QString& text, int lines, int rounds) {
    TerminalAIAnalyzer analyzer;
    return bestMs(rounds, [&] {
        analyzer.cache().clear();
        analyzer.analyzeBuffer(text, QStringLiteral("make"), lines);
    });
}

// The raw bytes of `text` as a build prints them: coloured, each line ended by CR LF, progress lines rewritten.
QByteArray colouredBytes(const QString& text) {
    QByteArray out;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.contains(u"error:"))
            out += "\x1b[1;31m" + line.toUtf8() + "\x1b[0m\r\n";
        else if (line.contains(u"warning:"))
            out += "\x1b[1;35m" + line.toUtf8() + "\x1b[0m\r\n";
        else
            out += "\x1b[32m" + line.left(12).toUtf8() + "\x1b[0m 50%\r" + line.toUtf8() + "\x1b[K\r\n";
    }
    return out;
}

struct Ended : terminal::CommandTrackerDelegate {
    qsizetype chars = 0;
    void commandDidStart(const std::optional<QString>&) override {}
    void commandDidEnd(const std::optional<QString>&, const QString& output, int) override { chars += output.size(); }
};

void print(const char* name, double value, const char* unit) {
    std::printf("%s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SHELL", "/bin/sh");
    test::IsolatedEnvironment environment;
    QApplication app(argc, argv);
    const int largeLines = qEnvironmentVariableIntValue("ORVANTA_BENCH_ANALYSIS_LINES") > 0
                               ? qEnvironmentVariableIntValue("ORVANTA_BENCH_ANALYSIS_LINES")
                               : 10000;

    const QString small = buildOutput(100);
    const QString large = buildOutput(largeLines);
    print("analyze_ms_100_lines", analyzeMs(small, 100, 50), "ms");
    const double analyze = analyzeMs(large, largeLines, 5);
    int sink = 0;
    const double scan = bestMs(5, [&] { sink += bareScan(large); });
    print("analyze_ms_10k_lines", analyze, "ms");
    print("scan_ms_10k_lines", scan, "ms");
    print("analyze_vs_scan_ratio", analyze / scan, "x");

    // A model as the application has it, open on the terminal page with the automatic analysis on.
    test::FakeWorkspace workspace;
    TerminalAIAnalyzer analyzer;
    notch::NotchModel::Environment modelEnvironment;
    modelEnvironment.workspace = &workspace;
    modelEnvironment.analyzer = &analyzer;
    modelEnvironment.mainScreenFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1600, 1000)); };
    notch::NotchModel model(nullptr, modelEnvironment);
    model.appSettings()->setEnableAI(true);
    model.appSettings()->setEnableAIAutoAnalysis(true);
    model.setIsExpanded(true);
    model.setPage(notch::NotchPage::terminal);
    const QUuid pane = model.terminalSessions().first()->focusedPaneId();

    // 4 MB of output (2 M UTF-16 units of 2 bytes) ending in an error.
    QString huge = buildOutput(30000, 3);
    while (huge.size() < 2 * 1024 * 1024)
        huge += huge;
    huge.truncate(2 * 1024 * 1024 - 40);
    huge += QStringLiteral("\nerror: the last line failed here");
    std::vector<double> filterUs;
    for (int i = 0; i < 9; ++i) {
        const QString output = huge + QString::number(i);
        QElapsedTimer timer;
        timer.start();
        emit model.terminalCommandFinished(pane, output, QStringLiteral("make"), 2);
        filterUs.push_back(double(timer.nsecsElapsed()) / 1e3);
        analyzer.waitForIdle();
        QCoreApplication::processEvents();
    }
    std::sort(filterUs.begin(), filterUs.end());
    const double copy = bestMs(9, [&] { sink += QString(huge.constData(), huge.size()).size(); }) * 1000;
    print("auto_filter_main_thread_us_4mb", filterUs[filterUs.size() / 2], "us");
    print("copy_4mb_us", copy, "us");

    QByteArray printed = colouredBytes(buildOutput(40000, 5));
    constexpr qsizetype fourMegabytes = 4 * 1024 * 1024;
    printed.truncate(fourMegabytes);
    Ended ended;
    const auto commandEndMs = [&](const QByteArray& output, int scrollback) {
        double best = 1e300;
        for (int i = 0; i < 5; ++i) {
            terminal::emulator::TerminalScreen screen(50, 200);
            screen.setScrollbackCapacity(scrollback);
            terminal::CommandTracker tracker(&screen);
            tracker.setDelegate(&ended);
            screen.feed("\x1b]133;L;make\x07\x1b]133;C\x07");
            for (qsizetype at = 0; at < output.size(); at += 64 * 1024)
                screen.feed(QByteArrayView(output).sliced(at, std::min<qsizetype>(64 * 1024, output.size() - at)));
            // Only the end is timed: the screen shows the output read by read, as it arrives.
            QElapsedTimer timer;
            timer.start();
            screen.feed("\x1b]133;D;2\x07");
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        }
        return best;
    };
    const int defaultScrollback = int(model.appSettings()->terminalScrollbackLines());
    const double commandEnd = commandEndMs(printed, defaultScrollback);
    // A character and its repeat at the largest count, over and over: rows full to the last column.
    const QByteArray repeats = QByteArray("a\x1b[65535b").repeated(fourMegabytes / 9);
    const double repeatEnd = commandEndMs(repeats, defaultScrollback);
    const double repeatEndLargest = commandEndMs(repeats, 100000);
    const double feed = bestMs(5, [&] {
        terminal::emulator::TerminalScreen screen(50, 200);
        for (qsizetype at = 0; at < printed.size(); at += 64 * 1024)
            screen.feed(QByteArrayView(printed).sliced(at, std::min<qsizetype>(64 * 1024, printed.size() - at)));
    });
    print("command_end_ms_4mb", commandEnd, "ms");
    print("screen_feed_ms_4mb", feed, "ms");
    print("command_end_vs_feed_ratio", commandEnd / feed, "x");
    print("command_end_ms_4mb_repeats", repeatEnd, "ms");
    print("command_end_repeats_vs_plain_ratio", repeatEnd / commandEnd, "x");
    print("command_end_ms_4mb_repeats_largest_scrollback", repeatEndLargest, "ms");

    std::vector<double> toBubble;
    for (int i = 0; i < 11; ++i) {
        model.setShowAnalysisBubbles(false);
        QElapsedTimer timer;
        timer.start();
        emit model.terminalCommandFinished(pane, QStringLiteral("fatal: failure number %1 happened").arg(i),
                                           QStringLiteral("git pull"), 1);
        if (!QTest::qWaitFor([&] { return model.showAnalysisBubbles(); }, 5000))
            return 1;
        toBubble.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(toBubble.begin(), toBubble.end());
    print("finding_to_bubble_ms", toBubble[toBubble.size() / 2], "ms");

    AnalysisResult result = analyzer.analyzeBuffer(
        QStringLiteral("src/a.cpp:1: error: first failure in a\n$ make\nzsh: command not found: gti"),
        QStringLiteral("make"), 100);
    model.setAnalysisResult(result);
    std::printf("# overlay result: %lld actions\n", qlonglong(result.quickActions.size()));
    const double overlay = bestMs(20, [&] {
        AnalysisOverlayView overlayView(&model, AnalysisOverlayServices{});
        overlayView.resize(overlayView.sizeHint());
        overlayView.grab();
    });
    print("overlay_build_ms", overlay, "ms");
    return sink == -1 || ended.chars == 0 ? 1 : 0;
}
