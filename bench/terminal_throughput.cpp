// Terminal output throughput: recorded-style output (plain text, SGR colours, cursor moves,
// long wrapping lines, UTF-8) through our pipeline (feeder + libvterm + screen, no painting)
// and through bare libvterm with its own screen, in the same run. Then the same output with
// shell-integration marks every 20 lines, through the emulator alone and with command tracking
// (the line markers and the tracker, which reads each command's output off the screen at its end).
// Then text that is mostly multi-byte (CJK, box drawing as rich and htop draw it) in reads the size a pty
// delivers, cut anywhere (the feeder holds back cut characters) against the same reads cut between characters;
// and a million distinct OSC 8 links through one screen, in a child process whose peak memory is read.
// Then output that repeats a character (REP, CSI n b, at its largest count after each character, plain and wide) in
// reads of 256 KiB on a 200-column screen, against plain output in reads of the same size: the longest a read holds
// the main thread. And pastes at the paste limit (16 MiB of text: LF lines, lines with controls among them, CR LF
// lines) into a program in a real pseudo-terminal: the longest the main thread is held from the paste call until
// the paste is queued, against the plain LF paste and against encoding the same text as UTF-8 (one pass over it);
// also a paste that is refused (its UTF-8 is past the limit).
// Size: ORVANTA_BENCH_TERMINAL_MB (default 50), ORVANTA_BENCH_TERMINAL_LINKS (default 1,000,000).
#include "terminal/CommandTracker.h"
#include "terminal/ShellIntegrationMarks.h"
#include "terminal/emulator/PtyProcess.h"
#include "terminal/emulator/TerminalEmulatorView.h"
#include "terminal/emulator/TerminalScreen.h"

#include <vterm.h>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using orvanta::terminal::emulator::PtyProcess;
using orvanta::terminal::emulator::TerminalEmulatorView;
using orvanta::terminal::emulator::TerminalScreen;

namespace {
constexpr int rows = 50;
constexpr int columns = 200;
constexpr qsizetype chunk = 64 * 1024; // what one read of the pty delivers

// `unit` over and over, cut to `size` (bytes or characters).
template <typename Text> Text repeated(const Text& unit, qsizetype size) {
    Text out;
    out.reserve(size + unit.size());
    while (out.size() < size)
        out += unit;
    out.truncate(size);
    return out;
}

QByteArray recordedOutput(qsizetype bytes) {
    std::mt19937 rng(42);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    static const char* words[] = {"build",
                                  "src/terminal/emulator",
                                  "warning:",
                                  "error",
                                  "OK",
                                  "README.md",
                                  "libvterm",
                                  "0.1.4",
                                  "drwxr-xr-x",
                                  "Makefile",
                                  "\xc3\xa9t\xc3\xa9",
                                  "\xe4\xb8\xad\xe6\x96\x87",
                                  "->",
                                  "[100%]",
                                  "test_terminal"};
    QByteArray pattern;
    while (pattern.size() < 1024 * 1024) {
        const int kind = pick(10);
        QByteArray line;
        if (kind < 5) { // plain log text
            for (int w = 0, n = 4 + pick(10); w < n; ++w)
                line += QByteArray(words[pick(15)]) + ' ';
        } else if (kind < 8) { // ls --color style
            for (int w = 0, n = 3 + pick(6); w < n; ++w)
                line += "\x1b[" + QByteArray::number(pick(2)) + ";3" + QByteArray::number(1 + pick(7)) + "m" +
                        words[pick(15)] + "\x1b[0m  ";
            if (pick(4) == 0)
                line += "\x1b[38;5;" + QByteArray::number(pick(256)) + "m256\x1b[48;2;10;20;" +
                        QByteArray::number(pick(256)) + "mrgb\x1b[m";
        } else if (kind < 9) { // progress redraws with cursor moves
            line += "\r\x1b[K[" + QByteArray(pick(40), '#') + "]\x1b[1A\x1b[2C\x1b[1B";
        } else { // long line that wraps
            line += QByteArray(250 + pick(400), char('a' + pick(26)));
        }
        pattern += line + "\r\n";
    }
    return repeated(pattern, bytes);
}

int pushLine(int, const VTermScreenCell*, void* user) {
    ++*static_cast<long*>(user);
    return 1;
}

double bareLibvterm(const QByteArray& data) {
    VTerm* vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = pushLine;
    long pushed = 0;
    vterm_screen_set_callbacks(screen, &callbacks, &pushed);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < data.size(); i += chunk)
        vterm_input_write(vt, data.constData() + i, size_t(std::min(chunk, data.size() - i)));
    vterm_screen_flush_damage(screen);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    vterm_free(vt);
    return seconds;
}

double pipeline(const QByteArray& data) {
    TerminalScreen screen(rows, columns);
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < data.size(); i += chunk)
        screen.feed(QByteArrayView(data.constData() + i, std::min(chunk, data.size() - i)));
    return double(timer.nsecsElapsed()) / 1e9;
}

// CPU seconds of this thread: other work on a busy machine does not count.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double emulatorAlone(const QByteArray& data) {
    TerminalScreen screen(rows, columns);
    const double start = threadSeconds();
    for (qsizetype i = 0; i < data.size(); i += chunk)
        screen.feed(QByteArrayView(data.constData() + i, std::min(chunk, data.size() - i)));
    return threadSeconds() - start;
}

// The output as a shell with integration sends it: every 20 lines a command ends and the next starts.
QByteArray withMarks(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size() + data.size() / 20);
    int lines = 0;
    int command = 0;
    qsizetype from = 0;
    for (qsizetype at = data.indexOf('\n'); at >= 0; at = data.indexOf('\n', from)) {
        out.append(data.constData() + from, at + 1 - from);
        from = at + 1;
        if (++lines % 20 == 0) {
            out += "\x1b]133;D;" + QByteArray::number(command % 3) + "\x07\x1b]133;A\x07$ \x1b]133;L;make target" +
                   QByteArray::number(command) + "\x07\r\n\x1b]133;C\x07";
            ++command;
        }
    }
    out.append(data.constData() + from, data.size() - from);
    return out;
}

struct Finished : orvanta::terminal::CommandTrackerDelegate {
    qsizetype outputChars = 0;
    void commandDidStart(const std::optional<QString>&) override {}
    void commandDidEnd(const std::optional<QString>&, const QString& output, int) override {
        outputChars += output.size();
    }
};

double tracked(const QByteArray& data) {
    TerminalScreen screen(rows, columns);
    orvanta::terminal::CommandMarkers markers(&screen);
    orvanta::terminal::CommandTracker tracker(&screen);
    Finished finished;
    tracker.setDelegate(&finished);
    const double start = threadSeconds();
    for (qsizetype i = 0; i < data.size(); i += chunk)
        screen.feed(QByteArrayView(data.constData() + i, std::min(chunk, data.size() - i)));
    return threadSeconds() - start;
}
// Colourful multi-byte text: CJK sentences, a box of box-drawing characters, coloured cells.
QByteArray multibyteOutput(qsizetype bytes) {
    QByteArray pattern;
    for (int i = 0; i < 200; ++i) {
        pattern += "\x1b[1;35m\xe2\x94\x8f" + QByteArray(3 * 40, 0).replace(QByteArray(3, 0), "\xe2\x94\x81") +
                   "\xe2\x94\x93\x1b[0m\r\n";
        pattern += "\xe2\x94\x83 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87\xe7\xab\xa0 "
                   "\x1b[38;2;10;200;" +
                   QByteArray::number(i) +
                   "m\xe2\x96\x88\xe2\x96\x88\xe2\x96\x91\x1b[m \xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97"
                   "\xe7\xac\xa6 \xe2\x94\x83\r\n";
    }
    return repeated(pattern, bytes);
}

// Reads of up to `read` bytes; when `whole` each read ends before a character it would cut.
double multibyteReads(const QByteArray& data, qsizetype read, bool whole) {
    TerminalScreen screen(rows, columns);
    const double start = threadSeconds();
    for (qsizetype i = 0; i < data.size();) {
        qsizetype n = std::min(read, data.size() - i);
        while (whole && i + n < data.size() && (uchar(data.at(i + n)) & 0xc0) == 0x80)
            --n;
        screen.feed(QByteArrayView(data.constData() + i, n));
        i += n;
    }
    return threadSeconds() - start;
}

struct LinkRun {
    double milliseconds = 0;
    double peakRssMb = 0;
    qsizetype links = 0;
};

// In a child process, so that its peak memory is the screen's, not this program's.
LinkRun linksThroughOneScreen(long count) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        TerminalScreen screen(rows, columns);
        QElapsedTimer timer;
        timer.start();
        QByteArray batch;
        for (long i = 0; i < count; ++i) {
            batch += "\x1b]8;;https://example.org/issues/" + QByteArray::number(qlonglong(i)) + "\x1b\\issue " +
                     QByteArray::number(qlonglong(i)) + "\x1b]8;;\x1b\\ ";
            if ((i & 3) == 3)
                batch += "\r\n";
            if (batch.size() >= chunk) {
                screen.feed(batch);
                batch.clear();
            }
        }
        screen.feed(batch);
        LinkRun run{double(timer.nsecsElapsed()) / 1e6, 0, qsizetype(screen.hyperlinkCount())};
        if (write(pipeFds[1], &run, sizeof run) != ssize_t(sizeof run))
            _exit(1);
        _exit(0);
    }
    LinkRun run;
    close(pipeFds[1]);
    if (read(pipeFds[0], &run, sizeof run) != ssize_t(sizeof run))
        run = {};
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    run.peakRssMb = double(usage.ru_maxrss) / 1024.0;
    return run;
}
// Reads of `read` bytes; the longest one and the mean, in milliseconds of wall time (what the main thread is held).
struct ReadTimes {
    double longestMs = 0;
    double meanMs = 0;
};

ReadTimes timedReads(const QByteArray& data, qsizetype read) {
    TerminalScreen screen(rows, columns);
    ReadTimes times;
    int count = 0;
    for (qsizetype i = 0; i + read <= data.size(); i += read, ++count) {
        QElapsedTimer timer;
        timer.start();
        screen.feed(QByteArrayView(data.constData() + i, read));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.longestMs = std::max(times.longestMs, ms);
        times.meanMs += ms;
    }
    times.meanMs /= std::max(count, 1);
    return times;
}

// Plain ASCII lines as a build log prints them.
QByteArray plainOutput(qsizetype bytes) {
    QByteArray pattern;
    for (int i = 0; i < 100; ++i)
        pattern +=
            "[" + QByteArray::number(i) + "/100] Building CXX object src/terminal/emulator/TerminalScreen.cpp.o\r\n";
    return repeated(pattern, bytes);
}

// The longest the main thread goes without coming back to its event loop while `work` runs and until `done`.
double longestHoldMs(const std::function<void()>& work, const std::function<bool()>& done) {
    double longest = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    work();
    longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
    if (!QTest::qWaitFor(done, 60000))
        std::fprintf(stderr, "the paste did not go out within a minute\n");
    return longest;
}

// Lines of text as one pastes them, `chars` characters in all: `lineEnd` after each line and, when `controls`,
// a control character every few words.
QString pasteText(qsizetype chars, const QString& lineEnd, bool controls) {
    QString pattern;
    static const char16_t noise[] = {0x1b, 0x07, 0x7f, 0x85, 0x08, 0x03};
    for (int i = 0; i < 64; ++i) {
        QString line = QStringLiteral("    for (int row = 0; row < rows; ++row) total += cells[row]; // %1").arg(i);
        if (controls)
            line.insert(10 + i % 40, QChar(noise[i % 6]));
        pattern += line + lineEnd;
    }
    return repeated(pattern, chars);
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "Pellwick.Orvanta.*=false");
    QApplication app(argc, argv);
    // First, while this process is small: a forked child starts from its size.
    const long linkCount = qEnvironmentVariableIntValue("ORVANTA_BENCH_TERMINAL_LINKS") > 0
                               ? qEnvironmentVariableIntValue("ORVANTA_BENCH_TERMINAL_LINKS")
                               : 1000000;
    const LinkRun links = linksThroughOneScreen(linkCount);

    const qsizetype megabytes = qEnvironmentVariableIntValue("ORVANTA_BENCH_TERMINAL_MB") > 0
                                    ? qEnvironmentVariableIntValue("ORVANTA_BENCH_TERMINAL_MB")
                                    : 50;
    const QByteArray data = recordedOutput(megabytes * 1024 * 1024);
    const double mb = double(data.size()) / (1024.0 * 1024.0);
    const double bare = bareLibvterm(data);
    const double ours = pipeline(data);
    std::printf("pipeline_mb_per_s %.1f MB/s\n", mb / ours);
    std::printf("bare_libvterm_mb_per_s %.1f MB/s\n", mb / bare);
    std::printf("pipeline_vs_bare_ratio %.2f x\n", bare / ours);

    // In CPU time, best of five each taken in turns on the first 16 MB, so that a busy moment of the
    // machine does not decide the comparison.
    const QByteArray marked = withMarks(data.left(16 * 1024 * 1024));
    double alone = 1e9;
    double tracking = 1e9;
    for (int round = 0; round < 5; ++round) {
        alone = std::min(alone, emulatorAlone(marked));
        tracking = std::min(tracking, tracked(marked));
    }
    std::printf("tracking_mb_per_s %.1f MB/s\n", double(marked.size()) / (1024.0 * 1024.0) / tracking);
    std::printf("tracking_overhead_pct %.1f %%\n", 100.0 * (tracking - alone) / alone);

    // Pty-sized reads (4 KiB) of mostly multi-byte text: cut anywhere against cut between characters.
    const QByteArray multibyte = multibyteOutput(std::min<qsizetype>(data.size(), 16 * 1024 * 1024));
    double cutAnywhere = 1e9;
    double cutBetween = 1e9;
    for (int round = 0; round < 3; ++round) {
        cutAnywhere = std::min(cutAnywhere, multibyteReads(multibyte, 4096, false));
        cutBetween = std::min(cutBetween, multibyteReads(multibyte, 4096, true));
    }
    std::printf("utf8_mb_per_s %.1f MB/s\n", double(multibyte.size()) / (1024.0 * 1024.0) / cutAnywhere);
    std::printf("utf8_holdback_cost_pct %.1f %%\n", 100.0 * (cutAnywhere - cutBetween) / cutBetween);

    std::printf("links_%s_ms %.0f ms\n", linkCount == 1000000 ? "1m" : QByteArray::number(qlonglong(linkCount)).constData(),
                links.milliseconds);
    std::printf("links_peak_rss_mb %.1f MB\n", links.peakRssMb);
    std::printf("links_kept %lld links\n", qlonglong(links.links));

    // REP at its largest count after each character, in reads of 256 KiB, against plain output in reads of the
    // same size; best of three rounds.
    constexpr qsizetype read = 256 * 1024;
    const QByteArray plain = plainOutput(16 * read);
    const QByteArray rep = repeated(QByteArray("a\x1b[65535b"), 16 * read);
    const QByteArray repWide = repeated(QByteArray("\xe4\xb8\xad\x1b[65535b"), 16 * read);
    ReadTimes plainTimes{1e9, 1e9};
    ReadTimes repTimes{1e9, 1e9};
    ReadTimes repWideTimes{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        const auto best = [](ReadTimes& kept, ReadTimes now) {
            kept.longestMs = std::min(kept.longestMs, now.longestMs);
            kept.meanMs = std::min(kept.meanMs, now.meanMs);
        };
        best(plainTimes, timedReads(plain, read));
        best(repTimes, timedReads(rep, read));
        best(repWideTimes, timedReads(repWide, read));
    }
    std::printf("plain_output_256kib_read_ms %.1f ms\n", plainTimes.longestMs);
    std::printf("rep_output_256kib_read_ms %.1f ms\n", repTimes.longestMs);
    std::printf("rep_after_wide_256kib_read_ms %.1f ms\n", repWideTimes.longestMs);
    std::printf("rep_vs_plain_output_ratio %.2f x\n", repTimes.longestMs / plainTimes.longestMs);
    std::printf("rep_after_wide_vs_plain_output_ratio %.2f x\n", repWideTimes.longestMs / plainTimes.longestMs);

    // Pastes at the limit into a program that reads them without echo.
    TerminalEmulatorView view;
    if (!view.startProcess("/bin/sh", {"-c", "stty raw -echo; echo ready; exec cat > /dev/null"}, {})) {
        std::printf("paste_program_failed 1 x\n");
        return 1;
    }
    QByteArray seen;
    QObject::connect(&view, &TerminalEmulatorView::outputReceived, [&](const QByteArray& b) { seen += b; });
    if (!QTest::qWaitFor([&] { return seen.contains("ready"); }, 20000)) {
        std::printf("paste_program_failed 1 x\n");
        return 1;
    }
    PtyProcess* process = view.process();
    const qsizetype limit = PtyProcess::maxPasteBytes;
    const auto pasteHold = [&](const QString& text) {
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            best = std::min(best, longestHoldMs([&] { view.pasteText(text); }, [&] { return !process->isPasting(); }));
        }
        return best;
    };
    const QString lf = pasteText(limit, QStringLiteral("\n"), false);
    double encode = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray encoded = lf.toUtf8();
        encode = std::min(encode, double(timer.nsecsElapsed()) / 1e6);
        if (encoded.size() != limit)
            std::fprintf(stderr, "the text is not %lld bytes\n", qlonglong(limit));
    }
    const double lfHold = pasteHold(lf);
    const double controlsHold = pasteHold(pasteText(limit, QStringLiteral("\n"), true));
    const double crlfHold = pasteHold(pasteText(limit, QStringLiteral("\r\n"), false));
    // Two bytes in UTF-8 for each character: past the limit.
    const double refusedHold = pasteHold(QString(limit, QChar(0xe9)));
    std::printf("paste_16mib_lf_hold_ms %.1f ms\n", lfHold);
    std::printf("paste_16mib_controls_hold_ms %.1f ms\n", controlsHold);
    std::printf("paste_16mib_crlf_hold_ms %.1f ms\n", crlfHold);
    std::printf("paste_refused_hold_ms %.1f ms\n", refusedHold);
    std::printf("paste_16mib_utf8_encode_ms %.1f ms\n", encode);
    std::printf("paste_controls_vs_plain_ratio %.2f x\n", controlsHold / lfHold);
    std::printf("paste_crlf_vs_plain_ratio %.2f x\n", crlfHold / lfHold);
    std::printf("paste_worst_hold_vs_utf8_encode_ratio %.2f x\n", std::max({lfHold, controlsHold, crlfHold}) / encode);
    return 0;
}
