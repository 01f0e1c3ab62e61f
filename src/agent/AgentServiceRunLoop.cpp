// The run loop: one request answered by the model, with tool calls carried out until a final answer, the
// tool-call limit, a stop, or a pause for the user.
#include "agent/AgentLog.h"
#include "agent/AgentService.h"
#include "agent/ContextBudget.h"
#include "agent/ReplyStreamParser.h"
#include "agent/RunLoopRules.h"
#include "platform/Text.h"

namespace orvanta::agent {

AgentMessagePtr AgentService::appendFromRun(AgentMessagePtr message, std::stop_token stop) {
    onMain([&] {
        if (!stop.stop_requested())
            appendMessage(message);
    });
    return message;
}

QString AgentService::latestUserText(const QString& fallback) {
    return onMain([&] {
        for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
            if ((*it)->role().isUser())
                return (*it)->content();
        }
        return fallback;
    });
}

void AgentService::runAgentLoop(std::stop_token stop) {
    struct Last {
        bool empty = true;
        AgentMessageRole role = AgentMessageRole::user();
        QString content;
        QList<AgentAttachment> attachments;
        QString latestUser;
    };
    const Last last = onMain([&] {
        Last l;
        if (m_messages.isEmpty())
            return l;
        l.empty = false;
        l.role = m_messages.last()->role();
        l.content = m_messages.last()->content();
        l.attachments = m_messages.last()->attachments();
        for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
            if ((*it)->role().isUser()) {
                l.latestUser = (*it)->content();
                break;
            }
        }
        return l;
    });
    if (last.empty) {
        onMain([&] { setIsProcessing(false); });
        return;
    }
    QString input;
    switch (last.role.kind()) {
    case AgentMessageRole::Kind::user:
        input = userTextWithAttachments(last.content, last.attachments);
        break;
    case AgentMessageRole::Kind::assistant:
    case AgentMessageRole::Kind::system:
        input = last.latestUser;
        break;
    case AgentMessageRole::Kind::toolResult:
        input = buildToolResponse(last.content, effectiveContextSize());
        break;
    }
    runAgentLoopWithInput(input, stop);
}

bool AgentService::beginProcessing(std::stop_token stop) {
    // Checked on the main thread, where a stop or a newer request cancels the run.
    return onMain([&] {
        if (stop.stop_requested())
            return false;
        setIsProcessing(true);
        return true;
    });
}

void AgentService::runAgentLoopWithInput(const QString& input, std::stop_token stop) {
    if (!beginProcessing(stop))
        return;

    std::shared_ptr<model::ChatSession> session = getOrCreateLLM(stop);
    if (!session) {
        // Read after the attempt: the check that could not run reports why on its way.
        const QString checkError =
            onMain([&] { return m_deps.modelFiles ? m_deps.modelFiles->agentModelState().checkError : QString(); });
        const QString text =
            checkError.isEmpty() ? rules::modelNotAvailableText : rules::modelNotCheckedText(checkError);
        appendFromRun(AgentMessage::create(AgentMessageRole::assistant(), text), stop);
        onMain([&] { setIsProcessing(false); });
        return;
    }
    // A stop reaches the model's stream at once, wherever the run waits in it.
    std::stop_callback stopModel(stop, [session] { session->stop(); });

    onMain([&] { setCurrentToolCallCount(0); });
    Run run;
    run.stop = stop;
    run.session = session;
    run.contextSize = session->contextSize() > 0 ? session->contextSize() : effectiveContextSize();
    run.startInput = input;
    run.currentInput = input;

    const auto toolCallCount = [&] { return onMain([&] { return m_currentToolCallCount; }); };
    while (toolCallCount() < maxToolIterations && !stop.stop_requested()) {
        const ContextFit fit = refreshLLMContext(session, run.currentInput);
        if (!fit.inputFits) {
            // Nothing of the conversation can make room: the user is told what is too long and what to do.
            logError("The input of %ld tokens does not fit the %ld tokens left of the context",
                     {long(fit.inputTokens), long(fit.room)});
            appendFromRun(
                AgentMessage::create(AgentMessageRole::assistant(), rules::inputTooLongText(fit.inputTokens, fit.room)),
                stop);
            break;
        }
        const AgentMessagePtr streamed =
            appendFromRun(AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true), stop);

        StreamState state;
        logInfo(
            "Starting LLM response for input: %s... (total: %ld chars)",
            {secret(platform::graphemePrefix(run.currentInput, 100)), long(platform::graphemeCount(run.currentInput))});
        logDebug("Full input: %s", {run.currentInput});
        const auto publish = [&](const StreamUpdate& update) { onMain([&] { update.applyTo(*streamed); }); };
        // A stop that came before the call began would not reach it; it must not pay for the prompt either.
        if (!stop.stop_requested())
            session->respond(run.currentInput.toStdString(), model::ThinkingMode::none, [&](model::TextStream& stream) {
                return consumeReplyStream(stream, state, publish, stop).toStdString();
            });
        logInfo("LLM respond completed with response length: %ld", {long(platform::graphemeCount(state.fullResponse))});

        const QString reply = rules::cleanReply(state.fullResponse);
        state.fullResponse = reply;
        // Decided on the main thread, where a stop or a new message cancels the run.
        const bool cancelled = onMain([&] {
            const bool stopped = stop.stop_requested();
            streamed->setIsStreaming(false);
            streamed->setIsThinking(false);
            // A stop may already have marked an empty reply "(Generation stopped)"; keep that.
            if (!stopped || !reply.isEmpty())
                streamed->setContent(reply);
            return stopped;
        });
        if (cancelled)
            break;

        if (reply.isEmpty()) {
            if (!run.emptyOutputRetried) {
                logError("LLM returned empty output; retrying once with slim context.");
                run.currentInput = rules::emptyRetryInput(latestUserText(run.startInput));
                run.emptyOutputRetried = true;
                continue;
            }
            onMain([&] { streamed->setContent(rules::secondEmptyText); });
            break;
        }

        if (const std::optional<ToolCall> call = m_parser.parseToolCall(reply)) {
            if (runToolStep(*call, streamed, reply, run) == StepOutcome::end)
                return; // paused for the user: the tool step has ended processing
            continue;
        }

        if (rules::isAttemptedToolCall(reply) && m_parser.lastToolCallError()) {
            const QString correction = rules::parseErrorPrefix + *m_parser.lastToolCallError();
            logError("Model attempted tool call but parsing failed: %s", {secret(*m_parser.lastToolCallError())});
            m_parser.clearLastToolCallError();
            onMain([&] {
                streamed->setContent(QString());
                // Unreadable calls count toward the limit, so a model that keeps writing them ends the run.
                setCurrentToolCallCount(m_currentToolCallCount + 1);
            });
            appendFromRun(AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("system")), correction),
                          stop);
            run.currentInput = correction;
            continue;
        }
        m_parser.clearLastToolCallError();

        onMain([&] { setCurrentToolCallCount(0); });
        const bool toolInput = run.currentInput.startsWith(QLatin1String("<tool_response>"));
        if (!rules::isGreeting(reply) && !toolInput && rules::readsLikeInstructions(reply) && run.nudges < 2) {
            ++run.nudges;
            logInfo("Model gave text instead of tool call; nudging to use tools (attempt %ld/%ld).",
                    {long(run.nudges), 2L});
            run.currentInput = rules::nudgeInput(latestUserText(run.startInput));
            continue;
        }
        break; // the final answer
    }

    const bool cancelled = stop.stop_requested();
    // The reply just written is counted too, so the usage figure is the model's count when the run ends.
    if (!cancelled)
        countConversation(*session, false);
    onMain([&] {
        if (m_currentToolCallCount >= maxToolIterations && !cancelled)
            appendMessage(AgentMessage::create(AgentMessageRole::assistant(), rules::limitReachedText));
        setIsProcessing(false);
    });
}

AgentService::StepOutcome AgentService::runToolStep(const ToolCall& call, const AgentMessagePtr& streamed,
                                                    const QString& reply, Run& run) {
    const std::stop_token stop = run.stop;
    onMain([&] { setCurrentToolCallCount(m_currentToolCallCount + 1); });
    const QString detail = rules::toolCallDetail(call);

    QString before, after;
    const qsizetype open = reply.indexOf(QLatin1String("<tool_call>"));
    const qsizetype close = reply.indexOf(QLatin1String("</tool_call>"));
    if (open >= 0 && close >= 0) {
        before = reply.left(open).trimmed();
        after = reply.mid(close + 12).trimmed();
    }
    onMain([&] {
        streamed->setContent(before);
        streamed->setRichContent(AgentRichContent::toolCall(call.tool, detail));
        streamed->setIsStreaming(false);
    });
    if (!after.isEmpty())
        appendFromRun(AgentMessage::create(AgentMessageRole::assistant(), after), stop);

    if (const auto* unknown = call.args.get<ToolCallArgs::Unknown>()) {
        QStringList names;
        for (const auto& [name, tool] : m_tools) {
            Q_UNUSED(tool);
            names << name;
        }
        names.sort();
        logError("LLM hallucinated unknown tool: %s", {unknown->toolName});
        const QString correction = rules::unknownToolCorrection(unknown->toolName, names.join(QStringLiteral(", ")));
        appendFromRun(AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("system")), correction), stop);
        run.currentInput = correction;
        return StepOutcome::next;
    }

    const AgentMessagePtr status =
        appendFromRun(AgentMessage::create(AgentMessageRole::assistant(), QString(),
                                           AgentRichContent::toolStatus(call.tool, QStringLiteral("Running..."))),
                      stop);
    onMain([&] { setCurrentToolStatusMessageId(status->id()); });
    // A stop that came since the reply was read: no tool runs.
    if (stop.stop_requested())
        return StepOutcome::next;
    const ToolResult result = executeTool(call, stop);
    onMain([&] { setCurrentToolStatusMessageId(std::nullopt); });
    if (stop.stop_requested())
        return StepOutcome::next;

    // A tool whose action waits for the user's answer (to allow it, or to a question) has done nothing yet: its line
    // says it waits (below, once it is known whether autopilot allows the action at once).
    const bool asksQuestion = result.richContent && result.richContent->is<AgentRichContent::Question>();
    const bool asksToAllow = result.richContent && result.richContent->is<AgentRichContent::Confirmation>();
    onMain([&] {
        unregisterProcess(status->id());
        if (isFailing(result.status) || !asksToAllow)
            setLineStatus(status->id(), isFailing(result.status) ? QStringLiteral("Failed")
                                        : asksQuestion           ? QStringLiteral("Waiting...")
                                                                 : QStringLiteral("Done"));
    });

    if (isFailing(result.status)) {
        const QString error = result.errorMessage.value_or(result.content);
        if (result.isRetryable) {
            // The same call (tool and arguments) written again counts as the retry of the failed one.
            const QString key = call.tool + QLatin1Char('_') + QString::fromStdString(call.args.toJson().dump());
            const int made = run.retries.count(key) ? run.retries[key] : 0;
            if (made >= 3) {
                logError("Tool '%s' failed after 3 retries: %s", {call.tool, secret(error)});
            } else {
                logError("Tool '%s' failed: %s. Retrying... (attempt %ld/3)",
                         {call.tool, secret(error), long(made + 1)});
                m_deps.sleep(std::chrono::milliseconds(1000L << made), stop);
                run.retries[key] = made + 1;
                run.currentInput = rules::toolRetryPrefix + call.tool + QStringLiteral(": ") + result.content;
                return StepOutcome::next;
            }
        } else {
            logError("Tool '%s' failed (non-retryable): %s", {call.tool, secret(error)});
        }
    }

    const bool asksUser = result.richContent && (result.richContent->is<AgentRichContent::Confirmation>() ||
                                                 result.richContent->is<AgentRichContent::Question>());
    const auto* card = result.richContent ? result.richContent->get<AgentRichContent::Confirmation>() : nullptr;
    struct Accepted {
        bool stopped = false;
        bool autopilot = false;
        std::optional<QString> toolName;
        std::optional<ToolCallArgs> args;
        PendingAction action;
    };
    // The card and the wait for its answer (or autopilot's acceptance) come in one main-thread step, so a
    // card on screen is never pressable before the run waits for it.
    Accepted accepted = onMain([&] {
        Accepted a;
        if ((a.stopped = stop.stop_requested()))
            return a;
        if (asksUser)
            autoDismissPendingPrompts();
        appendMessage(
            AgentMessage::create(AgentMessageRole::toolResult(call.tool), result.displayMessage(), result.richContent));
        // Whoever saw the card arrive may have stopped the run; a stopped run never waits for the user.
        if ((a.stopped = stop.stop_requested()))
            return a;
        if (call.args.is<ToolCallArgs::AskUser>()) {
            setIsPendingUserResponse(true);
            return a;
        }
        if (!card)
            return a;
        a.autopilot = m_isAutopilotMode;
        if (!a.autopilot) {
            setIsPendingUserResponse(true);
            setLineStatus(status->id(), QStringLiteral("Waiting..."));
            return a;
        }
        if (card->confirmation) {
            card->confirmation->setIsResponded(true);
            card->confirmation->setWasAccepted(true);
        }
        a.action = std::move(m_pendingConfirmationAction);
        a.toolName = m_pendingConfirmationToolName;
        a.args = m_pendingConfirmationArgs;
        clearPendingConfirmation();
        return a;
    });

    const auto pause = [&] {
        // The wait itself was raised with the card; a stopped run only ends.
        onMain([&] { setIsProcessing(false); });
        return StepOutcome::end;
    };
    if (call.args.is<ToolCallArgs::AskUser>())
        return pause();

    if (card) {
        if (accepted.stopped)
            return StepOutcome::next;
        if (!accepted.autopilot)
            return pause();
        if (!accepted.action || !accepted.toolName) {
            onMain([&] { setLineStatus(status->id(), QStringLiteral("Waiting...")); });
            return pause();
        }
        // Accepted at once, the action runs: its line goes on showing the run.
        const QString output =
            runAcceptedAction(*accepted.toolName, accepted.args, accepted.action, false, stop, status->id());
        run.currentInput = buildToolResponse(output, run.contextSize);
        return StepOutcome::next;
    }

    run.currentInput = buildToolResponse(result.content, run.contextSize);
    return StepOutcome::next;
}

} // namespace orvanta::agent
