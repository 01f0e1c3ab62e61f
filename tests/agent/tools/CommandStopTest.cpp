// A shell command run the way the assistant runs it (the model asks, the user allows, the real runner under the
// subreaper) whose Stop, next request and quit must not wait on anything the command does: nothing of it runs once
// it is stopped, whatever it did to the subreaper that runs it (stopped, killed, traced), and what outlived it is
// named.
#include "agent/tools/ShellCommandTool.h"
#include "agent/tools/ToolTestSupport.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;
using Clock = std::chrono::steady_clock;

namespace {

// Stop's budget is half a second; the bounds leave room for a loaded machine and still tell a wait on the command
// (for ever, before the mend) from a stop.
constexpr auto stopBound = std::chrono::milliseconds(2000);
constexpr auto answerBound = std::chrono::milliseconds(3000);
// Ending the service, as quitting does, blocks the main thread: it must not wait on the command (before the mend,
// until the stopped subreaper was continued by hand). What the hold costs is bench/command_stop's figure.
constexpr auto holdBound = stopBound;
// A command that ends by itself: its own time, and the half second its output is still read for when something it
// left running holds it.
constexpr auto endBound = std::chrono::milliseconds(5000);

long long ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A command that stops, kills or traces the subreaper that runs it ($PPID), each with a sleep of its own number.
// Perl traces through the system call itself (101 is ptrace, 16 attach, on x86-64): the tracee stops and stays
// stopped while the tracer lives.
QString traced(const QString& then) {
    return QStringLiteral("perl -e 'syscall(101, 16, $ARGV[0] + 0, 0, 0) == 0 or die \"ptrace: $!\\n\"; $| = 1; "
                          "print \"started $ARGV[0]\\n\"; sleep 1000' $PPID & ") +
           then;
}

} // namespace

class CommandStop : public orvanta::agent::test::ServiceFixture {
  protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        customize = [](AgentService::Dependencies& deps) {
            deps.toolFactory = [](AgentService& service) {
                return std::vector<std::shared_ptr<AgentTool>>{std::make_shared<ShellCommandTool>(&service, bash)};
            };
        };
    }

    struct Run {
        AgentMessagePtr message; // the shell output card's
        std::shared_ptr<ShellOutputData> data;
        pid_t subreaper = 0;
    };

    // The model asks for the command, the user allows it; returns once it printed "started <subreaper>".
    Run allow(const QString& command) {
        script->add({orvanta::agent::test::toolCallReply(QStringLiteral("shell_command"),
                                                         QJsonObject{{QStringLiteral("command"), command}})});
        script->add({"Done."});
        script->add({"Done."});
        service->sendMessage(QStringLiteral("run it"));
        EXPECT_TRUE(waitUntil([&] { return service->isPendingUserResponse() && !service->isRequestRunning(); }));
        service->respondToConfirmation(true);
        Run run;
        const bool started = waitUntil([&] {
            for (const AgentMessagePtr& m : service->messages()) {
                const auto* shell = m->richContent() ? m->richContent()->get<AgentRichContent::ShellOutput>() : nullptr;
                if (shell && shell->data->stdoutText().startsWith(QLatin1String("started "))) {
                    run.message = m;
                    run.data = shell->data;
                    return true;
                }
            }
            return false;
        });
        if (!started) {
            // What the command showed and what its run said, to tell why it did not start.
            std::string shown;
            for (const AgentMessagePtr& m : service->messages()) {
                const auto* shell = m->richContent() ? m->richContent()->get<AgentRichContent::ShellOutput>() : nullptr;
                if (shell)
                    shown += "\nout: " + shell->data->stdoutText().toStdString() +
                             "\nerr: " + shell->data->stderrText().toStdString() +
                             "\nresult: " + m->content().toStdString();
            }
            ADD_FAILURE() << command.toStdString() << shown;
        }
        if (run.data)
            run.subreaper = pid_t(run.data->stdoutText().split(u' ').value(1).trimmed().toInt());
        return run;
    }

    // The runner's result, once it has returned.
    bool waitForResult(const Run& run, Clock::duration* took = nullptr, Clock::time_point from = Clock::now()) {
        const bool done = waitUntil([&] { return !run.message->content().isEmpty(); }, std::chrono::seconds(30));
        if (took)
            *took = Clock::now() - from;
        return done;
    }

    // Sends "hi" and waits for its answer.
    bool answersNext(Clock::duration* took) {
        const auto from = Clock::now();
        service->sendMessage(QStringLiteral("hi"));
        const bool answered = waitUntil(
            [&] {
                const QList<AgentMessagePtr> all = service->messages();
                return !service->isRequestRunning() && all.size() >= 2 && all.last()->content() == "Done." &&
                       all.at(all.size() - 2)->content() == QLatin1String("hi");
            },
            std::chrono::seconds(30));
        *took = Clock::now() - from;
        return answered;
    }

    // Ends the service as quitting does; how long it held the main thread.
    Clock::duration endService() {
        const auto from = Clock::now();
        service.reset();
        return Clock::now() - from;
    }

    // A service of its own for each run, with a script of its own.
    void makeAfresh() {
        script = std::make_shared<orvanta::agent::test::Script>();
        make();
    }
};

TEST_F(CommandStop, NothingRunsAfterStopAndNothingTheCommandDoesHoldsStopOrQuit) {
    const struct {
        const char* name;
        QString command;    // %1: its sleep's number, %2: the file it writes once the sleep is over
        bool grows = false; // the file is written again and again: it must not grow after the stop
    } cases[] = {
        {"a list stopped mid-way", QStringLiteral("echo started $PPID; sleep %1; touch %2")},
        {"a loop that keeps starting processes",
         QStringLiteral("echo started $PPID; while :; do echo x >> %2; sleep 0.01; done; sleep %1"), true},
        {"the subreaper stopped", QStringLiteral("kill -STOP $PPID; echo started $PPID; sleep %1; touch %2")},
        {"the subreaper killed", QStringLiteral("sleep %1 & kill -KILL $PPID; echo started $PPID; sleep %1; touch %2")},
        {"the subreaper traced", traced(QStringLiteral("sleep %1; touch %2"))},
    };
    int n = 200000 + int(::getpid() % 100000) * 8;
    for (const auto& c : cases) {
        for (const bool quit : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (quit ? ", quit while it runs" : ", stopped from its card"));
            const QString file = home() + QStringLiteral("/stop-%1").arg(++n);
            const QByteArray sleeper = QByteArray("sleep") + '\0' + QByteArray::number(n);
            const auto cleanUp = qScopeGuard([&] {
                for (const pid_t pid : processesRunning(sleeper))
                    ::kill(pid, SIGKILL);
            });
            makeAfresh();
            const Run run = allow(
                QString(c.command).replace(QLatin1String("%1"), QString::number(n)).replace(QLatin1String("%2"), file));
            ASSERT_TRUE(run.data);
            if (c.grows)
                ASSERT_TRUE(waitUntil([&] { return QFileInfo(file).size() > 0; }));
            else
                ASSERT_TRUE(waitUntil([&] { return !processesRunning(sleeper).empty(); }));
            if (QString::fromLatin1(c.name).endsWith(QLatin1String("traced"))) {
                ASSERT_TRUE(waitUntil([&] {
                    return readBytes(QStringLiteral("/proc/%1/status").arg(run.subreaper)).contains("\nState:\tt");
                })) << "the subreaper is held by its tracer";
            }

            if (quit) {
                const Clock::duration held = endService();
                std::cout << "[          ] " << c.name << ": quitting held the main thread " << ms(held) << " ms\n";
                EXPECT_LT(held, holdBound);
            } else {
                const auto stoppedAt = Clock::now();
                service->stopTool(run.message->id());
                Clock::duration took{};
                ASSERT_TRUE(waitForResult(run, &took, stoppedAt));
                EXPECT_LT(took, stopBound);
                const QString result = run.message->content();
                EXPECT_TRUE(result.contains(QLatin1String("\nStopped.")) &&
                            !result.contains(QLatin1String("Still running")))
                    << result.toStdString();
                EXPECT_EQ(run.data->exitCode(), -1);
                Clock::duration answered{};
                EXPECT_TRUE(answersNext(&answered));
                EXPECT_LT(answered, answerBound);
                const Clock::duration held = endService();
                std::cout << "[          ] " << c.name << ": the runner returned " << ms(took)
                          << " ms after the stop, the next request was answered in " << ms(answered)
                          << " ms, ending the service held the main thread " << ms(held) << " ms\n";
                EXPECT_LT(held, holdBound);
            }
            // Nothing of the command runs on: no sleep, no tracer, and nothing written after the stop.
            const qint64 size = QFileInfo(file).size();
            EXPECT_TRUE(waitUntil([&] { return processesRunning(sleeper).empty(); }, std::chrono::seconds(5)));
            EXPECT_TRUE(waitUntil([&] { return !isRunning(run.subreaper); }, std::chrono::seconds(5)));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c.grows)
                EXPECT_EQ(QFileInfo(file).size(), size);
            else
                EXPECT_FALSE(QFileInfo::exists(file));
        }
    }
}

TEST_F(CommandStop, ACommandThatEndsAfterHarmingItsSubreaperIsReportedAsItEnded) {
    // Its own status, not the subreaper's, and what it left running named, also what escaped when the subreaper
    // died; the request goes on and the next one is answered.
    const struct {
        const char* name;
        QString command; // %1: a number of its own for the process it leaves running
        QString ending;
        // The line naming what it left running, as a pattern whose first group is the id; %2 is the id of the job
        // the command printed (a look may come between the job's fork and its exec: it then shows the shell's
        // command line).
        const char* left = nullptr;
    } cases[] = {
        {"the subreaper killed", QStringLiteral("sleep %1 & kill -KILL $PPID; echo started $PPID $!"),
         QStringLiteral("\nExit code: 0"), "(%2) "},
        {"the subreaper stopped", QStringLiteral("kill -STOP $PPID; echo started $PPID; exit 3"),
         QStringLiteral("\nExit code: 3")},
        {"the subreaper traced",
         traced(QStringLiteral("until grep -q '^State:.t' /proc/$PPID/status; do sleep 0.01; done; exit 4")),
         QStringLiteral("\nExit code: 4"), "(\\d+) perl"},
    };
    int n = 300000 + int(::getpid() % 100000) * 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        makeAfresh();
        const Run run = allow(QString(c.command).replace(QLatin1String("%1"), QString::number(n)));
        ASSERT_TRUE(run.data);
        Clock::duration took{};
        ASSERT_TRUE(waitForResult(run, &took));
        const QString result = run.message->content();
        const QString job = run.data->stdoutText().section(u'\n', 0, 0).section(u' ', 2, 2);
        const QString left =
            QString::fromLatin1(c.left).replace(QLatin1String("%2"), job.isEmpty() ? QStringLiteral("-") : job);
        const QRegularExpressionMatch named =
            QRegularExpression(QStringLiteral("\nStill running in the background \\(pid, command line\\):\n") + left)
                .match(result);
        const auto cleanUp = qScopeGuard([&] {
            if (named.hasMatch())
                ::kill(pid_t(named.captured(1).toInt()), SIGKILL);
        });
        EXPECT_TRUE(result.startsWith(QLatin1String("Output:\nstarted "))) << result.toStdString();
        EXPECT_TRUE(result.contains(c.ending + (c.left ? QStringLiteral("\n") : QString())) &&
                    (c.left ? named.hasMatch() : !result.contains(QLatin1String("Still running"))))
            << result.toStdString();
        EXPECT_LT(took, endBound);
        Clock::duration answered{};
        EXPECT_TRUE(answersNext(&answered));
        EXPECT_LT(answered, answerBound);
        EXPECT_LT(endService(), holdBound);
        EXPECT_TRUE(waitUntil([&] { return !isRunning(run.subreaper); }, std::chrono::seconds(5)));
    }
}

TEST_F(CommandStop, WhereItsSubreaperIsGoneTheResultSaysNotAllItStartedCanBeFound) {
    // A command that kills the subreaper running it and then leaves its session: what it starts so is no one's
    // descendant and no member of anything the runner knows. The result says so, and names what can be found.
    const struct {
        const char* name;
        QString command; // %1: a number of its own for its sleeps, %2: a file
        bool stopped;    // stopped from its card; otherwise it ends by itself
        QString ending;
        // The line naming what it left running, as a pattern whose first group is the id; %2 is the id of the job
        // the command printed. None: nothing is named.
        const char* left = nullptr;
    } cases[] = {
        {"stopped",
         QStringLiteral("kill -KILL $PPID; (setsid sh -c 'sleep %1; touch %2' &); echo started $PPID; sleep %1"), true,
         QStringLiteral("\nStopped.")},
        {"ended by itself, a job left in its session",
         QStringLiteral("sleep %1 & kill -KILL $PPID; (setsid sh -c 'sleep %1' escaped &); echo started $PPID $!"),
         false, QStringLiteral("\nExit code: 0"), "(%2) "},
    };
    const QString notAllFound = QStringLiteral(
        "\nProcesses the command started may still be running, and not all of them can be found: the process that "
        "kept track of them (orvanta-subreaper) was ended before the command was done.");
    int n = 400000 + int(::getpid() % 100000) * 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString number = QString::number(++n);
        const QString file = home() + QStringLiteral("/escaped-") + number;
        // Its processes by their arguments; the escaped shells first: once their sleep is gone they would go on.
        const QByteArray sleep = "sleep " + number.toLatin1();
        const QList<QByteArrayList> processes{{"sh", "-c", sleep + "; touch " + QFile::encodeName(file)},
                                              {"sh", "-c", sleep, "escaped"},
                                              {"sleep", number.toLatin1()}};
        const auto cleanUp = qScopeGuard([&] {
            for (const QByteArrayList& arguments : processes)
                for (const pid_t pid : processesRunning(arguments.join('\0')))
                    ::kill(pid, SIGKILL);
        });
        makeAfresh();
        const Run run =
            allow(QString(c.command).replace(QLatin1String("%1"), number).replace(QLatin1String("%2"), file));
        ASSERT_TRUE(run.data);
        if (c.stopped) {
            ASSERT_TRUE(waitUntil([&] { return processesRunning(processes.last().join('\0')).size() == 2; }));
            service->stopTool(run.message->id());
        }
        ASSERT_TRUE(waitForResult(run));
        const QString result = run.message->content();
        const QString job = run.data->stdoutText().section(u'\n', 0, 0).section(u' ', 2, 2);
        EXPECT_TRUE(result.contains(c.ending + notAllFound)) << result.toStdString();
        if (c.left) {
            const QString left = QString::fromLatin1(c.left).replace(QLatin1String("%2"), job);
            EXPECT_TRUE(result.contains(QRegularExpression(
                QRegularExpression::escape(notAllFound) +
                QStringLiteral("\nStill running in the background \\(pid, command line\\):\n") + left)))
                << result.toStdString();
        } else {
            EXPECT_FALSE(result.contains(QLatin1String("Still running"))) << result.toStdString();
        }
        EXPECT_LT(endService(), holdBound);
        EXPECT_TRUE(waitUntil([&] { return !isRunning(run.subreaper); }, std::chrono::seconds(5)));
    }
}
