// Tool dispatch: the three tools the service handles itself, the registered tool objects, and the
// confirmation protocol.
#include "agent/AgentLog.h"
#include "agent/AgentService.h"
#include "agent/ContextBudget.h"
#include "agent/FileCards.h"
#include "agent/FilePaths.h"
#include "agent/RunLoopRules.h"

namespace orvanta::agent {
namespace {

// Runs a tool call and turns whatever happens, bad arguments and exceptions included, into a
// ToolResult. A tool that answers with a confirmation card has not acted yet: executeTool parks a
// closure, its arguments and the tool name in the pending-confirmation fields.
// respondToConfirmation takes them out again and either starts a task that runs the closure or
// tells the run loop of the rejection. That task first checks through askAgainIfChanged that the
// target is still what the card showed, then runAcceptedAction runs it, and the output goes back
// into the loop. Task code touches the shared fields and messages through onMain.
ToolResult failure(const QString& content, const QString& error, bool retryable) {
    ToolResult r;
    r.status = ToolResultStatus::failure;
    r.content = content;
    r.errorMessage = error;
    r.isRetryable = retryable;
    return r;
}

// Leaves the status at ToolResult's own default; only failure() sets one. An empty `rich` gives a
// result with text and no card.
ToolResult success(const QString& content, std::optional<AgentRichContent> rich) {
    ToolResult r;
    r.content = content;
    r.richContent = std::move(rich);
    r.isRetryable = true;
    return r;
}

} // namespace

// The count in the text and in the metadata is that of all paths, while cards and lines stop at
// 20: for 25 paths the text starts "25 file(s) PRESENTED (showing first 20 of 25):" and fileCount
// is "25".
ToolResult AgentService::presentFiles(const QStringList& paths) {
    const qsizetype n = paths.size();
    QList<AgentFileItem> cards;
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 20); ++i) {
        cards << fileItemForPath(paths.at(i));
        // The lines are numbered from 1, and each is built from the card just added, so text and
        // cards keep the same order.
        lines << fileListLine(int(i + 1), cards.last());
    }
    QString content = QString::number(n) + QStringLiteral(" file(s) PRESENTED");
    if (n > 20)
        content += QStringLiteral(" (showing first 20 of ") + QString::number(n) + QLatin1Char(')');
    content += QStringLiteral(":\n\n") + lines.join(QLatin1Char('\n'));
    ToolResult result = success(content, AgentRichContent::fileList(cards));
    result.metadata = QMap<QString, QString>{{QStringLiteral("fileCount"), QString::number(n)}};
    return result;
}

// The three built-in names are compared first, so a registered tool with one of those names is not
// reached from here. Wrong arguments and unknown names come back as not retryable, an exception
// from a tool as retryable.
ToolResult AgentService::executeTool(const ToolCall& call, std::stop_token stop) {
    const QString& name = call.tool;
    if (name == QLatin1String("present_files")) {
        if (const auto* a = call.args.get<ToolCallArgs::PresentFiles>())
            return presentFiles(a->paths);
        return failure(QStringLiteral("Invalid present_files arguments. Expected format: {\"paths\": [\"path1\", "
                                      "\"path2\", ...]}. You can also use \"files\" instead of \"paths\"."),
                       QStringLiteral("Expected: {\"paths\": [\"...\"]}"), false);
    }
    if (name == QLatin1String("ask_user")) {
        if (const auto* a = call.args.get<ToolCallArgs::AskUser>())
            return success(a->question,
                           AgentRichContent::question(AgentQuestion::create(a->question, a->options, true)));
        return failure(QStringLiteral("Invalid ask_user arguments. Expected format: {\"question\": \"your question\", "
                                      "\"options\": [\"option1\", \"option2\"] (optional)}"),
                       QStringLiteral("Required: \"question\". Optional: \"options\""), false);
    }
    if (name == QLatin1String("show_result")) {
        const auto* a = call.args.get<ToolCallArgs::ShowResult>();
        if (!a)
            return failure(QStringLiteral("Invalid show_result arguments. Expected format: {\"type\": \"options\", "
                                          "\"data\": {\"title\": \"...\", \"items\": [...]}}"),
                           QStringLiteral("Required: \"type\". Optional: \"data\""), false);
        // Stays empty for a type other than "options" or for data without items; the call still
        // succeeds then, with text alone.
        std::optional<AgentRichContent> rich;
        if (a->type == QLatin1String("options") && a->data.items) {
            QList<AgentOptionCard> cards;
            for (const ShowResultItem& item : *a->data.items) {
                AgentOptionCard card;
                card.title = item.title;
                card.description = item.description.value_or(QString());
                card.icon = item.icon;
                card.actionLabel = item.actionLabel.value_or(QStringLiteral("Choose"));
                cards << card;
            }
            rich = AgentRichContent::optionCards(cards);
        }
        // The text falls back in steps: the data's text, else its title, else the fixed sentence.
        return success(a->data.text.value_or(a->data.title.value_or(QStringLiteral("Results shown above"))), rich);
    }

    const std::shared_ptr<AgentTool> tool = this->tool(name);
    if (!tool) {
        QStringList names;
        for (const auto& [n, t] : m_tools) {
            Q_UNUSED(t);
            names << n;
        }
        // Sorted so that the list in the error does not depend on the order m_tools is walked in.
        names.sort();
        return failure(QStringLiteral("Error: Unknown tool '") + name + QStringLiteral("'. Available tools: ") +
                           names.join(QStringLiteral(", ")),
                       QStringLiteral("Tool not found"), false);
    }

    logInfo("Executing tool: %s", {name});
    ToolResult result;
    // Nothing a tool throws leaves this function: the caller gets a failure result, which carries
    // the exception's text in both content and error message.
    try {
        result = tool->execute(call.args, stop);
    } catch (const std::exception& e) {
        const QString description = QString::fromUtf8(e.what());
        logError("Tool %s failed with exception: %s", {name, secret(description)});
        return failure(QStringLiteral("Error executing ") + name + QStringLiteral(": ") + description, description,
                       true);
    } catch (...) {
        const QString description = QStringLiteral("Unknown error");
        logError("Tool %s failed with exception: %s", {name, description});
        return failure(QStringLiteral("Error executing ") + name + QStringLiteral(": ") + description, description,
                       true);
    }
    logInfo("Tool %s completed with status: %s", {name, statusLabel(result.status)});

    // The card alone does not make a call confirmable: the tool must also be a
    // ConfirmableAgentTool, or no action is stored and the result is simply returned.
    if (result.richContent && result.richContent->is<AgentRichContent::Confirmation>()) {
        if (std::dynamic_pointer_cast<ConfirmableAgentTool>(tool)) {
            // The stored action may wait long for an answer and must not keep the tool alive
            // meanwhile; if the tool is gone by then, the action returns a text that says so.
            const std::weak_ptr<AgentTool> weak = tool;
            // The action acts on what the card names, as the tool fixed it.
            const ToolCallArgs args = result.actionArgs ? *result.actionArgs : call.args;
            // Tool and arguments are captured by value because the closure outlives this call. It
            // takes a stop token of its own, since it runs in a later task than the request that
            // made the card.
            PendingAction action = [weak, args](std::stop_token actionStop) -> QString {
                const auto confirmable = std::dynamic_pointer_cast<ConfirmableAgentTool>(weak.lock());
                if (!confirmable)
                    return QStringLiteral("Tool no longer available");
                return confirmable->executeAfterConfirmation(args, actionStop);
            };
            onMain([&] {
                // A stopped request leaves nothing to confirm (a newer one may have cleared the fields).
                if (stop.stop_requested())
                    return;
                // Name, arguments and action are set together in one step on the main thread;
                // respondToConfirmation runs nothing unless it finds both an action and a name.
                m_pendingConfirmationToolName = name;
                m_pendingConfirmationArgs = args;
                m_pendingConfirmationAction = std::move(action);
            });
        }
    }
    return result;
}

// Returns the tool's output for the caller to hand to the run loop; the messages it appends on the
// way are for the conversation view. With `line` set, that exact line gets the status, otherwise
// the waiting line is looked up by tool name.
QString AgentService::runAcceptedAction(const QString& toolName, const std::optional<ToolCallArgs>& args,
                                        const PendingAction& action, bool fileCardForWrites, std::stop_token stop,
                                        std::optional<QUuid> line) {
    // The tools check again right before they act; a stop that came before this point runs nothing.
    if (stop.stop_requested())
        return ConfirmableAgentTool::stoppedBeforeActing;
    // What the action came to, on its tool's line: stopped, failed (a command's exit status other than 0) or done.
    const auto settle = [&](const QString& output, const std::shared_ptr<ShellOutputData>& data) {
        onMain([&] {
            // A command that was stopped has no exit code (-1), as one that could not start has none either.
            const bool stopped = output == ConfirmableAgentTool::stoppedBeforeActing || stop.stop_requested() ||
                                 (data && data->exitCode() == -1 &&
                                  !output.startsWith(QLatin1String("Failed to execute command: ")));
            // Worked cases: exit code 2 gives "Failed"; -1 with output starting "Failed to execute
            // command: " gives "Failed" too; -1 with other output gives "Stopped". Without shell
            // data the result is "Done" unless the action was stopped.
            const QString status = stopped                         ? QStringLiteral("Stopped")
                                   : data && data->exitCode() != 0 ? QStringLiteral("Failed")
                                                                   : QStringLiteral("Done");
            if (line) {
                // The link from the line to its output message lasts only while the command runs.
                m_runsOfLines.erase(*line);
                setLineStatus(*line, status);
            } else {
                settleWaitingLine(toolName, status);
            }
        });
    };
    const auto runner = std::dynamic_pointer_cast<ShellCommandRunner>(tool(QStringLiteral("shell_command")));
    const auto* shell = args ? args->get<ToolCallArgs::ShellCommand>() : nullptr;
    // A shell command skips the stored closure and is run directly, so that its message can be in
    // the conversation before the command starts. If the runner or the typed arguments are
    // missing, the general path below runs the closure instead.
    if (toolName == QLatin1String("shell_command") && runner && shell) {
        std::shared_ptr<ShellOutputData> data;
        AgentMessagePtr message;
        // Runner and message get the same data object, so what the run records there is what the
        // card holds. This must be done before runCommand, which needs both the data and the
        // message's id.
        onMain([&] {
            data = ShellOutputData::create(shell->command);
            runner->setLastStructuredResult(data);
            message = AgentMessage::create(AgentMessageRole::toolResult(toolName), QString(),
                                           AgentRichContent::shellOutput(data));
            // After a stop the message is not added to the conversation, but it still exists, as
            // its id and content are used below.
            if (!stop.stop_requested())
                appendMessage(message);
            if (line)
                m_runsOfLines[*line] = message->id();
        });
        const QString output = runner->runCommand(shell->command, data, message->id(), stop);
        onMain([&] {
            message->setContent(output);
            // Detaches this run's data from the runner once the command has ended.
            runner->setLastStructuredResult(nullptr);
        });
        settle(output, data);
        return output;
    }

    const QString output = action ? action(stop) : QStringLiteral("Tool no longer available");
    settle(output, nullptr);
    const auto* write = args ? args->get<ToolCallArgs::WriteFile>() : nullptr;
    // The file card depends on the opening words of the tool's output: if the write tool's success
    // text changes, this test must change with it, or a write shows as plain text.
    if (fileCardForWrites && toolName == QLatin1String("write_file") && write &&
        output.startsWith(QLatin1String("File written successfully"))) {
        // The raw argument is cleaned and expanded first, so the card is made from the resulting
        // path and not from the text as it was passed.
        const AgentFileItem card =
            fileItemForPath(FilePathExpander::expand(InputValidator::sanitizeFilePath(write->path)));
        appendFromRun(AgentMessage::create(AgentMessageRole::toolResult(toolName), QStringLiteral("File written."),
                                           AgentRichContent::fileList({card})),
                      stop);
    } else {
        appendFromRun(AgentMessage::create(AgentMessageRole::toolResult(toolName), output), stop);
    }
    return output;
}

// True means the matter is dealt with here and the caller must not run the action: a new card
// waits, the loop went on with the tool's report, or a stop came. False means go ahead, also for a
// tool that is not confirmable or a call without arguments.
bool AgentService::askAgainIfChanged(const QString& toolName, const std::optional<ToolCallArgs>& args,
                                     std::stop_token stop, std::optional<QUuid> line) {
    const auto confirmable = std::dynamic_pointer_cast<ConfirmableAgentTool>(tool(toolName));
    if (!confirmable || !args || confirmable->targetUnchanged(*args))
        return false;
    logInfo("Target of %s changed since its card was shown: asking again", {toolName});
    // Calling the tool again builds a fresh card and, through executeTool, stores a new pending
    // action, so the next answer applies to the target as it is now.
    const ToolResult result = executeTool(ToolCall{toolName, *args}, stop);
    const bool card = result.richContent && result.richContent->is<AgentRichContent::Confirmation>();
    // True only when a new card was shown. The result is appended even without a card, so the user
    // sees why the tool could not ask again.
    const bool waits = onMain([&] {
        if (stop.stop_requested())
            return false;
        appendMessage(
            AgentMessage::create(AgentMessageRole::toolResult(toolName), result.displayMessage(), result.richContent));
        if (!card)
            return false;
        // Reopens the question: respondToConfirmation ignores an answer unless this flag is set.
        setIsPendingUserResponse(true);
        setIsProcessing(false);
        if (line)
            setLineStatus(*line, QStringLiteral("Waiting..."));
        return true;
    });
    // A tool that cannot show its card again any more reports why, and the run goes on with that.
    if (!waits && !stop.stop_requested()) {
        onMain([&] {
            if (line)
                setLineStatus(*line, QStringLiteral("Failed"));
            else
                settleWaitingLine(toolName, QStringLiteral("Failed"));
        });
        runAgentLoopWithInput(buildToolResponse(result.content, effectiveContextSize()), stop);
    }
    return true;
}

// Uses the pending fields directly, not through onMain, so it belongs on the thread onMain runs
// on. Clearing the flag first makes a second answer to the same card do nothing.
void AgentService::respondToConfirmation(bool allowed) {
    if (!m_isPendingUserResponse)
        return;
    setIsPendingUserResponse(false);
    // Taken out before clearPendingConfirmation empties the fields; the task below works on these
    // copies, so a later card can fill the fields anew.
    PendingAction action = std::move(m_pendingConfirmationAction);
    const std::optional<QString> toolName = m_pendingConfirmationToolName;
    const std::optional<ToolCallArgs> args = m_pendingConfirmationArgs;
    clearPendingConfirmation();

    if (allowed && action && toolName) {
        // Allowed, the action runs: its line shows the run from now on.
        const std::optional<QUuid> line = waitingLine(*toolName);
        if (line)
            setLineStatus(*line, QStringLiteral("Running..."));
        startTask([this, action = std::move(action), toolName = *toolName, args, line](std::stop_token stop) {
            // The order matters: processing must have begun, and the target must be checked,
            // before anything runs. Either test can end the task without running the action.
            if (!beginProcessing(stop) || askAgainIfChanged(toolName, args, stop, line))
                return;
            const QString output = runAcceptedAction(toolName, args, action, true, stop, line);
            runAgentLoopWithInput(buildToolResponse(output, effectiveContextSize()), stop);
        });
        return;
    }
    // Reached on a refusal, and also when there is no stored action or name to run.
    settleWaitingLine(toolName, QStringLiteral("Stopped"));
    // The conversation shows this short text, while the loop gets rules::rejectedInput as its
    // input.
    appendMessage(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("Rejected. Continue.")));
    startTask([this](std::stop_token stop) { runAgentLoopWithInput(rules::rejectedInput, stop); });
}

} // namespace orvanta::agent
