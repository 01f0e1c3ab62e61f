// Stopping an allowed shell command, and quitting while one runs, as the assistant does it (a scripted model asks,
// the user allows, the real runner under the subreaper), for commands that harm their subreaper against a plain
// one.
//   stop_<case>_ms                 the card's stop until the runner's result (median of COMMAND_STOP_RUNS, default 3)
//   quit_hold_<case>_ms            how long ending the service, as quitting does, holds the main thread
//   quit_hold_worst_vs_plain_ratio the longest hold of a harming command divided by the plain command's
// Goal: every stop within half a second, and quitting holds the main thread under 100 ms whatever the command did.
#include "agent/AgentService.h"
#include "agent/ReadyModelFile.h"
#include "agent/ScriptedSession.h"
#include "agent/tools/ShellCommandTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace orvanta::agent;
using Clock = std::chrono::steady_clock;

namespace {

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int n = qgetenv(name).toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Waits with the main thread's events delivered; a wait that never ends is a fault, not a figure.
void waitFor(const std::function<bool()>& condition, const char* what) {
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (Clock::now() > end) {
            std::fprintf(stderr, "command_stop: %s did not happen within 60 s\n", what);
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Case {
    const char* name;
    QString command; // prints "started" once it has done its harm; %1 is a number of its own for its sleeps
};

// The service with the real shell runner, the model asking for `command` and the user allowing it; returns once
// the command printed "started", with its live output's message.
AgentMessagePtr allow(std::unique_ptr<AgentService>& service, const QString& modelPath, const QString& command) {
    auto script = std::make_shared<test::Script>();
    script->add(
        {test::toolCallReply(QStringLiteral("shell_command"), QJsonObject{{QStringLiteral("command"), command}})});
    script->add({"Done."});
    AgentService::Dependencies deps;
    deps.sessionFactory = test::scriptedFactory(script);
    deps.modelFiles = std::make_shared<test::ReadyModelFile>(modelPath);
    deps.toolFactory = [](AgentService& s) {
        // The build puts the subreaper one folder above the benchmarks.
        return std::vector<std::shared_ptr<AgentTool>>{std::make_shared<tools::ShellCommandTool>(
            &s, QStringLiteral("/bin/bash"),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../orvanta-subreaper")))};
    };
    deps.machineInfo = [] { return MachineInfo{"u", "h", "Linux", "/bin/bash", QDir::homePath()}; };
    service = std::make_unique<AgentService>(std::move(deps));
    service->sendMessage(QStringLiteral("run it"));
    waitFor([&] { return service->isPendingUserResponse() && !service->isRequestRunning(); }, "the confirmation card");
    service->respondToConfirmation(true);
    AgentMessagePtr shown;
    waitFor(
        [&] {
            for (const AgentMessagePtr& m : service->messages()) {
                const auto* shell = m->richContent() ? m->richContent()->get<AgentRichContent::ShellOutput>() : nullptr;
                if (shell && shell->data->stdoutText().startsWith(QLatin1String("started"))) {
                    shown = m;
                    return true;
                }
            }
            return false;
        },
        "the command's start");
    return shown;
}

// Kills what a run left of its own sleeps (nothing, when its stop worked).
void killSleeps(int number) {
    const QByteArray wanted = QByteArray("sleep") + '\0' + QByteArray::number(number) + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (entry.front().isDigit() && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll() == wanted)
            ::kill(pid_t(entry.toInt()), SIGKILL);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A home of its own: the login shell reads no start-up files of the machine's user.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString modelPath = home.path() + QStringLiteral("/model.gguf");
    QFile model(modelPath);
    if (!model.open(QIODevice::WriteOnly) || model.write("GGUF") != 4)
        return 1;
    model.close();
    const int runs = envInt("COMMAND_STOP_RUNS", 3);

    const std::vector<Case> cases = {
        {"plain", QStringLiteral("echo started; exec sleep %1")},
        {"list", QStringLiteral("echo started; sleep %1; touch $HOME/list-done")},
        {"subreaper_stopped", QStringLiteral("kill -STOP $PPID; echo started; sleep %1")},
        {"subreaper_killed", QStringLiteral("sleep %1 & kill -KILL $PPID; echo started; sleep %1")},
        // Perl traces through the system call itself (101 is ptrace, 16 attach, on x86-64).
        {"subreaper_traced",
         QStringLiteral("perl -e 'syscall(101, 16, $ARGV[0] + 0, 0, 0) == 0 or die; sleep 1000' $PPID & "
                        "until grep -q '^State:.t' /proc/$PPID/status; do sleep 0.01; done; echo started; sleep %1")},
    };
    int number = 500000 + int(::getpid() % 100000) * 64;
    double plainHold = 0;
    double worstHold = 0;
    for (const Case& c : cases) {
        std::vector<double> stops;
        std::vector<double> holds;
        for (int run = 0; run < runs; ++run) {
            for (const bool quit : {false, true}) {
                const int n = ++number;
                std::unique_ptr<AgentService> service;
                const AgentMessagePtr shown =
                    allow(service, modelPath, QString(c.command).replace(QLatin1String("%1"), QString::number(n)));
                if (!quit) {
                    const auto stoppedAt = Clock::now();
                    service->stopTool(shown->id());
                    waitFor([&] { return !shown->content().isEmpty(); }, "the stopped command's result");
                    stops.push_back(ms(Clock::now() - stoppedAt));
                    waitFor([&] { return !service->isRequestRunning(); }, "the request's end");
                }
                const auto from = Clock::now();
                service.reset();
                if (quit)
                    holds.push_back(ms(Clock::now() - from));
                killSleeps(n);
            }
        }
        const double stop = median(stops);
        const double hold = median(holds);
        std::printf("stop_%s_ms %.1f ms\n", c.name, stop);
        std::printf("quit_hold_%s_ms %.1f ms\n", c.name, hold);
        std::fflush(stdout);
        if (QByteArrayView(c.name) == "plain")
            plainHold = hold;
        else
            worstHold = std::max(worstHold, hold);
    }
    std::printf("quit_hold_worst_vs_plain_ratio %.2f x\n", plainHold > 0 ? worstHold / plainHold : 0.0);
    return 0;
}
