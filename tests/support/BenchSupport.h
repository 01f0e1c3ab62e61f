#pragma once
// Helpers the benchmark programs share: sizes from the environment, the process's CPU time, a child run of the
// same program, and the CPU an idle event loop takes.
#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace orvanta::test {

// The positive whole number in environment variable `name`, or `fallback`.
int benchSize(const char* name, int fallback);

// User plus system CPU seconds of this process so far.
double cpuSeconds();

// Starts `command` (a launcher such as "env" or "xvfb-run" and its own arguments) with this program and
// `arguments`, `environment` ("NAME=value") added to this one's; its errors pass through.
bool runSelf(const QStringList& command, const QStringList& arguments, const QStringList& environment,
             QProcess& process);

// Runs the event loop for `settleSeconds`, then for `seconds` more, and gives the CPU those last seconds took as
// a percentage of one core.
double idleCpuPercent(double settleSeconds, double seconds);

// Points HOME and the XDG folders into `home`, a fresh temporary folder, so the runs keep their settings apart
// from the user's (child processes inherit it), and selects the offscreen platform.
void isolateHome(std::optional<QTemporaryDir>& home);

// The value of the figure `name` in lines of "name value unit", or nothing.
std::optional<double> benchFigure(const QByteArray& output, const QByteArray& name);

// The shortest of `rounds` runs of `work`, in milliseconds.
template <typename Work> double bestMs(int rounds, Work&& work) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace orvanta::test
