/*
 * Lets the assistant type into a terminal pane and look at it. Each tool checks its argument type
 * first, then reaches the terminal through onMainThread, keeping a QPointer to it between calls
 * because the widget can be destroyed while a worker waits. Writing takes two steps: execute
 * builds a confirmation card and pins a pane id in the arguments, then executeAfterConfirmation
 * types the text and waits, either for the command-finished handler or for two equal screen
 * snapshots. The reading tools turn screen rows, pane details or the last recorded command into
 * one result, with long text cut to its tail.
 */
#include "agent/tools/TerminalTools.h"

#include "agent/AgentText.h"
#include "agent/RequestTask.h"
#include "platform/Text.h"
#include "terminal/NotchTerminal.h"

#include <condition_variable>
#include <mutex>

namespace orvanta::agent::tools {
namespace {

using terminal::NotchTerminal;

// Counted in graphemes, not UTF-16 units. The number is repeated in the wording of truncationNote,
// so the two have to change together.
constexpr qsizetype maxTerminalCharacters = 4000;
const QString truncationNote = QStringLiteral("\n... (truncated, showing last 4000 characters)");

// Keeps the tail of a long text. Exactly 4000 graphemes come back unchanged; 4100 lose the first
// 100 and gain the note, so a cut result is longer than the limit by the length of the note.
QString lastCharacters(const QString& text) {
    // A grapheme is at least one UTF-16 unit: a short text needs no counting.
    if (text.size() <= maxTerminalCharacters || platform::graphemeCount(text) <= maxTerminalCharacters)
        return text;
    return platform::graphemeSuffix(text, maxTerminalCharacters) + truncationNote;
}

// The attached terminal, looked up on the main thread; nothing without a service or an attached pane.
QPointer<NotchTerminal> attachedTerminal(AgentService* service) {
    if (!service)
        return nullptr;
    // Handed back as a QPointer, so a terminal destroyed before the caller's next main-thread call
    // reads as null there.
    return onMainThread([&]() -> QPointer<NotchTerminal> { return service ? service->attachedTerminal() : nullptr; });
}

// The last lastN rows of the screen (empty rows at the bottom dropped), joined by line feeds.
QString readTerminalSnapshot(const QPointer<NotchTerminal>& terminal, qsizetype lastN) {
    // Tested again inside the lambda: the terminal may have gone between the caller's check and
    // the moment the main thread runs this.
    const QStringList rows = onMainThread([&] { return terminal ? screenRows(terminal) : QStringList(); });
    // With 50 rows and lastN 20 the copy starts at row 30; with 5 rows the max holds the start at
    // 0 instead of -15.
    return rows.mid(std::max<qsizetype>(0, rows.size() - lastN)).join(QLatin1Char('\n'));
}

// Used when a wait ended without an exit code. A terminal destroyed meanwhile gives an empty
// snapshot as well, so it gets the "appears empty" wording.
QString readVisibleBuffer(const QPointer<NotchTerminal>& terminal, const QString& prefix) {
    const QString snapshot = readTerminalSnapshot(terminal, 20);
    if (!snapshot.isEmpty())
        return prefix + QStringLiteral(" Terminal currently shows:\n") + snapshot;
    return prefix + QStringLiteral(" Terminal appears empty.");
}

// Marked retryable, since the same call can succeed once a terminal is attached.
ToolResult noTerminalResult(const QString& content) {
    return failureResult(content, QStringLiteral("No attached terminal"), true);
}

} // namespace

QStringList screenRows(const NotchTerminal* terminal) {
    QStringList rows;
    if (!terminal)
        return rows;
    const auto* screen = terminal->screen();
    const int base = screen->scrollBase();
    for (int r = 0; r < screen->rows(); ++r) {
        // A row without a line is skipped rather than added as blank, so the list can be shorter
        // than the screen.
        if (!screen->line(base + r))
            continue;
        rows << screen->lineText(base + r);
    }
    // Only the bottom is trimmed; blank rows between lines of text stay, which keeps the layout as
    // seen.
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

std::optional<QString> reportedDirectory(const NotchTerminal* terminal) {
    // The widget copies every OSC 7 report of its shell into its own pane.
    if (!terminal || !terminal->pane())
        return std::nullopt;
    return terminal->pane()->cwd();
}

// MARK: terminal_write

TerminalWriteTool::TerminalWriteTool(AgentService* agentService, Timing timing)
    : ToolBase(QStringLiteral("terminal_write"), agentService), m_timing(std::move(timing)) {}

// Types nothing. It finds the pane, builds the card and returns a changed copy of the arguments
// for the confirmed step.
ToolResult TerminalWriteTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* write = args.get<ToolCallArgs::TerminalWrite>();
    if (!write)
        return failureResult(
            QStringLiteral(
                R"(Invalid arguments for terminal_write. Expected format: {"text": "command to run in the terminal"})"),
            QStringLiteral(R"(Expected: {"text": "command to run"})"), false);
    // The pane is fixed now, by its id: Allow types into the pane the card names, whatever is attached by then.
    struct Target {
        QUuid paneId;
        QString name;
    };
    AgentService* service = agentService();
    const std::optional<Target> target = onMainThread([&]() -> std::optional<Target> {
        // A pane id already in the arguments wins over the attached pane. Without a service the id
        // stays empty, which also keeps the next line from dereferencing a null service.
        const std::optional<QUuid> paneId = !service                  ? std::nullopt
                                            : args.cardTarget.paneId ? args.cardTarget.paneId
                                                                     : service->attachedTerminalPaneId();
        const NotchTerminal* terminal = paneId ? service->terminalOfPane(*paneId) : nullptr;
        if (!terminal)
            return std::nullopt;
        const std::optional<QString> name = service->paneName(*paneId);
        // The service's name for the pane comes first, then the pane's own name, then an empty
        // string.
        return Target{*paneId, name ? *name : terminal->pane() ? terminal->pane()->name() : QString()};
    });
    if (!target)
        return noTerminalResult(QStringLiteral("No terminal is attached. Attach a terminal first."));
    // The card shows what will be typed, the Enter added at the end included.
    ToolResult result = confirmationResult(QStringLiteral("Ready to send to terminal: ") + text::visibleControls(write->text),
                                           QStringLiteral("Send this to the attached terminal?\n\"") + target->name +
                                               QLatin1Char('"'),
                                           textToSend(write->text), std::nullopt, target->name, true);
    // The incoming arguments are const, so the pane id goes into a copy. It travels in actionArgs,
    // where executeAfterConfirmation expects to find it.
    ToolCallArgs fixed = args;
    fixed.cardTarget.paneId = target->paneId;
    result.actionArgs = std::make_shared<const ToolCallArgs>(std::move(fixed));
    return result;
}

// "ls" becomes "ls\n", "ls\n" stays as it is, and an empty text becomes a lone line feed.
QString TerminalWriteTool::textToSend(const QString& text) {
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// Reports failures as plain text too, since the return type has no status.
QString TerminalWriteTool::executeAfterConfirmation(const ToolCallArgs& args, std::stop_token stop) {
    const auto* write = args.get<ToolCallArgs::TerminalWrite>();
    if (!write)
        return QStringLiteral("Invalid arguments");
    AgentService* service = agentService();
    // The pane is looked up again by its id because it may have closed while the card was open.
    // The attached terminal is used only when the arguments carry no id.
    const QPointer<NotchTerminal> terminal =
        !service ? nullptr
        : args.cardTarget.paneId ? onMainThread([&]() -> QPointer<NotchTerminal> {
              return service ? service->terminalOfPane(*args.cardTarget.paneId) : nullptr;
          })
                        : attachedTerminal(service);
    if (!terminal)
        return QStringLiteral("No terminal attached");
    // The handler wait is chosen only for a terminal that has already received an OSC 133 mark.
    // Without marks the handler might not be called, and the wait would run to its time-out.
    const bool osc133 = onMainThread([&] { return terminal && terminal->hasReceivedOSC133(); });
    const QString text = textToSend(write->text);
    return osc133 ? executeWithOSC133(terminal, text, stop) : executeWithBufferPolling(terminal, text, stop);
}

QString TerminalWriteTool::formatCommandOutput(const QString& output, int exitCode) {
    const QString text = lastCharacters(output);
    if (!text.isEmpty())
        return QStringLiteral("Command output (exit code: ") + QString::number(exitCode) + QStringLiteral("):\n") +
               text;
    return QStringLiteral("Command executed (exit code: ") + QString::number(exitCode) +
           QStringLiteral("). No output.");
}

// Puts its own handler in front of the terminal's, types the text, and blocks until the command
// finishes, the time-out passes or a stop is requested. Call it from a worker: the handler runs on
// the main thread, which must stay free for it.
QString TerminalWriteTool::executeWithOSC133(NotchTerminal* target, const QString& textToSend, std::stop_token stop) {
    // Shared by the worker that waits and the handler on the main thread; `fired` is read and written on the
    // main thread only and decides which side ends the wait.
    struct Wait {
        bool fired = false;
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::pair<QString, int>> result;
        bool finished = false;
    };
    // Shared ownership, because the handler can still be inside notify_all when the woken worker
    // has already returned.
    const auto wait = std::make_shared<Wait>();
    const QPointer<NotchTerminal> terminal = target;
    // Filled and read inside main-thread lambdas, so that the time-out path can put the same
    // handler back.
    NotchTerminal::CommandFinishedCallback previous;

    enum class Sent { no, stopped, yes };
    const Sent sent = onMainThread([&] {
        // Stops are requested on this thread: checked here, nothing stopped can still be typed.
        if (stop.stop_requested())
            return Sent::stopped;
        if (!terminal)
            return Sent::no;
        previous = terminal->onCommandFinished();
        // Installed before the text is sent and within the same main-thread call, so even a
        // command that ends at once finds the handler in place.
        terminal->setOnCommandFinished([wait, terminal, previous](const QString& output, int exitCode) {
            // Reached if the handler is called after the wait was decided; it then only passes the
            // event on to the earlier handler.
            if (wait->fired) {
                if (previous)
                    previous(output, exitCode);
                return;
            }
            wait->fired = true;
            if (terminal)
                terminal->setOnCommandFinished(previous);
            // The earlier handler is called for this command as well, so whoever installed it does
            // not miss the event.
            if (previous)
                previous(output, exitCode);
            {
                // Result and flag change together under the mutex. Without the lock, the change
                // and its notification could fall between the worker's check and its sleep, and
                // the wake-up would be lost.
                std::lock_guard lock(wait->mutex);
                wait->result = std::make_pair(output, exitCode);
                wait->finished = true;
            }
            wait->done.notify_all();
        });
        terminal->sendText(textToSend);
        return Sent::yes;
    });
    if (sent == Sent::stopped)
        return ConfirmableAgentTool::stoppedBeforeActing;
    if (sent == Sent::no)
        return QStringLiteral("No terminal attached");

    std::optional<std::pair<QString, int>> result;
    {
        // A fixed end time, so wake-ups do not extend the wait: with the default 120 seconds, a
        // wake-up after 50 leaves 70.
        const auto deadline = std::chrono::steady_clock::now() + m_timing.commandTimeout;
        // Must be created before the lock below: if a stop is already requested, the constructor
        // runs the callback right here, and it takes the same mutex. On leaving the block the lock
        // is released first, which matters because the callback's destructor waits for a callback
        // running on another thread.
        std::stop_callback wake(stop, [wait] {
            std::lock_guard lock(wait->mutex);
            wait->done.notify_all();
        });
        std::unique_lock lock(wait->mutex);
        // The predicate looks at the stop token too; otherwise the stop's notification would wake
        // the worker only to send it back to sleep.
        wait->done.wait_until(lock, deadline, [&] { return wait->finished || stop.stop_requested(); });
        result = wait->result;
    }
    if (!result) {
        // Time-out (or a cancelled request): the terminal's own handler gets its place back, unless the
        // command finished just now, in which case its result counts.
        result = onMainThread([&]() -> std::optional<std::pair<QString, int>> {
            // The handler and this lambda both run on the main thread, so one comes wholly before
            // the other. If the command ends just after the deadline but before this runs, fired
            // is already true and the stored result is complete.
            if (wait->fired) {
                std::lock_guard lock(wait->mutex);
                return wait->result;
            }
            // Claims the wait for the time-out side; a later call of the handler then only
            // forwards.
            wait->fired = true;
            if (terminal)
                terminal->setOnCommandFinished(previous);
            return std::nullopt;
        });
    }
    // A result counts even when a stop was requested as well, because the command did finish.
    if (result)
        return formatCommandOutput(result->first, result->second);
    if (stop.stop_requested())
        return readVisibleBuffer(terminal, QStringLiteral("Command may still be running (stopped waiting: the request "
                                                          "was cancelled)."));
    return readVisibleBuffer(terminal, QStringLiteral("Command may still be running (timed out after 120s)."));
}

// Judges completion by the screen alone: two equal, non-empty snapshots in a row count as settled.
// A command that works silently looks the same, hence the "may be incomplete" wording.
QString TerminalWriteTool::executeWithBufferPolling(NotchTerminal* target, const QString& textToSend,
                                                    std::stop_token stop) {
    const QPointer<NotchTerminal> terminal = target;
    // The stop check and the typing share one main-thread call, so no stop requested on that
    // thread can slip between them.
    const bool stopped = onMainThread([&] {
        if (stop.stop_requested())
            return true;
        if (terminal)
            terminal->sendText(textToSend);
        return false;
    });
    if (stopped)
        return ConfirmableAgentTool::stoppedBeforeActing;
    QString previous;
    // With the default pauses the screen is read after 0.5, 1.5, 3 and 5 seconds. The first read
    // has nothing to match, so settling is possible from 1.5 seconds on; a screen that keeps
    // changing takes all 5.
    for (const std::chrono::milliseconds pause : m_timing.pollWaits) {
        if (!sleepFor(pause, stop))
            break;
        const QString snapshot = readTerminalSnapshot(terminal, 30);
        // Two blank snapshots do not count as settled, so a command that has printed nothing yet
        // gets the remaining pauses.
        const bool settled = snapshot == previous && !snapshot.isEmpty();
        // Stored before the break, so the text reported below is the latest snapshot.
        previous = snapshot;
        if (settled)
            break;
    }
    if (!previous.isEmpty())
        return QStringLiteral("Command sent (shell does not support OSC 133 \u2014 output may be incomplete).\n"
                              "Terminal currently shows:\n") +
               previous;
    // One more look, for when a stop cut the first pause short or the last snapshot was blank.
    const QString screen = readTerminalSnapshot(terminal, 20);
    if (!screen.isEmpty())
        return QStringLiteral("Command sent (shell does not support OSC 133 \u2014 output may be incomplete).\n"
                              "Terminal currently shows:\n") +
               screen;
    return QStringLiteral("Command sent (shell does not support OSC 133 \u2014 no completion detection). Terminal "
                          "appears empty.");
}

// MARK: terminal_read

TerminalReadTool::TerminalReadTool(AgentService* agentService)
    : ToolBase(QStringLiteral("terminal_read"), agentService) {}

ToolResult TerminalReadTool::execute(const ToolCallArgs& args, std::stop_token) {
    const auto* read = args.get<ToolCallArgs::TerminalRead>();
    if (!read)
        return failureResult(
            QStringLiteral(
                R"(Invalid arguments for terminal_read. Expected format: {"lines": (optional) number of lines})"),
            QStringLiteral(R"(Optional: "lines" (Int))"), false);
    const QPointer<NotchTerminal> terminal = attachedTerminal(agentService());
    if (!terminal)
        return noTerminalResult(QStringLiteral("No terminal is attached. Attach a terminal first."));
    // Reads the rows from the scroll base down, one screen's worth, not the whole scrollback.
    QStringList rows = onMainThread([&] { return terminal ? screenRows(terminal) : QStringList(); });
    // With 24 rows and lines set to 10, the copy starts at row 14. A missing, zero, negative or
    // too large value leaves every row in.
    if (read->lines && *read->lines > 0 && *read->lines < rows.size())
        rows = rows.mid(rows.size() - *read->lines);
    if (rows.isEmpty())
        return successResult(QStringLiteral("(terminal is empty)"), std::nullopt,
                             QMap<QString, QString>{{QStringLiteral("lines"), QStringLiteral("0")}});
    // Counted before the character limit applies, so it can exceed the number of rows left in a
    // truncated text.
    const QString count = QString::number(rows.size());
    return successResult(QStringLiteral("Terminal content (") + count + QStringLiteral(" lines):\n") +
                             lastCharacters(rows.join(QLatin1Char('\n'))),
                         std::nullopt, QMap<QString, QString>{{QStringLiteral("lines"), count}});
}

// MARK: terminal_get_cwd

TerminalGetCwdTool::TerminalGetCwdTool(AgentService* agentService)
    : ToolBase(QStringLiteral("terminal_get_cwd"), agentService) {}

ToolResult TerminalGetCwdTool::execute(const ToolCallArgs& args, std::stop_token) {
    if (!args.is<ToolCallArgs::TerminalGetCwd>())
        return failureResult(QStringLiteral("Invalid arguments for terminal_get_cwd. This tool takes no arguments: {}"),
                             QStringLiteral("This tool takes no arguments"), false);
    AgentService* service = agentService();
    if (!service)
        return noTerminalResult(QStringLiteral("No terminal is attached."));
    // The pane's own record is preferred, then the terminal's OSC 7 report. An empty path counts
    // as missing in both, and the second string of the pair tells the caller which source
    // answered.
    const auto found = onMainThread([&]() -> std::optional<std::pair<QString, QString>> {
        if (!service)
            return std::nullopt;
        const std::optional<AttachedPaneInfo> pane = service->attachedPaneInfo();
        if (pane && pane->cwd && !pane->cwd->isEmpty())
            return std::make_pair(*pane->cwd, QStringLiteral("pane"));
        const std::optional<QString> reported = reportedDirectory(service->attachedTerminal());
        if (reported && !reported->isEmpty())
            return std::make_pair(*reported, QStringLiteral("terminal"));
        return std::nullopt;
    });
    if (!found)
        return failureResult(QStringLiteral("Could not determine the current working directory. The shell may not "
                                            "support OSC 7 directory tracking."),
                             QStringLiteral("CWD unavailable"), true);
    return successResult(
        QStringLiteral("Current working directory: ") + found->first, std::nullopt,
        QMap<QString, QString>{{QStringLiteral("cwd"), found->first}, {QStringLiteral("source"), found->second}});
}

// MARK: terminal_get_command_output

TerminalGetCommandOutputTool::TerminalGetCommandOutputTool(AgentService* agentService)
    : ToolBase(QStringLiteral("terminal_get_command_output"), agentService) {}

ToolResult TerminalGetCommandOutputTool::execute(const ToolCallArgs& args, std::stop_token) {
    if (!args.is<ToolCallArgs::TerminalGetCommandOutput>())
        return failureResult(QStringLiteral("Invalid arguments for terminal_get_command_output. This tool takes no "
                                            "arguments: {}"),
                             QStringLiteral("This tool takes no arguments"), false);
    AgentService* service = agentService();
    const QPointer<NotchTerminal> terminal = attachedTerminal(service);
    if (!terminal)
        return noTerminalResult(QStringLiteral("No terminal is attached."));

    struct Seen {
        std::optional<QString> command;
        std::optional<QString> output;
        std::optional<QString> running;
    };
    // Everything is copied in one main-thread call, so no terminal event handled there can come
    // between reading the command and reading its output.
    const Seen seen = onMainThread([&] {
        Seen s;
        if (!terminal)
            return s;
        // The pane's details only fill in missing command texts; the output is taken from the
        // terminal alone.
        const std::optional<AttachedPaneInfo> pane = service ? service->attachedPaneInfo() : std::nullopt;
        s.command = terminal->lastCommand();
        if (!s.command && pane)
            s.command = pane->lastCommand;
        s.output = terminal->lastCommandOutput();
        s.running = terminal->currentCommand();
        if (!s.running && pane)
            s.running = pane->currentCommand;
        return s;
    });

    // Finished output comes first, so while a new command runs the answer is still the previous
    // command's output.
    if (seen.output && !seen.output->isEmpty()) {
        QString content;
        if (seen.command)
            content = QStringLiteral("Command: ") + *seen.command + QLatin1Char('\n');
        content += QStringLiteral("Output:\n") + lastCharacters(*seen.output);
        // outputLength is the full length: 5000 graphemes are reported as 5000 although the
        // content holds the last 4000. An unknown command becomes an empty string here and has no
        // "Command:" line in the content.
        return successResult(content, std::nullopt,
                             QMap<QString, QString>{{QStringLiteral("command"), seen.command.value_or(QString())},
                                                    {QStringLiteral("outputLength"),
                                                     QString::number(platform::graphemeCount(*seen.output))}});
    }
    if (seen.running)
        return successResult(QStringLiteral("No completed command output yet. A command is currently running: ") +
                                 *seen.running,
                             std::nullopt, QMap<QString, QString>{{QStringLiteral("currentCommand"), *seen.running}});
    // A finished command that printed nothing also ends here when no other is running.
    return failureResult(QStringLiteral("No command output available. Either no command has been run yet, or the "
                                        "shell doesn't support OSC 133 command tracking."),
                         QStringLiteral("No command output"), true);
}

} // namespace orvanta::agent::tools
