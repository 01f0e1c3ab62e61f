// Terminal output throughput: recorded-style output (plain text, SGR colours, cursor moves,
// long wrapping lines, UTF-8) through our pipeline (feeder + libvterm + screen, no painting)
// and through bare libvterm with its own screen, in the same run.
// Size: ORVANTA_BENCH_TERMINAL_MB (default 50).
#include "terminal/emulator/TerminalScreen.h"

#include <vterm.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <random>

using orvanta::terminal::emulator::TerminalScreen;

namespace {
constexpr int rows = 50;
constexpr int columns = 200;
constexpr qsizetype chunk = 64 * 1024; // what one read of the pty delivers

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
    QByteArray out;
    out.reserve(bytes + pattern.size());
    while (out.size() < bytes)
        out += pattern;
    out.truncate(bytes);
    return out;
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
} // namespace

int main() {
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
    return 0;
}
