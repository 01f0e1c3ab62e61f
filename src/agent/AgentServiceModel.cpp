// The model session of a run, the history rebuilt for every model call, and the topic memory.
#include "agent/AgentLog.h"
#include "agent/AgentService.h"
#include "agent/ContextBudget.h"
#include "agent/RunLoopRules.h"
#include "agent/TopicMemory.h"
#include "platform/Text.h"

#include <QFileInfo>

namespace orvanta::agent {

// Builds the model session of a run, refills its history before a reply and keeps the chat's
// topics current. A built session stays in m_activeLLM and is reused until something that went
// into its system prompt changes: archiving messages and the topic pre-call both set it to null,
// so the next getOrCreateLLM builds one with the new summary or topics. The message list, topics
// and summary are read and written inside onMain, while loading, token counting and generation
// happen outside it on snapshots. Methods here that touch those members without onMain count on
// their caller being on the main thread.
QString AgentService::buildSystemPromptNow(TemperatureStrategy strategy, std::optional<QString> contextSummary) const {
    SystemPromptInputs in;
    in.strategy = strategy;
    in.contextSummary = std::move(contextSummary);
    in.topics = m_chatTopics;
    for (const auto& tool : m_toolList)
        in.tools.push_back({tool->name(), tool->description(), tool->parametersSchema()});
    in.terminalAttached = m_attachedTerminalPaneId.has_value();
    if (m_attachedTerminalPaneId && m_deps.terminals) {
        in.pane = m_deps.terminals->paneInfo(*m_attachedTerminalPaneId);
        if (m_deps.terminals->terminal(*m_attachedTerminalPaneId))
            in.terminalBuffer = m_deps.terminals->activeBufferText(*m_attachedTerminalPaneId);
    }
    in.machine = m_deps.machineInfo ? m_deps.machineInfo() : MachineInfo::current();
    return buildSystemPrompt(in);
}

// Copies what it needs in one main-thread step, loads the model outside it, then stores the
// session in a second step. Returns null when the model is not usable, its file is missing or the
// session could not be created, so callers must check.
std::shared_ptr<model::ChatSession> AgentService::getOrCreateLLM(std::stop_token stop) {
    struct Prepared {
        std::shared_ptr<model::ChatSession> existing;
        ModelFileState state;
        QString path;
        QString prompt;
        TemperatureStrategy strategy = TemperatureStrategy::balanced;
    };
    Prepared p = onMain([&] {
        Prepared r;
        r.existing = m_activeLLM;
        if (r.existing)
            return r;
        if (m_deps.modelFiles) {
            r.state = m_deps.modelFiles->agentModelState();
            r.path = m_deps.modelFiles->agentModelFilePath();
        }
        r.strategy = m_currentTemperatureStrategy;
        // Without a usable model the function returns before the prompt is needed, so none is
        // built.
        if (r.state.isUsable()) {
            const std::optional<QString> summary = m_conversationSummary.isEmpty()
                                                       ? std::nullopt
                                                       : std::optional(buildContextSummary(m_conversationSummary));
            r.prompt = buildSystemPromptNow(r.strategy, summary);
        }
        return r;
    });
    // Has to come before the state check: when a session exists, the step above returned without
    // filling in state or path.
    if (p.existing) {
        logDebug("Reusing existing LLM instance");
        return p.existing;
    }
    if (!p.state.isUsable()) {
        logError("LLM service not ready or still loading model");
        return nullptr;
    }
    if (!QFileInfo::exists(p.path)) {
        logError("Model file doesn't exist at path: %s", {p.path});
        return nullptr;
    }
    logInfo("Building LLM with systemPrompt length: %ld, temperature: %f, strategy: %s",
            {long(platform::graphemeCount(p.prompt)), temperature(p.strategy), logLabel(p.strategy)});
    logDebug("System prompt preview: %s...", {platform::graphemePrefix(p.prompt, 200)});

    const std::shared_ptr<model::ChatSession> session = createSessionWithRetries(
        m_deps.sessionFactory, SessionRequest{p.path, p.prompt, p.strategy, MemoryTier::current(), stop});
    if (!session)
        return nullptr;
    m_createdContextSize.store(session->contextSize());
    // Counts of another model's vocabulary are of no use.
    const bool otherVocabulary = m_tokenCounts.useVocabulary(p.path);
    onMain([&] {
        if (otherVocabulary) {
            for (const AgentMessagePtr& m : m_messages)
                m->clearTokenCount();
        }
        // A request stopped while the model loaded must not leave the model in memory.
        if (!stop.stop_requested())
            setActiveLLM(session);
    });
    // After a stop the session is still returned but not kept in m_activeLLM, so it goes away once
    // its last holder lets go.
    return session;
}

// Must run on the main thread, since it walks m_messages directly. Archived messages stay in the
// list; they are just left out of what the model is given, and the summary stands in for them.
void AgentService::archiveOldMessages() {
    QList<AgentMessagePtr> active;
    for (const AgentMessagePtr& m : m_messages) {
        if (!m->isArchived())
            active << m;
    }
    // The gap between the two limits spaces the archiving out, as each round costs a new session.
    // With 21 active messages the oldest 7 are archived and 14 stay, so 7 more must arrive before
    // the next round.
    if (active.size() <= 20)
        return;
    QStringList lines;
    for (qsizetype i = 0; i < active.size() - 14; ++i) {
        active[i]->setIsArchived(true);
        if (const std::optional<QString> line = archiveLine(MessageSnapshot::of(*active[i])))
            lines << *line;
    }
    m_conversationSummary = appendToSummary(m_conversationSummary, lines);
    // The next session's prompt carries the new summary.
    setActiveLLM(nullptr);
}

// Snapshots the active messages on the main thread, counts them outside it, then writes the counts
// back by id. With archiveFirst false it only updates the figures, as at the end of a run.
AgentService::CountedConversation AgentService::countConversation(const model::ChatSession& session,
                                                                  bool archiveFirst) {
    CountedConversation c;
    c.active = onMain([&] {
        if (archiveFirst)
            archiveOldMessages();
        std::vector<MessageSnapshot> list;
        list.reserve(size_t(m_messages.size()));
        for (const AgentMessagePtr& m : m_messages) {
            if (!m->isArchived())
                list.push_back(MessageSnapshot::of(*m));
        }
        return list;
    });
    c.limits = BudgetLimits::forTier(MemoryTier::current());
    // Counted as the model counts: its tokenizer on the texts, the template's markers as they tokenise.
    c.markers = session.templateTokens(model::ThinkingMode::none);
    // The lambda holds a reference to the session, so the returned costs must not be used after
    // the session is gone.
    c.costs = TokenCosts{[this, &session](const QString& text) { return m_tokenCounts.count(text, session); },
                         c.markers.userTurn, c.markers.assistantTurn};
    c.own.reserve(c.active.size());
    for (MessageSnapshot& m : c.active) {
        // An empty entry is kept for a message that yields no turn, so own and active share the
        // same indexes; refreshLLMContext relies on this when it looks up own[i].
        c.own.push_back(messageTurn(m, c.limits));
        m.tokens = c.own.back() ? c.costs.turn(*c.own.back()) : 0;
    }
    // The chat panel shows these counts.
    onMain([&] {
        QHash<QUuid, const MessageSnapshot*> counted;
        for (const MessageSnapshot& m : c.active)
            counted.insert(m.id, &m);
        for (const AgentMessagePtr& m : m_messages) {
            // The list may have changed while the counting ran. A message added since then has no
            // entry here and is left alone, and one removed is simply not met.
            if (const MessageSnapshot* s = counted.value(m->id()))
                m->setTokenCount(s->tokens, s->tokenRevision);
        }
        emit contextTokenUsageChanged();
    });
    return c;
}

// Prepares the session for one reply to input, which may be shortened in place. When inputFits
// comes back false the history is empty and the input must not be sent.
AgentService::ContextFit AgentService::refreshLLMContext(const std::shared_ptr<model::ChatSession>& session,
                                                         QString& input) {
    session->reset(); // returns once the history and the cached context are cleared
    CountedConversation c = countConversation(*session, true);
    const std::vector<MessageSnapshot>& active = c.active;
    const std::vector<std::optional<HistoryTurn>>& own = c.own;
    const BudgetLimits& limits = c.limits;
    const TokenCosts& costs = c.costs;
    const int contextSize = session->contextSize() > 0 ? session->contextSize() : effectiveContextSize();
    ContextFit fit;
    // What is left for history and input together, never below zero. If the context holds 8000
    // tokens, the base markers take 100 and the reply reserve is 1900, the room is 6000.
    fit.room = std::max(0, contextSize - c.markers.base - replyTokenReserve(contextSize));
    m_historyRoom.store(fit.room);

    // A tool's output leaves half the room to the conversation it answers.
    if (rules::isToolOutputInput(input))
        input = capToolOutput(input, fit.room / 2, costs.text);
    // Counted after the cap above, which may have shortened the input.
    fit.inputTokens = costs.text(input);
    if (fit.inputTokens > fit.room) {
        fit.inputFits = false;
        session->replaceHistory({});
        // The early return ends the rebuild of the count cache as well, matching the normal path
        // below.
        m_tokenCounts.endRebuild();
        return fit;
    }

    // The budget of the turns: the room, less the input unless the input is the last message's own turn (which
    // the history then drops, see finishHistory).
    const bool inputIsLastTurn = !own.empty() && own.back() && own.back()->isUser && own.back()->text == input;
    // With a room of 6000 and an input of 500, the turns may take 6000 if the input is among them,
    // since its 500 are then counted there, and 5500 otherwise.
    const int budget = inputIsLastTurn ? fit.room : fit.room - fit.inputTokens;
    std::vector<std::optional<HistoryTurn>> selected;
    for (size_t i : selectMessages(active, budget))
        selected.push_back(own[i]);
    std::vector<HistoryTurn> turns = mergeTurns(selected);
    compactContextForBudget(turns, budget, limits, costs);
    finishHistory(turns, input);
    // By now the input is no longer among the turns, so both cases share one bound: the room less
    // the input, 5500 in the example above.
    fitHistory(turns, fit.room - fit.inputTokens, costs);
    m_tokenCounts.endRebuild();
    logDebug("LLM history rebuilt: %ld entries, roles: %s", {long(turns.size()), rolesText(turns)});

    std::vector<model::ChatTurn> history;
    history.reserve(turns.size());
    for (const HistoryTurn& t : turns)
        history.push_back(
            {t.isUser ? model::ChatTurn::Role::user : model::ChatTurn::Role::assistant, t.text.toStdString()});
    session->replaceHistory(std::move(history));
    return fit;
}

// Decides from the message whether the topics need work. A first topic is taken straight from the
// text, and only askModel costs a model call, which runs on the shared session and ends by
// dropping it.
void AgentService::updateChatMemoryIfNeeded(const QString& message, std::stop_token stop) {
    const bool topicsEmpty = onMain([&] { return m_chatTopics.isEmpty(); });
    const QString trimmed = message.trimmed();
    switch (topics::classify(message, topicsEmpty)) {
    case topics::Decision::skipContinuation:
    case topics::Decision::skipTooShort:
        return;
    case topics::Decision::initialize: {
        const QString first = onMain([&] {
            setChatMemory(platform::graphemePrefix(trimmed, 300));
            return m_chatTopics.value(0);
        });
        logInfo("Chat memory initialized: %s", {secret(platform::graphemePrefix(first, 80))});
        return;
    }
    case topics::Decision::askModel:
        break;
    }

    const std::shared_ptr<model::ChatSession> session = getOrCreateLLM(stop);
    // Leaves before the updating flag is raised, so there is nothing to undo and the topics stay
    // as they are.
    if (!session) {
        logError("Chat memory: LLM not available, skipping pre-call");
        return;
    }
    struct Inputs {
        QStringList topics;
        QString history;
    };
    const Inputs in = onMain([&] {
        setIsUpdatingTopics(true);
        std::vector<MessageSnapshot> active;
        for (const AgentMessagePtr& m : m_messages) {
            if (!m->isArchived())
                active.push_back(MessageSnapshot::of(*m));
        }
        return Inputs{m_chatTopics, topics::buildRecentHistorySummary(active)};
    });

    const std::vector<model::PromptSegment> prompt = topics::buildMemoryPreCallPrompt(in.topics, in.history, trimmed);
    logInfo("Chat memory pre-call starting (prompt: %ld chars, topics: %ld)",
            {long(platform::graphemeCount(topics::promptText(prompt))), long(in.topics.size())});
    QString reply;
    {
        // Scoped to the call: once the block ends, a late stop can no longer reach the session. If
        // the stop has already come, the callback runs right here, before complete.
        std::stop_callback stopModel(stop, [session] { session->stop(); });
        reply = QString::fromStdString(session->complete(prompt));
    }
    logDebug("Chat memory pre-call response: %s", {platform::graphemePrefix(reply, 300)});

    // A stopped reply may be cut off midway, so it is not parsed and the topics stay unchanged.
    const std::optional<QStringList> updated =
        stop.stop_requested() ? std::nullopt : topics::parseMemoryToolCall(reply);
    // Tests whether there was an update, not whether it holds topics: an empty list would be
    // stored too and clear them.
    if (updated) {
        QStringList list;
        for (const QString& topic : *updated) {
            if (list.size() == maxTopics)
                break;
            list << platform::graphemePrefix(topic, 300);
        }
        const QString oldFirst = onMain([&] {
            const QString old = m_chatTopics.value(0);
            setChatTopics(list);
            return old;
        });
        logInfo("Chat topics updated by LLM: %s → %s (%ld topics)",
                {secret(oldFirst.isEmpty() ? QStringLiteral("(none)") : platform::graphemePrefix(oldFirst, 40)),
                 secret(list.isEmpty() ? QStringLiteral("?") : platform::graphemePrefix(list.first(), 40)),
                 long(list.size())});
    } else if (!stop.stop_requested()) {
        logInfo("Chat memory: LLM decided to keep current topics");
    }
    // The pre-call must not leak into the conversation, and the session's prompt still carries the
    // old topics. It is dropped even when the topics were kept, and the flag is cleared on the
    // stopped path too.
    session->reset();
    onMain([&] {
        setActiveLLM(nullptr);
        setIsUpdatingTopics(false);
    });
}

} // namespace orvanta::agent
