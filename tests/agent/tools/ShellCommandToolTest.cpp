#include "agent/tools/ShellCommandTool.h"
#include "agent/tools/ChildProcess.h"
#include "agent/tools/ToolTestSupport.h"
#include "platform/ProcessTable.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <iostream>

#include <gtest/gtest.h>

#include <csignal>

using namespace orvanta::agent;
using namespace orvanta::agent::tools;
using namespace orvanta::agent::tools::test;

namespace {


// Processes of the group that have not ended (zombies left to whoever adopted them do not count), and, of those,
// the ones that still run (not killed, not ending).
struct GroupMembers {
    int live = 0;
    int running = 0;
};
GroupMembers groupMembers(pid_t group) {
    GroupMembers members;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid pgrp ..."
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toInt() == group && fields.at(0) != "Z") {
            ++members.live;
            if (!orvanta::platform::isDying(pid_t(entry.toInt())))
                ++members.running;
        }
    }
    return members;
}

// "sleep <n>" started by the test itself, outside any command.
std::unique_ptr<QProcess> startOutsider(int n) {
    auto outsider = std::make_unique<QProcess>();
    outsider->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep %1").arg(n)});
    EXPECT_TRUE(outsider->waitForStarted(5000));
    return outsider;
}

QString run(ShellCommandTool& tool, const QString& command) {
    return offMain([&] { return tool.runCommand(command, nullptr, std::nullopt, {}); });
}

} // namespace

TEST(ShellCommandTool, Texts) {
    ShellCommandTool tool(nullptr, bash);
    EXPECT_EQ(tool.name(), QStringLiteral("shell_command"));
    EXPECT_EQ(tool.parametersSchema(), QStringLiteral(R"({"command": "the shell command to execute"})"));
    EXPECT_TRUE(tool.description().startsWith(QLatin1String("Execute a shell command on ")));
}

TEST(ShellCommandTool, ChecksBeforeAsking) {
    ShellCommandTool tool(nullptr, bash);
    orvanta::test::LogCapture log;

    const ToolResult wrong = tool.execute(ToolCallArgs::WebSearch{QStringLiteral("ls")}, {});
    EXPECT_EQ(wrong.status, ToolResultStatus::failure);
    EXPECT_EQ(
        wrong.content,
        QStringLiteral(
            R"(Invalid arguments for shell_command. Expected format: {"command": "the shell command to execute"})"));
    EXPECT_EQ(wrong.errorMessage, QStringLiteral(R"(Expected: {"command": "the shell command to execute"})"));
    EXPECT_FALSE(wrong.isRetryable);
    EXPECT_FALSE(wrong.richContent);

    const ToolResult refused = tool.execute(ToolCallArgs::ShellCommand{QStringLiteral("echo 'x")}, {});
    EXPECT_EQ(refused.status, ToolResultStatus::failure);
    EXPECT_EQ(refused.content, QStringLiteral("Invalid or unsafe shell command: Unmatched single quotes"));
    EXPECT_EQ(refused.errorMessage, QStringLiteral("Unmatched single quotes"));
    EXPECT_FALSE(refused.isRetryable);

    const struct {
        const char* command;
        const char* content;
    } accepted[] = {
        {"ls -la", "Command ready to execute: `ls -la`\nAwaiting user confirmation."},
        {"sudo ls", "Command ready to execute: `sudo ls`\n\u26A0\uFE0F Warning: Command uses sudo\nAwaiting user "
                    "confirmation."},
    };
    for (const auto& c : accepted) {
        const ToolResult r = tool.execute(ToolCallArgs::ShellCommand{QString::fromUtf8(c.command)}, {});
        EXPECT_EQ(r.status, ToolResultStatus::success);
        EXPECT_EQ(r.content, QString::fromUtf8(c.content));
        EXPECT_TRUE(r.isRetryable);
        EXPECT_FALSE(r.errorMessage);
        ASSERT_TRUE(r.richContent && r.richContent->is<AgentRichContent::Confirmation>());
        const auto& card = r.richContent->get<AgentRichContent::Confirmation>()->confirmation;
        EXPECT_EQ(card->message(), QStringLiteral("Allow this command to run?"));
        EXPECT_EQ(card->command(), QString::fromUtf8(c.command));
        EXPECT_FALSE(card->isResponded());
    }
    // The command is user text: only the debug line carries it.
    for (const auto& m : log.messages()) {
        if (m.text.contains(QLatin1String("ls -la"))) {
            EXPECT_EQ(m.type, QtDebugMsg) << m.text.toStdString();
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Shell command requested: <private>"),
                             QStringLiteral("Pellwick.Orvanta.AgentTools")));

    EXPECT_EQ(offMain([&] { return tool.executeAfterConfirmation(ToolCallArgs::TerminalGetCwd{}, {}); }),
              QStringLiteral("Invalid arguments"));
}

TEST(ShellCommandTool, ResultTexts) {
    const auto service = bareService();
    ShellCommandTool linked(service.get(), bash);
    const struct {
        const char* command;
        QString result;
    } cases[] = {
        {"true", QStringLiteral("(no output)\nExit code: 0")},
        {"echo oops >&2; exit 3", QStringLiteral("Errors:\noops\n\nExit code: 3")},
        {"exit 255", QStringLiteral("(no output)\nExit code: 255")},
        // Ended by a signal: told as a signal, not as an exit code the command never gave.
        {"kill -KILL $$", QStringLiteral("(no output)\nEnded by signal 9 (SIGKILL)")},
        {"echo out; echo err >&2", QStringLiteral("Output:\nout\n\nErrors:\nerr\n\nExit code: 0")},
        // 8 + 2,979 + 13 = 3,000 characters: whole.
        {"printf 'a%.0s' $(seq 2979)",
         QStringLiteral("Output:\n") + QString(2979, QLatin1Char('a')) + QStringLiteral("\nExit code: 0")},
        // Characters, not bytes or code units: "e" with a combining accent is one.
        {"printf 'e\\xcc\\x81%.0s' $(seq 2979)",
         QStringLiteral("Output:\n") + QStringLiteral("e\u0301").repeated(2979) + QStringLiteral("\nExit code: 0")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(linked, QString::fromUtf8(c.command)), c.result) << c.command;

    const QString cut = run(linked, QStringLiteral("printf 'a%.0s' $(seq 2980)"));
    EXPECT_EQ(cut, QStringLiteral("Output:\n") + QString(2980, QLatin1Char('a')) + QStringLiteral("\nExit code: ") +
                       QStringLiteral("\n... (truncated)"));
}

TEST(ShellCommandTool, RunsInAnInteractiveLoginShellAtHomeWithoutTerminalOrInput) {
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    const QString result =
        run(tool, QStringLiteral("case $- in *i*) echo interactive;; esac; "
                                 "shopt -q login_shell && echo login; pwd; tty; cat; "
                                 "[ \"$(ps -o pgid= -p $$ | tr -d ' ')\" = \"$$\" ] && echo leader"));
    EXPECT_EQ(result, QStringLiteral("Output:\ninteractive\nlogin\n") + QDir::homePath() +
                          QStringLiteral("\nnot a tty\nleader\n\nExit code: 0"));
}

TEST(ShellCommandTool, ACommandThatLooksLikeAShellOptionRunsAsACommand) {
    const auto service = bareService();
    for (const char* shell : {"/bin/bash", "/bin/zsh", "/bin/dash"}) {
        ShellCommandTool tool(service.get(), QString::fromUtf8(shell));
        for (const char* command : {"-x; echo ran", "+x; echo ran", "--version; echo ran"}) {
            SCOPED_TRACE(std::string(shell) + " " + command);
            const QString result = run(tool, QString::fromUtf8(command));
            EXPECT_TRUE(result.startsWith(QLatin1String("Output:\nran\n"))) << result.toStdString();
            EXPECT_TRUE(result.contains(QLatin1String("Exit code: 0"))) << result.toStdString();
        }
    }
}

TEST(ShellCommandTool, MakesItsOwnLiveOutputWhenNoneIsGiven) {
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    EXPECT_FALSE(tool.lastStructuredResult());
    const QString result = offMain([&] {
        return tool.executeAfterConfirmation(ToolCallArgs::ShellCommand{QStringLiteral("echo hi; exit 4")}, {});
    });
    EXPECT_EQ(result, QStringLiteral("Output:\nhi\n\nExit code: 4"));
    const auto data = tool.lastStructuredResult();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->command(), QStringLiteral("echo hi; exit 4"));
    EXPECT_EQ(data->stdoutText(), QStringLiteral("hi\n"));
    EXPECT_EQ(data->exitCode(), 4);
    EXPECT_FALSE(data->isRunning());
}

TEST(ShellCommandTool, StreamsIntoTheGivenOutputWhileTheCommandRuns) {
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    const auto earlier = ShellOutputData::create(QStringLiteral("earlier"));
    tool.setLastStructuredResult(earlier);
    const auto data = ShellOutputData::create(QStringLiteral("x"));
    QStringList seen;
    QObject::connect(data.get(), &ShellOutputData::stdoutChanged, [&] { seen << data->stdoutText(); });

    // A character cut between two writes arrives whole; bytes that are not UTF-8 show as U+FFFD.
    const QString command = QStringLiteral("printf 'first\\n'; sleep 0.5; printf '\\xc3'; sleep 0.3; "
                                           "printf '\\xa9 a\\xffb\\n'; echo warn >&2");
    std::future<QString> result =
        std::async(std::launch::async, [&] { return tool.runCommand(command, data, std::nullopt, {}); });
    ASSERT_TRUE(waitUntil([&] { return data->stdoutText() == QLatin1String("first\n"); }));
    EXPECT_TRUE(data->isRunning());
    ASSERT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), QStringLiteral("Output:\nfirst\n\u00e9 a\uFFFDb\n\nErrors:\nwarn\n\nExit code: 0"));
    EXPECT_EQ(data->stdoutText(), QStringLiteral("first\n\u00e9 a\uFFFDb\n"));
    EXPECT_EQ(data->stderrText(), QStringLiteral("warn\n"));
    EXPECT_FALSE(data->isRunning());
    EXPECT_EQ(seen.first(), QStringLiteral("first\n"));
    EXPECT_EQ(tool.lastStructuredResult(), earlier);
}

TEST(ShellCommandTool, KeepsAtMost512000BytesOfAStream) {
    OutputAccumulator accumulator;
    EXPECT_TRUE(accumulator.appendOut(QStringLiteral("a"), 500000));
    EXPECT_TRUE(accumulator.appendOut(QStringLiteral("b"), 20000)); // crosses the cap: kept whole
    EXPECT_FALSE(accumulator.appendOut(QStringLiteral("c"), 1));
    EXPECT_TRUE(accumulator.appendErr(QStringLiteral("e"), 1)); // the other stream has its own cap
    EXPECT_EQ(accumulator.joinedOut(), QStringLiteral("ab"));

    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    const auto data = ShellOutputData::create(QStringLiteral("big"));
    // The shell outlives its output, so everything is read while it runs.
    const QString result = offMain([&] {
        return tool.runCommand(QStringLiteral("head -c 900000 /dev/zero | tr '\\0' a; sleep 2; exit 2"), data,
                               std::nullopt, {});
    });
    EXPECT_GE(data->stdoutText().size(), 512000);
    EXPECT_LE(data->stdoutText().size(), 512000 + 65536);
    EXPECT_EQ(data->exitCode(), 2);
    EXPECT_FALSE(data->isRunning());
    EXPECT_TRUE(result.endsWith(QLatin1String("\n... (truncated)")));
}

TEST(ShellCommandTool, ALaunchFailureIsReported) {
    const auto service = bareService();
    const struct {
        QString shell, subreaper, missing;
    } cases[] = {
        {QStringLiteral("/nonexistent/shell"), {}, QStringLiteral("/nonexistent/shell")},
        // The program that runs every command is part of the install: without it nothing runs.
        {bash, QStringLiteral("/nonexistent/orvanta-subreaper"), QStringLiteral("/nonexistent/orvanta-subreaper")},
    };
    for (const auto& c : cases) {
        ShellCommandTool tool(service.get(), c.shell, c.subreaper);
        const auto data = ShellOutputData::create(QStringLiteral("ls"), QStringLiteral("old"));
        const QString result = offMain([&] { return tool.runCommand(QStringLiteral("ls"), data, std::nullopt, {}); });
        const QString reason = QStringLiteral("Could not start %1: No such file or directory").arg(c.missing);
        EXPECT_EQ(result, QStringLiteral("Failed to execute command: ") + reason);
        EXPECT_EQ(data->stderrText(), reason);
        EXPECT_EQ(data->exitCode(), -1);
        EXPECT_FALSE(data->isRunning());
    }
}

TEST(ShellCommandTool, AStopEndsEverythingTheCommandStarted) {
    // Processes that leave the command's session, group and environment, or lose their parent: each is still the
    // command's, and a stop (the card's, or a cancelled request's) ends it. A process of the same name outside the
    // command is left alone.
    const struct {
        const char* name;
        const char* start; // starts "sleep <n>" some way
    } escapes[] = {
        {"setsid -f", "setsid -f sleep %1"},
        {"env -i setsid in a subshell", "(env -i setsid sleep %1 &)"},
        {"exec -c setsid in a subshell", "(exec -c setsid sleep %1 &)"},
        {"nohup", "nohup sleep %1 >/dev/null 2>&1 &"},
        {"a double fork", "( (sleep %1 &) & )"},
        {"a daemon that closes its descriptors",
         "setsid sh -c 'exec </dev/null >&- 2>&-; cd /; (sleep %1 &)' &"},
    };
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    // Of this run alone: a run that failed may have left its own behind.
    int n = 100000 + int(::getpid() % 100000) * 16;
    for (const bool cancelled : {false, true}) {
        for (const auto& escape : escapes) {
            SCOPED_TRACE(std::string(escape.name) + (cancelled ? ", request cancelled" : ", stopped from the card"));
            const QByteArray sleeper = QByteArray("sleep") + '\0' + QByteArray::number(++n);
            std::unique_ptr<QProcess> outsider = startOutsider(n);
            const QString command = QString::fromLatin1(escape.start).arg(n) + QStringLiteral("\necho started\nsleep 60");
            const QUuid message = QUuid::createUuid();
            const auto data = ShellOutputData::create(command);
            std::stop_source cancel;
            std::future<QString> result = std::async(std::launch::async, [&] {
                return tool.runCommand(command, data, message, cancel.get_token());
            });
            const auto finish = qScopeGuard([&] {
                cancel.request_stop();
                waitUntil([&] {
                    return !result.valid() || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                });
                for (const pid_t pid : processesRunning(sleeper))
                    ::kill(pid, SIGKILL);
                outsider->waitForFinished();
            });
            // Two of that name: the outsider and the command's.
            ASSERT_TRUE(waitUntil([&] { return !data->stdoutText().isEmpty() && processesRunning(sleeper).size() == 2; }))
                << data->stdoutText().toStdString() << data->stderrText().toStdString();
            if (cancelled)
                cancel.request_stop();
            else
                service->stopTool(message);
            ASSERT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
            // Nothing is named as left running (bash tells of the jobs it put in the background, in the errors).
            const QString text = result.get();
            EXPECT_TRUE(text.startsWith(QLatin1String("Output:\nstarted\n")) && text.endsWith(QLatin1String("\nStopped.")))
                << text.toStdString();
            // Killed, the command's may still wait to be given the processor to die; it runs nothing more.
            std::vector<pid_t> running = processesRunning(sleeper);
            std::erase_if(running, [](pid_t pid) { return orvanta::platform::isDying(pid); });
            EXPECT_EQ(running, std::vector<pid_t>{pid_t(outsider->processId())});
            EXPECT_TRUE(waitUntil([&] { return processesRunning(sleeper).size() == 1; }, std::chrono::seconds(5)));
            EXPECT_EQ(data->exitCode(), -1);
            EXPECT_FALSE(service->runningProcessIds().contains(message));
        }
    }
}

TEST(ShellCommandTool, AStopEndsTheWholeTreeAtOnce) {
    // One grace (0.1 s) and 0.5 s are the aim; the bound leaves room for a loaded machine. Taken one process at
    // a time, a stop of 30 children needs 3 s for its pauses alone.
    constexpr auto bound = std::chrono::milliseconds(2500);
    const char* const forty = "exec 2>/dev/null; for i in $(seq 40); do sleep 1000 & done; echo $$; wait";
    const struct {
        const char* name;
        const char* command;
        int children;   // stopped once the group holds this many besides the shell
        bool cancelled; // stopped by cancelling the request instead of the card's stop
    } cases[] = {
        // Bash's notices of its jobs are left out of the result.
        {"2 children", "exec 2>/dev/null; for i in 1 2; do sleep 1000 & done; echo $$; wait", 2, false},
        {"40 children", forty, 40, false},
        {"40 children, request cancelled", forty, 40, true},
        // It and its children ignore SIGTERM: it goes on starting processes until it is killed.
        {"a loop that keeps forking",
         "exec 2>/dev/null; trap '' TERM; echo $$; while :; do sleep 1000 & sleep 0.01; done", 30, false},
    };
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid message = QUuid::createUuid();
        const auto data = ShellOutputData::create(QString::fromLatin1(c.command));
        std::stop_source cancel;
        std::future<QString> result = std::async(std::launch::async, [&] {
            return tool.runCommand(QString::fromLatin1(c.command), data, message, cancel.get_token());
        });
        const auto isDone = [&] {
            return !result.valid() || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        // Should a step fail, the command is still stopped and waited for: its end needs the main thread.
        const auto finish = qScopeGuard([&] {
            cancel.request_stop();
            waitUntil(isDone, std::chrono::seconds(30));
        });
        ASSERT_TRUE(waitUntil([&] { return !data->stdoutText().isEmpty(); }));
        const pid_t group = pid_t(data->stdoutText().trimmed().toInt());
        ASSERT_GT(group, 1);
        ASSERT_TRUE(waitUntil([&] { return groupMembers(group).running >= c.children + 1; }));

        const auto stoppedAt = std::chrono::steady_clock::now();
        if (c.cancelled)
            cancel.request_stop();
        else
            service->stopTool(message);
        ASSERT_TRUE(waitUntil(isDone, std::chrono::seconds(30)));
        const auto returned = std::chrono::steady_clock::now() - stoppedAt;
        // Reported once nothing of the tree runs: what is left of it is killed, and only waits to be given the
        // processor to end.
        EXPECT_EQ(groupMembers(group).running, 0);
        EXPECT_TRUE(waitUntil([&] { return groupMembers(group).live == 0; }, std::chrono::seconds(30)));
        const auto gone = std::chrono::steady_clock::now() - stoppedAt;
        const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
        std::cout << "[          ] " << c.name << ": returned after " << ms(returned) << " ms, all gone after "
                  << ms(gone) << " ms\n";
        EXPECT_LT(returned, bound);
        EXPECT_LT(gone, bound);
        EXPECT_EQ(result.get(), QStringLiteral("Output:\n%1\n\nStopped.").arg(group));
        EXPECT_EQ(data->exitCode(), -1);
    }
}

TEST(ShellCommandTool, WithoutAMessageNothingIsRegistered) {
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    const auto data = ShellOutputData::create(QStringLiteral("sleep"));
    std::future<QString> result = std::async(std::launch::async, [&] {
        return tool.runCommand(QStringLiteral("echo started; sleep 1"), data, std::nullopt, {});
    });
    ASSERT_TRUE(waitUntil([&] { return !data->stdoutText().isEmpty(); }));
    EXPECT_TRUE(service->runningProcessIds().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(result.get(), QStringLiteral("Output:\nstarted\n\nExit code: 0"));
}

TEST(ShellCommandTool, BackgroundJobsLiveOnAndAreNamed) {
    // As in a terminal: what the command started in the background keeps running once the shell has ended,
    // also while it goes on writing to the output the runner no longer reads.
    const struct {
        const char* job;
        const char* named; // its command line in the result
    } jobs[] = {
        {"sleep 7801 &", "sleep 7801"},
        {"nohup sleep 7802 &", "sleep 7802"},
        {"env -i sleep 7804 &", "sleep 7804"},
        // Out of the command's session, group and environment, or without a parent: still found.
        {"setsid -f sleep 7805", "sleep 7805"},
        {"env -i setsid -f sleep 7806", "sleep 7806"},
        {"sh -c '(sleep 7807 &)'", "sleep 7807"},
        {"bash -c 'exec -c setsid -f sleep 7808'", "sleep 7808"},
        {"sh -c 'while echo tick && echo tock >&2; do sleep 0.05; done' &",
         "sh -c while echo tick && echo tock >&2; do sleep 0.05; done"},
    };
    const auto service = bareService();
    struct Run {
        QString trace;
        const char* named;
        QUuid message = QUuid::createUuid();
        std::shared_ptr<ShellOutputData> data = {};
        std::future<QString> result = {};
    };
    std::vector<Run> runs;
    std::vector<std::unique_ptr<ShellCommandTool>> tools;
    // Side by side: each waits for its drain.
    for (const QString& shell : installedShells()) {
        tools.push_back(std::make_unique<ShellCommandTool>(service.get(), shell));
        ShellCommandTool* tool = tools.back().get();
        for (const auto& job : jobs) {
            const QString command = QStringLiteral("echo started; ") + QLatin1String(job.job);
            Run run{shell + QStringLiteral(": ") + command, job.named};
            run.data = ShellOutputData::create(command);
            run.result = std::async(std::launch::async, [tool, command, data = run.data, message = run.message] {
                return tool->runCommand(command, data, message, {});
            });
            runs.push_back(std::move(run));
        }
    }
    // Finished by themselves, without a stop, with the shell's own status.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(runs.begin(), runs.end(), [](const Run& r) {
            return r.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    }));
    std::vector<std::pair<std::size_t, pid_t>> survivors;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        SCOPED_TRACE(run.trace.toStdString());
        const QString text = run.result.get();
        const qsizetype list =
            text.indexOf(QLatin1String("\nExit code: 0\nStill running in the background (pid, command line):\n"));
        // Named by the command line it shows when the shell has ended: its own, or, looked at before it ran its
        // program, that of what starts it (the shell's fork, env, nohup), which holds its own.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^(\\d+) .*") + QRegularExpression::escape(QLatin1String(run.named)) +
                                   QStringLiteral(".*$"),
                               QRegularExpression::MultilineOption)
                .match(text, std::max<qsizetype>(list, 0));
        EXPECT_TRUE(list >= 0 && match.hasMatch()) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QLatin1String("Output:\nstarted\n"))) << text.toStdString();
        EXPECT_EQ(run.data->exitCode(), 0);
        EXPECT_FALSE(run.data->isRunning());
        EXPECT_FALSE(service->runningProcessIds().contains(run.message));
        if (match.hasMatch())
            survivors.emplace_back(i, pid_t(match.captured(1).toInt()));
    }
    // The writer has written to the output many times since the runner let go of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto& [i, pid] : survivors) {
        EXPECT_TRUE(isRunning(pid)) << runs[i].trace.toStdString();
        if (const pid_t group = ::getpgid(pid); group > 1)
            ::kill(-group, SIGKILL);
    }
}

TEST(ShellCommandTool, ACancelledRequestEndsTheCommand) {
    const auto service = bareService();
    ShellCommandTool tool(service.get(), bash);
    const auto data = ShellOutputData::create(QStringLiteral("sleep"));
    std::stop_source stop;
    std::future<QString> result = std::async(std::launch::async, [&] {
        return tool.runCommand(QStringLiteral("echo started; sleep 60 | cat"), data, std::nullopt, stop.get_token());
    });
    // Should a step fail, the command is still stopped and waited for: its end needs the main thread.
    const auto finish = qScopeGuard([&] {
        stop.request_stop();
        waitUntil([&] { return !result.valid() || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                  std::chrono::seconds(30));
    });
    ASSERT_TRUE(waitUntil([&] { return !data->stdoutText().isEmpty(); }));
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          std::chrono::seconds(10)));
    EXPECT_EQ(result.get(), QStringLiteral("Output:\nstarted\n\nStopped."));
    EXPECT_FALSE(data->isRunning());
}

TEST(ShellCommandTool, ACommandTheShellCannotParseFails) {
    // fish reports a command it cannot parse with status 0: the runner must not.
    const auto service = bareService();
    for (const QString& shell : installedShells()) {
        SCOPED_TRACE(shell.toStdString());
        ShellCommandTool tool(service.get(), shell);
        const auto data = ShellOutputData::create(QStringLiteral("x"));
        const QString text = offMain([&] { return tool.runCommand(QStringLiteral("echo ("), data, std::nullopt, {}); });
        EXPECT_TRUE(text.contains(QLatin1String("Errors:\n"))) << text.toStdString();
        EXPECT_FALSE(text.endsWith(QLatin1String("\nExit code: 0"))) << text.toStdString();
        EXPECT_NE(data->exitCode(), 0);
    }
}

TEST(ShellCommandTool, UnderTheSubreaperOnlyTheCommandsProcessesAreStopped) {
    // Orphans that left the command's session and environment are the subreaper's children: they are found by
    // their ancestry, named while they run, frozen and then killed; the subreaper itself gets no signal and ends by
    // itself.
    QString error;
    const std::unique_ptr<ChildProcess> child = ChildProcess::start(
        {QStringLiteral("/bin/sh"),
         {QStringLiteral("-c"), QStringLiteral("(setsid sleep 301 &); (env -i sleep 302 &); exec sleep 303")},
         QString(),
         true,
         false,
         {},
         subreaperProgram()},
        &error);
    ASSERT_TRUE(child) << error.toStdString();
    const pid_t subreaper = child->pid();
    const AgentProcess process(subreaper, true, child->programPid());
    const QStringList sleeping{QStringLiteral("sleep 301"), QStringLiteral("sleep 302"), QStringLiteral("sleep 303")};
    QStringList named;
    EXPECT_TRUE(waitUntil([&] {
        named.clear();
        for (const processes::ProcessInfo& p : processes::processesLeftBehind(process))
            named << p.commandLine;
        named.sort();
        return named == sleeping && childrenOf(subreaper).size() == 3;
    })) << named.join(u',').toStdString();

    const std::vector<pid_t> sleeps = childrenOf(subreaper);
    std::vector<std::pair<pid_t, int>> sent;
    processes::killProcessTree(process, [&](pid_t pid, int sig) { sent.emplace_back(pid, sig); });
    const auto firstOf = [&](pid_t pid, int sig) {
        return std::find(sent.begin(), sent.end(), std::make_pair(pid, sig)) - sent.begin();
    };
    for (const pid_t pid : sleeps) {
        // Each was frozen before anything was killed.
        for (const pid_t other : sleeps)
            EXPECT_LT(firstOf(pid, SIGSTOP), firstOf(other, SIGKILL));
        EXPECT_LT(firstOf(pid, SIGKILL), std::ptrdiff_t(sent.size()));
        // Killed when the stop returns; gone once it is given the processor.
        EXPECT_TRUE(orvanta::platform::isDying(pid));
        EXPECT_TRUE(waitUntil([&] { return !isRunning(pid); }));
    }
    for (const auto& [pid, sig] : sent)
        EXPECT_NE(pid, subreaper);
    EXPECT_TRUE(child->waitForExit(std::chrono::seconds(5)));
    EXPECT_TRUE(child->endedBySignal());
    EXPECT_EQ(child->exitStatus(), SIGKILL) << "the command's status, as the subreaper reports it";
    EXPECT_TRUE(waitUntil([&] { return !isRunning(subreaper); })) << "it ends once it holds nothing";
    child->reap();
}
