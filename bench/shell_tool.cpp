// The shell runner streaming a command's output into the live output record that the chat's card shows, run as
// the application runs it (on a request's thread, registered for its card, the main thread in its event loop).
//   stream_512k_total_ms            the whole run: login shell, output, exit (SHELL_TOOL_KB, default 512)
//   bare_512k_total_ms              the same command read through the same pipes with nothing done per chunk
//   stream_vs_bare_ratio            the first divided by the second (medians of SHELL_TOOL_RUNS turns, default 5)
//   main_thread_us_per_chunk        main-thread processor time of one chunk's job (the append to the record)
//   main_thread_us_per_chunk_first  the same over the first quarter of the chunks (little text so far)
//   main_thread_us_per_chunk_last   and over the last quarter: equal to the first when appending is linear
// Goal: under 200 ms in total, and the main-thread cost per chunk independent of the output so far.
#include "agent/tools/ChildProcess.h"
#include "agent/tools/ShellCommandTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;

namespace {

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int n = qgetenv(name).toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

// Processor time of the calling thread: unlike the wall clock, it does not count time the thread was not running.
qint64 threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times every event delivered to one object: the runner's jobs for the live record.
class TimingApplication : public QCoreApplication {
  public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver != target)
            return QCoreApplication::notify(receiver, event);
        const qint64 before = threadCpuNanoseconds();
        const bool result = QCoreApplication::notify(receiver, event);
        jobs.push_back(threadCpuNanoseconds() - before);
        return result;
    }
    QObject* target = nullptr;
    std::vector<qint64> jobs; // nanoseconds
};

double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One run of the command through the bare pump: milliseconds, and the bytes read.
std::pair<double, qint64> bareRun(const QString& command) {
    const auto start = std::chrono::steady_clock::now();
    QString error;
    auto child = ChildProcess::start({QStringLiteral("/bin/bash"),
                                      {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"), command},
                                      QString(),
                                      true},
                                     &error);
    if (!child) {
        std::fprintf(stderr, "cannot start bash: %s\n", qPrintable(error));
        std::exit(1);
    }
    qint64 bytes = 0;
    ChildProcess::PumpOptions bare;
    bare.onData = [&](ChildProcess::Stream stream, QByteArrayView chunk, bool) {
        if (stream == ChildProcess::Stream::out)
            bytes += chunk.size();
    };
    child->pump(bare, {});
    child->reap();
    return {ms(std::chrono::steady_clock::now() - start), bytes};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    TimingApplication app(argc, argv);
    // A home of its own: the login shell reads no start-up files of the machine's user.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const int kb = envInt("SHELL_TOOL_KB", 512);
    const int runs = envInt("SHELL_TOOL_RUNS", 5);
    // 512-byte lines, each written on its own and a few microseconds apart (perl is always there on Debian),
    // so that the runner reads many small chunks.
    const QString command =
        QStringLiteral("perl -e '$l = (\"x\" x 511) . \"\\n\"; for (1..%1) { syswrite STDOUT, $l; for (1..3000) {} }'")
            .arg(kb * 2);

    // The bare pump and the streaming runner take turns, so that a busy moment of the machine falls on both.
    std::vector<double> bareTimes, streamTimes;
    qint64 bareBytes = 0;
    qsizetype streamedBytes = 0;
    AgentService service(AgentService::Dependencies{});
    // The build puts the subreaper one folder above the benchmarks.
    ShellCommandTool tool(&service, QStringLiteral("/bin/bash"),
                          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../orvanta-subreaper")));
    for (int run = 0; run < runs; ++run) {
        const auto [bareMs, bytes] = bareRun(command);
        bareTimes.push_back(bareMs);
        bareBytes = bytes;

        const auto data = ShellOutputData::create(command);
        app.target = data.get();
        app.jobs.clear();
        // As the application runs it: on a thread of the request, for a message of the chat whose card may stop
        // it, while the main thread waits in its event loop for the jobs of the output.
        QEventLoop loop;
        const auto start = std::chrono::steady_clock::now();
        std::thread request([&] {
            tool.runCommand(command, data, QUuid::createUuid(), {});
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        streamTimes.push_back(ms(std::chrono::steady_clock::now() - start));
        request.join();
        QCoreApplication::processEvents();
        streamedBytes = data->stdoutText().size();
    }

    // The main thread's own processor time per job of the last run: what a chunk costs the interface, however
    // busy the machine is.
    const std::vector<qint64>& jobs = app.jobs;
    qint64 all = 0;
    for (qint64 j : jobs)
        all += j;
    const std::size_t quarter = std::max<std::size_t>(jobs.size() / 4, 1);
    qint64 first = 0;
    qint64 last = 0;
    for (std::size_t i = 0; i < std::min(quarter, jobs.size()); ++i)
        first += jobs[i];
    for (std::size_t i = jobs.size() - std::min(quarter, jobs.size()); i < jobs.size(); ++i)
        last += jobs[i];

    // A run that streamed nothing (the subreaper missing, the shell not started) measured nothing.
    if (streamedBytes == 0 || bareBytes == 0) {
        std::fprintf(stderr, "shell_tool: the command's output did not come through (streamed %lld, bare %lld bytes)\n",
                     (long long)streamedBytes, (long long)bareBytes);
        return 1;
    }
    const double streamMs = median(streamTimes);
    const double bareMs = median(bareTimes);
    std::printf("stream_%dk_total_ms %.1f ms\n", kb, streamMs);
    std::printf("bare_%dk_total_ms %.1f ms\n", kb, bareMs);
    std::printf("stream_vs_bare_ratio %.2f x\n", bareMs > 0 ? streamMs / bareMs : 0.0);
    std::printf("chunks %zu count\n", jobs.size());
    std::printf("main_thread_us_per_chunk %.2f us\n", jobs.empty() ? 0.0 : double(all) / double(jobs.size()) / 1000.0);
    const double quarterCount = double(std::min(quarter, jobs.size()));
    std::printf("main_thread_us_per_chunk_first %.2f us\n", double(first) / quarterCount / 1000.0);
    std::printf("main_thread_us_per_chunk_last %.2f us\n", double(last) / quarterCount / 1000.0);
    std::printf("streamed_bytes %lld bytes\n", (long long)streamedBytes);
    std::printf("bare_bytes %lld bytes\n", (long long)bareBytes);
    return 0;
}
