/*
 * Gives benchmark programs their measuring tools: input sizes and a throwaway home through
 * environment variables, CPU time from getrusage, and child runs of the same executable whose
 * printed figures can be read back. The idle measurement drives the application's own event loop,
 * so a QCoreApplication must exist before it is called.
 */
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>

#include <optional>
#include <sys/resource.h>

namespace orvanta::test {

int benchSize(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool runSelf(const QStringList& command, const QStringList& arguments, const QStringList& environment,
             QProcess& process) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the first "=" separates name from value: "A=b=c" sets A to "b=c".
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    // Only the error channel is forwarded; standard output stays in `process` for the caller to
    // read.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // `command` must not be empty: its first entry is the program started, and the rest go before
    // this executable's path.
    QStringList all = command.mid(1);
    all << QCoreApplication::applicationFilePath() << arguments;
    process.start(command.first(), all);
    return process.waitForStarted(10000);
}

double idleCpuPercent(double settleSeconds, double seconds) {
    auto run = [](double s) {
        QTimer::singleShot(int(s * 1000), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    };
    run(settleSeconds);
    // Taken after the settling run, so start-up work does not count as idle CPU.
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    run(seconds);
    return 100.0 * (cpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

void isolateHome(std::optional<QTemporaryDir>& home) {
    // Replaces a folder already held in `home`, which deletes the old one.
    home.emplace();
    const QByteArray path = QFile::encodeName(home->path());
    qputenv("HOME", path);
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CONFIG_HOME", path + "/config");
    qputenv("XDG_RUNTIME_DIR", path);
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::optional<double> benchFigure(const QByteArray& output, const QByteArray& name) {
    // The trailing space makes the whole name match: "load" does not find a line that starts with
    // "load_max".
    const QByteArray prefix = QByteArray(name).append(' ');
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(prefix))
            return line.split(' ').value(1).toDouble();
    return std::nullopt;
}

} // namespace orvanta::test
