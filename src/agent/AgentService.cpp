/*
 * Keeps the conversation and the state of the current request, and turns user actions such as
 * send, stop, clear, attach and detach into changes of that state. sendMessage() closes whatever
 * the previous request left open, then startTask() creates a task that updates topic memory and
 * runs the agent loop on a worker. m_liveTasks holds each task until its completion callback
 * removes it on this object's thread, while m_agentTask names just the latest one and may be
 * dropped sooner. Property setters emit only on a real change, and ending the processing state
 * also releases the model session.
 */
#include "agent/AgentService.h"
#include "agent/NotchTerminalDirectory.h"
#include "agent/tools/AgentTools.h"

#include "agent/AgentLog.h"
#include "agent/ContextBudget.h"
#include "agent/LLMServiceModelFiles.h"
#include "agent/TopicMemory.h"
#include "model/LlamaChatSession.h"
#include "platform/Text.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <thread>

namespace orvanta::agent {
namespace {

// Empty until setSharedDependencies() is called, which shared() takes as a request for the
// defaults. The function-local static is built on first use, so callers do not depend on static
// initialisation order.
std::optional<AgentService::Dependencies>& sharedDependencies() {
    static std::optional<AgentService::Dependencies> deps;
    return deps;
}

AgentService* sharedInstance = nullptr;

} // namespace

// The tool factory receives this object while its constructor is still running. m_deps and the
// in-class defaults are set by then, so tools may keep the reference.
AgentService::AgentService(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {
    registerTools();
}

AgentService::~AgentService() {
    // Runs hand their changes to this thread, so keep delivering them until every request has ended.
    for (const auto& task : m_liveTasks)
        task->cancel();
    if (m_activeLLM)
        m_activeLLM->stop();
    const auto allDone = [this] {
        for (const auto& task : m_liveTasks) {
            if (!task->isFinished())
                return false;
        }
        // A zero wait only polls the future, so this thread stays free to run the loop below.
        for (const auto& kill : m_pendingKills) {
            if (kill.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
        }
        return true;
    };
    // A plain blocking wait would deadlock: a worker inside onMain() waits for this thread to run
    // its queued call. processEvents() runs such calls, and also the callbacks that erase from
    // m_liveTasks, so allDone() scans the list afresh on each pass.
    while (!allDone()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_liveTasks.clear();
    m_agentTask.reset();
}

// Read only when shared() creates the instance, so a call after that does not change the existing
// assistant.
void AgentService::setSharedDependencies(Dependencies dependencies) {
    sharedDependencies() = std::move(dependencies);
}

// machineInfo and sleep are not set here and keep the defaults declared in Dependencies.
AgentService::Dependencies AgentService::defaultDependencies() {
    Dependencies deps;
    deps.sessionFactory = model::makeLlamaChatSessionFactory();
    deps.modelFiles = std::make_shared<LLMServiceModelFiles>();
    deps.terminals = std::make_shared<NotchTerminalDirectory>();
    deps.toolFactory = tools::agentToolFactory();
    return deps;
}

AgentService& AgentService::shared() {
    if (!sharedInstance) {
        sharedInstance = new AgentService(sharedDependencies().value_or(defaultDependencies()));
        // Requests end before the application object goes away.
        if (auto* app = QCoreApplication::instance()) {
            // The pointer is cleared before the destructor runs. That destructor pumps events, and
            // shared() must not hand out the object being destroyed to code run from there.
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [] { delete std::exchange(sharedInstance, nullptr); });
        }
    }
    return *sharedInstance;
}

void AgentService::registerTools() {
    if (!m_deps.toolFactory)
        return;
    for (std::shared_ptr<AgentTool>& tool : m_deps.toolFactory(*this)) {
        if (!tool)
            continue;
        const QString name = tool->name();
        // The last tool of a name wins in both containers, and it takes the later place in the
        // list. A factory returning A, B and a second A leaves the list as B, second A.
        m_toolList.erase(
            std::remove_if(m_toolList.begin(), m_toolList.end(), [&](const auto& t) { return t->name() == name; }),
            m_toolList.end());
        m_toolList.push_back(tool);
        m_tools[name] = tool;
    }
    QStringList names;
    for (const auto& [name, tool] : m_tools) {
        Q_UNUSED(tool);
        names << name;
    }
    names.sort();
    logInfo("Registered %ld agent tools: %s", {long(m_tools.size()), names.join(QStringLiteral(", "))});
}

std::shared_ptr<AgentTool> AgentService::tool(const QString& name) const {
    const auto it = m_tools.find(name);
    return it == m_tools.end() ? nullptr : it->second;
}

// MARK: State

void AgentService::setIsAutopilotMode(bool value) {
    if (assignIfChanged(m_isAutopilotMode, value))
        emit isAutopilotModeChanged();
}

void AgentService::pickPhrase() {
    // bounded(13) yields 0 to 12, a valid phrase row. Drawing the current row again emits no
    // signal.
    setProcessingPhraseIndex(int(QRandomGenerator::global()->bounded(thinkingPhraseCount)));
}

void AgentService::setIsProcessing(bool value) {
    // With no change nothing below runs, so setIsProcessing(false) on an idle service does not
    // release a session. stopGeneration() and clearConversation() therefore call
    // setActiveLLM(nullptr) themselves.
    if (!assignIfChanged(m_isProcessing, value))
        return;
    if (value) {
        // Picked before isProcessingChanged goes out, so its listeners already see the new phrase.
        pickPhrase();
    } else {
        // The model is never kept while the assistant is idle or waiting for the user.
        setPendingModelUnload(false);
        setActiveLLM(nullptr);
    }
    emit isProcessingChanged();
}

void AgentService::setIsPendingUserResponse(bool value) {
    if (assignIfChanged(m_isPendingUserResponse, value))
        emit isPendingUserResponseChanged();
}

void AgentService::setCurrentToolCallCount(int value) {
    if (assignIfChanged(m_currentToolCallCount, value))
        emit currentToolCallCountChanged();
}

void AgentService::setIsUpdatingTopics(bool value) {
    if (!assignIfChanged(m_isUpdatingTopics, value))
        return;
    if (value)
        pickPhrase();
    emit isUpdatingTopicsChanged();
}

void AgentService::setProcessingPhraseIndex(int value) {
    if (assignIfChanged(m_processingPhraseIndex, value))
        emit processingPhraseIndexChanged();
}

void AgentService::setChatTopics(const QStringList& topics) {
    if (assignIfChanged(m_chatTopics, topics))
        emit chatTopicsChanged();
}

void AgentService::setChatMemory(const QString& text) {
    setChatTopics(topics::withTopicInFront(m_chatTopics, text));
}

void AgentService::setCurrentToolStatusMessageId(std::optional<QUuid> id) {
    if (assignIfChanged(m_currentToolStatusMessageId, id))
        emit currentToolStatusMessageIdChanged();
}

// Compares pointers, not contents. Passing null gives up only this object's reference; a Run holds
// its own, so the session can outlive this call until the worker lets go.
void AgentService::setActiveLLM(std::shared_ptr<model::ChatSession> session) {
    if (m_activeLLM == session)
        return;
    m_activeLLM = std::move(session);
    emit activeLLMChanged();
}

void AgentService::setPendingModelUnload(bool value) {
    if (assignIfChanged(m_pendingModelUnload, value))
        emit pendingModelUnloadChanged();
}

void AgentService::appendMessage(AgentMessagePtr message) {
    m_messages.append(std::move(message));
    emit messagesChanged();
}

// Returns null for an unknown id, which also happens when the conversation was cleared while work
// on a message was still under way.
AgentMessagePtr AgentService::messageWithId(const QUuid& id) const {
    for (const AgentMessagePtr& m : m_messages) {
        if (m->id() == id)
            return m;
    }
    return nullptr;
}

QList<QUuid> AgentService::runningProcessIds() const {
    QList<QUuid> ids;
    for (const auto& [id, process] : m_runningProcesses) {
        Q_UNUSED(process);
        ids << id;
    }
    return ids;
}

int AgentService::maxContextTokenCount() const {
    return MemoryTier::current().maxContextTokenCount();
}

int AgentService::effectiveContextSize() const {
    // Stays 0 until a created size is recorded; until then the memory tier's size stands in.
    const int created = m_createdContextSize.load();
    return created > 0 ? created : maxContextTokenCount();
}

int AgentService::historyTokenBudget() const {
    // A room of 0 or less falls back to the tier's budget, worked out for the effective context
    // size.
    const int room = m_historyRoom.load();
    return room > 0 ? room : MemoryTier::current().historyTokenBudget(effectiveContextSize());
}

std::pair<int, int> AgentService::contextTokenUsage() const {
    // Counted tokens come first and the estimate fills gaps: a message counted at 120, a streaming
    // one estimated at 30 and an archived one of 500 give 150. The sum is not capped at the
    // budget.
    int used = 0;
    for (const AgentMessagePtr& m : m_messages) {
        if (!m->isArchived())
            used += m->tokenCount().value_or(m->estimatedTokens());
    }
    return {used, historyTokenBudget()};
}

// MARK: Requests

TemperatureStrategy AgentService::detectTemperatureStrategy(const QString& text) {
    // Matches substrings regardless of case, so "Planning a trip" matches "plan" and gets
    // highCreativity. Text with none of the three words gets lowReliability.
    const QString lower = text.toLower();
    for (const char* word : {"plan", "organize", "strategy"}) {
        if (lower.contains(QLatin1String(word)))
            return TemperatureStrategy::highCreativity;
    }
    return TemperatureStrategy::lowReliability;
}

// These three fields describe one waiting action and are reset together. sendMessage() reads the
// tool name to tell a waiting confirmation from a waiting question.
void AgentService::clearPendingConfirmation() {
    m_pendingConfirmationAction = nullptr;
    m_pendingConfirmationToolName.reset();
    m_pendingConfirmationArgs.reset();
}

// Closes every open card in the conversation, not just the latest. A question becomes responded
// without an answer, and a confirmation counts as declined.
void AgentService::autoDismissPendingPrompts() {
    for (const AgentMessagePtr& m : m_messages) {
        const auto& rich = m->richContent();
        if (!rich)
            continue;
        if (const auto* q = rich->get<AgentRichContent::Question>(); q && q->question && !q->question->isResponded()) {
            q->question->setIsResponded(true);
            logInfo("Auto-dismissed pending question: %s",
                    {secret(platform::graphemePrefix(q->question->question(), 60))});
        } else if (const auto* c = rich->get<AgentRichContent::Confirmation>();
                   c && c->confirmation && !c->confirmation->isResponded()) {
            c->confirmation->setIsResponded(true);
            c->confirmation->setWasAccepted(false);
            logInfo("Auto-declined pending confirmation: %s",
                    {secret(platform::graphemePrefix(c->confirmation->message(), 60))});
        }
    }
    // Drops the stored action without running it, in keeping with the card now being shown as
    // declined.
    if (m_isPendingUserResponse) {
        clearPendingConfirmation();
        setIsPendingUserResponse(false);
    }
}

void AgentService::finalizeStreamingMessages() {
    for (const AgentMessagePtr& m : m_messages) {
        if (!m->isStreaming())
            continue;
        m->setIsStreaming(false);
        if (m->isThinking())
            m->setIsThinking(false);
        // Whitespace counts as empty here. A reply that had already produced text keeps that text
        // unchanged.
        if (m->content().trimmed().isEmpty())
            m->setContent(QStringLiteral("(Generation stopped)"));
    }
}

void AgentService::markRunningToolStatusesStopped() {
    for (const AgentMessagePtr& m : m_messages) {
        const auto& rich = m->richContent();
        if (!rich)
            continue;
        // Statuses are compared as exact text, so a change of wording must be made wherever these
        // lines are written or searched, waitingLine() included.
        if (const auto* s = rich->get<AgentRichContent::ToolStatus>();
            s && (s->status == QLatin1String("Running...") || s->status == QLatin1String("Waiting...")))
            m->setRichContent(AgentRichContent::toolStatus(s->tool, QStringLiteral("Stopped")));
    }
}

// Searches from the newest message back, so an older line still waiting is passed over in favour
// of the latest. Without a tool name, a line of any tool matches.
std::optional<QUuid> AgentService::waitingLine(const std::optional<QString>& tool) const {
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        const auto* line = (*it)->richContent() ? (*it)->richContent()->get<AgentRichContent::ToolStatus>() : nullptr;
        if (line && line->status == QLatin1String("Waiting...") && (!tool || line->tool == *tool))
            return (*it)->id();
    }
    return std::nullopt;
}

void AgentService::settleWaitingLine(const std::optional<QString>& tool, const QString& status) {
    if (const std::optional<QUuid> line = waitingLine(tool))
        setLineStatus(*line, status);
}

// Does nothing when the message is gone, is not a tool line or already has this status. The tool
// name is carried over from the old content.
void AgentService::setLineStatus(const QUuid& line, const QString& status) {
    const AgentMessagePtr message = messageWithId(line);
    const auto* current =
        message && message->richContent() ? message->richContent()->get<AgentRichContent::ToolStatus>() : nullptr;
    if (current && current->status != status)
        message->setRichContent(AgentRichContent::toolStatus(current->tool, status));
}

void AgentService::startTask(RequestTask::Body body) {
    // Every task still alive is replaced: it is cancelled and awaited before the new one begins, so runs never
    // overlap, even after a stop that did not wait.
    std::vector<std::shared_ptr<RequestTask>> predecessors = m_liveTasks;
    // Cancel at once, so the replaced run cannot act on a reply the stop cut short.
    for (const auto& task : predecessors)
        task->cancel();
    // Keeps only kills still in progress, so finished ones do not pile up from request to request.
    std::vector<std::shared_future<void>> kills;
    for (const auto& kill : m_pendingKills) {
        if (kill.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            kills.push_back(kill);
    }
    // Copied before the list is moved into the task: the task waits for these kills, and so does
    // the destructor.
    m_pendingKills = kills;
    // The callback needs the task that is only now being constructed, so it reads it through this
    // holder, filled in afterwards. A weak pointer avoids a cycle in which the task would own
    // itself through its callback. The holder is read only in the queued call, which runs after
    // startTask() has returned, so even a task that ends at once finds it filled.
    auto holder = std::make_shared<std::weak_ptr<RequestTask>>();
    auto task =
        std::make_shared<RequestTask>(std::move(body), std::move(predecessors), std::move(kills), [this, holder] {
            // Reap the finished task on the main thread.
            QMetaObject::invokeMethod(
                this,
                [this, holder] {
                    const std::shared_ptr<RequestTask> done = holder->lock();
                    if (!done)
                        return;
                    m_liveTasks.erase(std::remove(m_liveTasks.begin(), m_liveTasks.end(), done), m_liveTasks.end());
                    // A newer request may have taken this place already; then it must stay.
                    if (m_agentTask == done)
                        m_agentTask.reset();
                },
                Qt::QueuedConnection);
        });
    *holder = task;
    // Added after predecessors was copied, so the task does not wait for itself.
    m_liveTasks.push_back(task);
    m_agentTask = task;
}

void AgentService::sendMessage(const QString& text, const QList<AgentAttachment>& attachments) {
    appendMessage(AgentMessage::create(AgentMessageRole::user(), text, std::nullopt, attachments, false));
    m_currentTemperatureStrategy = detectTemperatureStrategy(text);
    // A message sent while a question waits (a choice, or typed) is its answer: the question's line is done.
    if (m_isPendingUserResponse && !m_pendingConfirmationToolName)
        settleWaitingLine(QStringLiteral("ask_user"), QStringLiteral("Done"));
    // Must follow the settling of the question's line: this resets m_isPendingUserResponse, which
    // that test reads. Likewise markRunningToolStatusesStopped() below would turn a line still at
    // "Waiting..." into "Stopped" before it could become "Done".
    autoDismissPendingPrompts();
    finalizeStreamingMessages();
    if (m_activeLLM)
        m_activeLLM->stop();
    terminateAllRunningProcesses();
    markRunningToolStatusesStopped();
    // Repeated without a condition, because autoDismissPendingPrompts() clears the pending action
    // only when the waiting flag was set.
    setIsPendingUserResponse(false);
    clearPendingConfirmation();

    // The text is captured by value, since the body runs on a worker after this call has returned.
    // The stop token is checked before each stage because a newer message can replace this request
    // while it waits for its predecessors or updates the topics.
    startTask([this, text](std::stop_token stop) {
        if (stop.stop_requested())
            return;
        updateChatMemoryIfNeeded(text, stop);
        if (stop.stop_requested())
            return;
        runAgentLoop(stop);
    });
}

// Cancels without waiting. The task stays in m_liveTasks until it ends, so isRequestRunning() can
// still be true when isProcessing() is already false, and the next startTask() waits for it.
void AgentService::stopGeneration() {
    if (m_activeLLM)
        m_activeLLM->stop();
    // Comes after stop(), because the pointer needed to reach the session is gone from here on.
    setActiveLLM(nullptr);
    if (m_agentTask)
        m_agentTask->cancel();
    m_agentTask.reset();
    setIsProcessing(false);
    terminateAllRunningProcesses();
    finalizeStreamingMessages();
    markRunningToolStatusesStopped();
}

void AgentService::clearConversation() {
    if (m_activeLLM)
        m_activeLLM->stop();
    if (m_agentTask)
        m_agentTask->cancel();
    m_agentTask.reset();
    terminateAllRunningProcesses();
    m_messages.clear();
    emit messagesChanged();
    m_conversationSummary.clear();
    setChatTopics({});
    setIsProcessing(false);
    setIsPendingUserResponse(false);
    setActiveLLM(nullptr);
}

void AgentService::unloadModel() {
    // While a request runs, the unload is only noted; setIsProcessing(false) later clears the note
    // and releases the session. When idle, the session is released at once.
    if (m_isProcessing)
        setPendingModelUnload(true);
    else
        setActiveLLM(nullptr);
}

// MARK: Terminal attachment

std::optional<QUuid> AgentService::attachedTerminalSessionId() const {
    if (!m_attachedTerminalPaneId || !m_deps.terminals)
        return std::nullopt;
    return m_deps.terminals->tabContainingPane(*m_attachedTerminalPaneId);
}

terminal::NotchTerminal* AgentService::attachedTerminal() const {
    return m_attachedTerminalPaneId ? terminalOfPane(*m_attachedTerminalPaneId) : nullptr;
}

std::optional<AttachedPaneInfo> AgentService::attachedPaneInfo() const {
    if (!m_attachedTerminalPaneId || !m_deps.terminals)
        return std::nullopt;
    return m_deps.terminals->paneInfo(*m_attachedTerminalPaneId);
}

terminal::NotchTerminal* AgentService::terminalOfPane(const QUuid& paneId) const {
    // The terminal directory is an optional dependency; without one, pane lookups answer with null
    // or nothing.
    return m_deps.terminals ? m_deps.terminals->terminal(paneId) : nullptr;
}

std::optional<QString> AgentService::paneName(const QUuid& paneId) const {
    return m_deps.terminals ? m_deps.terminals->paneName(paneId) : std::nullopt;
}

void AgentService::attachTerminal(const QUuid& paneId) {
    // An empty optional equals no pane id, so a first attachment always gets past this test.
    if (m_attachedTerminalPaneId == paneId)
        return;
    m_attachedTerminalPaneId = paneId;
    emit attachedTerminalPaneIdChanged();
    // The service does not carry its session over to the new pane. Unlike detachTerminal(),
    // attaching does not cancel a running request.
    setActiveLLM(nullptr);
    logInfo("Terminal attached: pane %s", {uuidText(paneId)});
}

void AgentService::detachTerminal() {
    if (!m_attachedTerminalPaneId)
        return;
    // Remembered now, because stopGeneration() resets m_isProcessing and the log line below still
    // needs to know.
    const bool stopped = m_isProcessing;
    if (stopped)
        stopGeneration();
    m_attachedTerminalPaneId.reset();
    emit attachedTerminalPaneIdChanged();
    // stopGeneration() has already released the session if a request was running; this covers
    // detaching while idle.
    setActiveLLM(nullptr);
    logInfo("Terminal detached%s", {stopped ? " (stopped active generation)" : ""});
}

} // namespace orvanta::agent
