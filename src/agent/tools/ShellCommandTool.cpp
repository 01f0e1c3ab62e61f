#include "agent/tools/ShellCommandTool.h"

#include "agent/AgentText.h"
#include "agent/tools/ChildProcess.h"
#include "agent/tools/InputValidator.h"
#include "platform/Text.h"
#include "platform/Utf8.h"
#include "terminal/ShellLaunch.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace orvanta::agent::tools {
namespace {

constexpr qsizetype maxResultCharacters = 3000;
constexpr std::size_t maxRunningListed = 20;
constexpr qsizetype maxCommandLineCharacters = 200;

const QString wrongShapeSchema = QStringLiteral(R"({"command": "the shell command to execute"})");

// Runs f on the main thread after the jobs queued before it; at once when called there.
template <class F> void postToMain(QObject* context, F&& f) {
    if (QThread::currentThread() == context->thread())
        f();
    else
        QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
}

// The command as the shell's "-c" argument: one that begins with "-" or "+" would be read by bash, zsh and sh
// as more options of the shell's own (and then not run at all), so it gets a leading blank, which the shell's
// syntax ignores.
QString commandArgument(const QString& command) {
    return command.startsWith(u'-') || command.startsWith(u'+') ? QLatin1Char(' ') + command : command;
}

// Bash run as an interactive login shell without a controlling terminal (the runner gives it none on purpose:
// nothing may stop on terminal input) writes two notices of its own to the standard error: before anything
// else, that it has no job control; and "logout" when the command ends with `exit`. Neither says anything about
// the command, so both are left out of its errors.
class BashNoticeFilter {
  public:
    struct Piece {
        QString text;
        qint64 bytes = 0;
    };

    explicit BashNoticeFilter(bool active) : m_active(active), m_startDone(!active) {}

    // Text of the standard error as it arrives; what may be passed on now.
    std::optional<Piece> feed(const QString& text, qint64 bytes) {
        if (!m_active)
            return Piece{text, bytes};
        if (!m_startDone) {
            m_held += text;
            m_heldBytes += bytes;
            if (!stripStartNotices(false))
                return std::nullopt;
            return holdLogout(takeHeld());
        }
        Piece piece{m_tail + text, m_tailBytes + bytes};
        m_tail.clear();
        m_tailBytes = 0;
        return holdLogout(std::move(piece));
    }

    // The end of the stream: what was held back and is not a notice.
    std::optional<Piece> finish() {
        if (!m_active || m_startDone)
            return std::nullopt;
        stripStartNotices(true);
        Piece piece = holdLogout(takeHeld());
        return piece.text.isEmpty() && piece.bytes == 0 ? std::nullopt : std::optional(piece);
    }

  private:
    static bool isStartNotice(QStringView line) {
        static const QRegularExpression notice(QStringLiteral(
            R"(^[^\s:]+: (cannot set terminal process group \(-?\d+\): .*|no job control in this shell)$)"));
        return notice.match(line).hasMatch();
    }
    // Removes the notice lines at the start; true once the first other line (or enough text) has come.
    bool stripStartNotices(bool atEnd) {
        for (;;) {
            const qsizetype newline = m_held.indexOf(QLatin1Char('\n'));
            if (newline < 0)
                return atEnd || m_held.size() > 512;
            if (!isStartNotice(QStringView(m_held).left(newline)))
                return true;
            m_held.remove(0, newline + 1);
        }
    }
    Piece takeHeld() {
        m_startDone = true;
        Piece piece{std::move(m_held), m_heldBytes};
        m_held.clear();
        m_heldBytes = 0;
        return piece;
    }
    // A "logout" line at the very end waits: dropped if nothing follows it.
    Piece holdLogout(Piece piece) {
        static const QString logout = QStringLiteral("logout\n");
        if (piece.text.endsWith(logout)) {
            const qsizetype start = piece.text.size() - logout.size();
            if (start == 0 ? m_atLineStart : piece.text.at(start - 1) == QLatin1Char('\n')) {
                piece.text.chop(logout.size());
                m_tail = logout;
                m_tailBytes = std::min<qint64>(piece.bytes, logout.size());
                piece.bytes -= m_tailBytes;
            }
        }
        if (!piece.text.isEmpty())
            m_atLineStart = piece.text.endsWith(QLatin1Char('\n'));
        return piece;
    }

    const bool m_active;
    bool m_startDone;
    QString m_held;
    qint64 m_heldBytes = 0;
    QString m_tail;
    qint64 m_tailBytes = 0;
    bool m_atLineStart = true;
};

struct FishParseFailure {
    QString messages;
    int status = 0;
};

// fish ends with status 0 when the command text it was given with -c does not parse. Its check (-n, reading the
// text from its standard input) fails then, with the parser's messages. Nothing when the command parses, or
// when the check did not run to its end.
std::optional<FishParseFailure> fishParseFailure(const QString& shellPath, const QString& command,
                                                 std::stop_token stop) {
    QString error;
    const std::unique_ptr<ChildProcess> check =
        ChildProcess::start({shellPath,
                             {QStringLiteral("--no-config"), QStringLiteral("-c"),
                              QStringLiteral("printf '%s\\n' $argv[2] | $argv[1] --no-config -n"), QStringLiteral("--"),
                              shellPath, command},
                             QString(),
                             true},
                            &error);
    if (!check)
        return std::nullopt;
    QByteArray messages;
    ChildProcess::PumpOptions options;
    options.onData = [&](ChildProcess::Stream, QByteArrayView chunk, bool) {
        if (messages.size() < 65536)
            messages += chunk;
    };
    const ChildProcess::PumpResult pumped = check->pump(options, stop);
    check->reap();
    if (!pumped.exited || pumped.stopped || check->exitStatus() == 0)
        return std::nullopt;
    return FishParseFailure{QString::fromUtf8(messages), check->exitStatus()};
}

} // namespace

// MARK: OutputAccumulator

std::optional<QString> OutputAccumulator::append(QStringList& chunks, qint64& bytes, const QString& text,
                                                 qint64 byteCount) {
    std::lock_guard lock(m_lock);
    if (bytes >= maxBytes)
        return std::nullopt;
    chunks << text;
    bytes += byteCount;
    return text;
}

std::optional<QString> OutputAccumulator::appendOut(const QString& text, qint64 byteCount) {
    return append(m_outChunks, m_outBytes, text, byteCount);
}

std::optional<QString> OutputAccumulator::appendErr(const QString& text, qint64 byteCount) {
    return append(m_errChunks, m_errBytes, text, byteCount);
}

QString OutputAccumulator::joinedOut() const {
    std::lock_guard lock(m_lock);
    return m_outChunks.join(QString());
}

QString OutputAccumulator::joinedErr() const {
    std::lock_guard lock(m_lock);
    return m_errChunks.join(QString());
}

QString shellResultText(const QString& out, const QString& err, CommandEnd end) {
    QString text;
    if (!out.isEmpty())
        text = QStringLiteral("Output:\n") + out;
    if (!err.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QStringLiteral("Errors:\n") + err;
    }
    if (text.isEmpty())
        text = QStringLiteral("(no output)");
    // A signal is no exit code of the command's, and a stop's signals are not even the command's own end.
    switch (end.kind) {
    case CommandEnd::Kind::exited:
        text += QStringLiteral("\nExit code: ") + QString::number(end.value);
        break;
    case CommandEnd::Kind::signalled: {
        const char* name = ::sigabbrev_np(end.value);
        text += QStringLiteral("\nEnded by signal ") + QString::number(end.value) +
                (name ? QStringLiteral(" (SIG") + QLatin1String(name) + QLatin1Char(')') : QString());
        break;
    }
    case CommandEnd::Kind::stopped:
        text += QStringLiteral("\nStopped.");
        break;
    case CommandEnd::Kind::unknown:
        text += QStringLiteral("\nExit code: unknown");
        break;
    }
    // A grapheme is at least one UTF-16 unit: a short text needs no counting.
    if (text.size() > maxResultCharacters && platform::graphemeCount(text) > maxResultCharacters)
        text = platform::graphemePrefix(text, maxResultCharacters) + QStringLiteral("\n... (truncated)");
    return text;
}

QString stillRunningText(const std::vector<processes::ProcessInfo>& running, bool afterStop, bool notAllFound) {
    QString text = notAllFound ? QStringLiteral("\nProcesses the command started may still be running, and not all of "
                                                "them can be found: the process that kept track of them "
                                                "(orvanta-subreaper) was ended before the command was done.")
                               : QString();
    if (running.empty())
        return text;
    text += afterStop ? QStringLiteral("\nStill running after the stop (pid, command line):")
                      : QStringLiteral("\nStill running in the background (pid, command line):");
    for (std::size_t i = 0; i < std::min(running.size(), maxRunningListed); ++i) {
        // A command line is the process's own text: one line each, whatever characters it holds.
        QString commandLine = text::visibleControls(running[i].commandLine);
        if (commandLine.size() > maxCommandLineCharacters &&
            platform::graphemeCount(commandLine) > maxCommandLineCharacters)
            commandLine = platform::graphemePrefix(commandLine, maxCommandLineCharacters) + QChar(0x2026);
        text += QLatin1Char('\n') + QString::number(running[i].pid) + QLatin1Char(' ') + commandLine;
    }
    if (running.size() > maxRunningListed)
        text += QStringLiteral("\n... and %1 more").arg(running.size() - maxRunningListed);
    return text;
}

ShellDialect shellDialectOf(const QString& shellPath) {
    return QFileInfo(shellPath).fileName() == QLatin1String("fish") ? ShellDialect::fish : ShellDialect::posix;
}

QString shellArgument(ShellDialect dialect, int index) {
    return dialect == ShellDialect::fish ? QStringLiteral("$argv[%1]").arg(index)
                                         : QStringLiteral("\"$%1\"").arg(index);
}

// MARK: ShellCommandTool

ShellCommandTool::ShellCommandTool(AgentService* agentService, QString shellPath, QString subreaperPath)
    : ToolBase(QStringLiteral("shell_command"), agentService), m_shellPath(std::move(shellPath)),
      m_subreaperPath(std::move(subreaperPath)) {
    if (m_shellPath.isEmpty())
        m_shellPath = userLoginShell();
    if (m_subreaperPath.isEmpty())
        m_subreaperPath = subreaperProgram();
}

std::shared_ptr<ShellOutputData> ShellCommandTool::lastStructuredResult() const {
    std::lock_guard lock(m_mutex);
    return m_lastStructuredResult;
}

void ShellCommandTool::setLastStructuredResult(std::shared_ptr<ShellOutputData> result) {
    std::lock_guard lock(m_mutex);
    m_lastStructuredResult = std::move(result);
}

ToolResult ShellCommandTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* shell = args.get<ToolCallArgs::ShellCommand>();
    if (!shell)
        return failureResult(QStringLiteral("Invalid arguments for shell_command. Expected format: ") +
                                 wrongShapeSchema,
                             QStringLiteral("Expected: ") + wrongShapeSchema, false);
    const InputCheck check = InputValidator::validateShellCommand(shell->command);
    if (!check.isValid)
        return failureResult(QStringLiteral("Invalid or unsafe shell command: ") +
                                 check.text.value_or(QStringLiteral("unknown error")),
                             check.text, false);
    toolInfo("Shell command requested: %s", {secret(shell->command)});
    QString content = QStringLiteral("Command ready to execute: `") + shell->command + QLatin1Char('`');
    if (check.text)
        content += QStringLiteral("\n\u26A0\uFE0F ") + *check.text;
    return confirmationResult(content, QStringLiteral("Allow this command to run?"), shell->command);
}

QString ShellCommandTool::executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) {
    const auto* shell = args.get<ToolCallArgs::ShellCommand>();
    if (!shell)
        return QStringLiteral("Invalid arguments");
    return runCommand(shell->command, nullptr, std::nullopt, stop);
}

QString ShellCommandTool::runCommand(const QString& command, std::shared_ptr<ShellOutputData> streamingResult,
                                     std::optional<QUuid> messageId, std::stop_token stop) {
    return runCommandWithArguments(command, {}, std::move(streamingResult), messageId, stop);
}

QString ShellCommandTool::runCommandWithArguments(const QString& command, const QStringList& arguments,
                                                  std::shared_ptr<ShellOutputData> streamingResult,
                                                  std::optional<QUuid> messageId, std::stop_token stop) {
    std::shared_ptr<ShellOutputData> output = std::move(streamingResult);
    if (!output) {
        output = onMainThread([&] { return ShellOutputData::create(command); });
        setLastStructuredResult(output);
    }
    AgentService& service = m_service.serviceOrShared();
    if (!messageId)
        messageId = onMainThread([&] { return service.currentToolStatusMessageId(); });
    const ShellDialect dialect = shellDialectOf(m_shellPath);
    if (dialect == ShellDialect::fish) {
        if (const std::optional<FishParseFailure> failure = fishParseFailure(m_shellPath, command, stop)) {
            onMainThread([&] {
                output->appendStderr(failure->messages);
                output->setExitCode(failure->status);
                output->setIsRunning(false);
            });
            return shellResultText(QString(), failure->messages, CommandEnd::exitCode(failure->status));
        }
    }
    QStringList shellArguments{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                               commandArgument(command)};
    // An sh-like shell takes the first argument after the command text as its own name ($0): the one it has
    // without arguments too. fish takes the command text's arguments after "--", which ends its own options.
    if (!arguments.isEmpty())
        shellArguments << (dialect == ShellDialect::fish ? QStringLiteral("--") : m_shellPath) << arguments;
    // Under the subreaper, which keeps everything the command starts among its descendants. The command is held
    // until it is registered where stops reach it: a stop that came first lets nothing of it run.
    QString launchError;
    std::unique_ptr<ChildProcess> child =
        stop.stop_requested()
            ? nullptr
            : ChildProcess::start({m_shellPath, shellArguments, QDir::homePath(), true, false, {}, m_subreaperPath, true},
                                  &launchError);
    const auto failedToStart = [&](const QString& error) -> QString {
        onMainThread([&] {
            output->setStderr(error);
            output->setExitCode(-1);
            output->setIsRunning(false);
        });
        return QStringLiteral("Failed to execute command: ") + error;
    };
    if (!child && !stop.stop_requested())
        return failedToStart(launchError);
    const auto process =
        child ? std::make_shared<AgentProcess>(child->pid(), true, child->programPid()) : nullptr;
    // On the main thread, where stops are requested: the request's, and the card's (which ends the live output).
    const bool mayRun = child && onMainThread([&] {
        if (stop.stop_requested() || !output->isRunning())
            return false;
        if (messageId)
            service.registerProcess(process, *messageId);
        return true;
    });
    if (mayRun && !child->release()) {
        process->markExited();
        if (messageId)
            service.unregisterProcess(*messageId);
        return failedToStart(QStringLiteral("Could not start ") + m_shellPath + QStringLiteral(": ") +
                             m_subreaperPath + QStringLiteral(" ended before it"));
    }
    if (!mayRun) {
        child.reset(); // never let run: it ends with its subreaper
        onMainThread([&] {
            output->setExitCode(-1);
            output->setIsRunning(false);
        });
        if (messageId)
            service.unregisterProcess(*messageId);
        return ConfirmableAgentTool::stoppedBeforeActing;
    }

    OutputAccumulator accumulator;
    platform::Utf8StreamDecoder outDecoder;
    platform::Utf8StreamDecoder errDecoder;
    BashNoticeFilter notices(terminal::shellKindOf(m_shellPath) == terminal::ShellKind::bash);
    // What the live output still receives once the shell has ended: the rest of what it wrote, and what its
    // background processes keep writing, up to the same cap per stream.
    qint64 outAfterExit = 0;
    qint64 errAfterExit = 0;

    const auto deliver = [&](ChildProcess::Stream stream, const QString& text, qint64 bytes, bool afterExit) {
        const bool isOut = stream == ChildProcess::Stream::out;
        const std::optional<QString> accepted =
            isOut ? accumulator.appendOut(text, bytes) : accumulator.appendErr(text, bytes);
        bool show = accepted.has_value();
        if (afterExit) {
            qint64& drained = isOut ? outAfterExit : errAfterExit;
            show = drained < OutputAccumulator::maxBytes;
            drained += bytes;
        }
        if (!show || text.isEmpty())
            return;
        postToMain(output.get(), [output, text, isOut] {
            if (isOut)
                output->appendStdout(text);
            else
                output->appendStderr(text);
        });
    };

    ChildProcess::PumpOptions pumpOptions;
    // What a background process keeps writing (or a pipe it merely holds) must not keep the request busy; it
    // keeps running once the shell has ended, as it would in a terminal.
    pumpOptions.drainAfterExit = std::chrono::milliseconds(500);
    // A stopped request stops the command as the chat's stop button does: its tree and what it left in its
    // session. Either stop ends the run at once: once the stop has sent its signals nothing of the command runs,
    // and nothing it does (to its subreaper either) is waited for.
    pumpOptions.onInterrupt = [&](bool) { processes::killProcessTree(*process); };
    std::stop_source interrupt;
    const std::stop_callback requestStopped(stop, [&] { interrupt.request_stop(); });
    const std::stop_callback cardStopped(process->stopToken(), [&] { interrupt.request_stop(); });
    pumpOptions.onData = [&](ChildProcess::Stream stream, QByteArrayView chunk, bool afterExit) {
        if (stream == ChildProcess::Stream::out) {
            deliver(stream, outDecoder.decode(chunk), chunk.size(), afterExit);
        } else if (const auto piece = notices.feed(errDecoder.decode(chunk), chunk.size())) {
            deliver(stream, piece->text, piece->bytes, afterExit);
        }
    };
    const ChildProcess::PumpResult pumped = child->pump(pumpOptions, interrupt.get_token());
    if (!pumped.exited && !pumped.stopped) {
        // Reading failed: wait for the end here, still uncollected so that a stop can reach the tree.
        while (!child->waitForExit(std::chrono::seconds(1))) {
        }
    }
    // A character cut off by the end of the stream.
    deliver(ChildProcess::Stream::out, outDecoder.finish(), 0, true);
    if (const auto piece = notices.feed(errDecoder.finish(), 0))
        deliver(ChildProcess::Stream::err, piece->text, piece->bytes, true);
    if (const auto piece = notices.finish())
        deliver(ChildProcess::Stream::err, piece->text, piece->bytes, true);

    // A stop's last signals go to the tree, which the subreaper's id names only until it is collected.
    const bool wasStopped = pumped.stopped || process->stopRequested();
    if (wasStopped)
        process->waitForStops(std::chrono::seconds(10));
    if (const std::optional<int> error = child->launchError()) {
        process->markExited();
        if (messageId)
            service.unregisterProcess(*messageId);
        child->reap();
        return failedToStart(QStringLiteral("Could not start ") + m_shellPath + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(*error)));
    }
    // A subreaper that was ended (the command killed it, say) no longer holds what the command starts from then
    // on: such processes are no one's descendants, and once they leave the command's session nothing finds them.
    const bool notAllFound = child->subreaperLost();
    // A subreaper that has ended by itself holds nothing, nor does a tree that a stop saw wholly killed: no look at
    // the machine's processes is needed.
    const std::vector<processes::ProcessInfo> running =
        child->subreaperEndedEmpty() || (wasStopped && process->stopLeftNothing())
            ? std::vector<processes::ProcessInfo>()
            : processes::processesLeftBehind(*process);
    const CommandEnd end = wasStopped                ? CommandEnd{CommandEnd::Kind::stopped, 0}
                           : !child->statusKnown()   ? CommandEnd{CommandEnd::Kind::unknown, 0}
                           : child->endedBySignal() ? CommandEnd{CommandEnd::Kind::signalled, child->exitStatus()}
                                                     : CommandEnd::exitCode(child->exitStatus());
    onMainThread([&] {
        // A stopped command has no exit code: the card keeps the stop's mark; nor has one whose end nothing told.
        output->setExitCode(end.kind == CommandEnd::Kind::exited || end.kind == CommandEnd::Kind::signalled
                                ? end.value
                                : -1);
        output->setIsRunning(false);
    });
    process->markExited();
    if (messageId)
        service.unregisterProcess(*messageId);
    child->reap();

    return shellResultText(accumulator.joinedOut(), accumulator.joinedErr(), end) +
           stillRunningText(running, wasStopped, notAllFound);
}

} // namespace orvanta::agent::tools
