#pragma once
// The assistant as one object: the conversation, the state of the request being worked on, and the entry
// point for everything the chat panel asks of it. Public operations are called on the main thread and change
// observed state there. Each request runs on a worker thread (see RequestTask) and hands every change of a
// message or of the service's state to the main thread.
#include "agent/AgentMessage.h"
#include "agent/ContextBudget.h"
#include "agent/ModelSession.h"
#include "agent/ProcessTree.h"
#include "agent/PromptHistory.h"
#include "agent/RequestTask.h"
#include "agent/SystemPrompt.h"
#include "agent/TerminalDirectory.h"
#include "agent/TokenCounts.h"
#include "agent/ToolCallParser.h"
#include "agent/ToolProtocol.h"
#include "model/ChatSession.h"

#include <QObject>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace orvanta::agent {

struct AgentServiceProbe; // tests' view of private state

class AgentService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool isPendingUserResponse READ isPendingUserResponse NOTIFY isPendingUserResponseChanged)
    Q_PROPERTY(bool isAutopilotMode READ isAutopilotMode WRITE setIsAutopilotMode NOTIFY isAutopilotModeChanged)
    Q_PROPERTY(int currentToolCallCount READ currentToolCallCount NOTIFY currentToolCallCountChanged)
    Q_PROPERTY(bool isUpdatingTopics READ isUpdatingTopics NOTIFY isUpdatingTopicsChanged)
    Q_PROPERTY(int processingPhraseIndex READ processingPhraseIndex NOTIFY processingPhraseIndexChanged)
    Q_PROPERTY(QStringList chatTopics READ chatTopics NOTIFY chatTopicsChanged)

  public:
    // Makes the tool objects; tools that need the service hold it weakly (a plain pointer or QPointer).
    // It returns only the tools that can work on this machine (no AppleScript tool without a runner).
    using ToolFactory = std::function<std::vector<std::shared_ptr<AgentTool>>(AgentService&)>;

    struct Dependencies {
        model::ChatSessionFactory sessionFactory;
        std::shared_ptr<ModelFileSource> modelFiles;
        std::shared_ptr<TerminalDirectory> terminals;
        ToolFactory toolFactory;
        std::function<MachineInfo()> machineInfo = &MachineInfo::current;
        // The run loop's waits (the back-off before a retry): true when the whole time passed.
        std::function<bool(std::chrono::milliseconds, std::stop_token)> sleep = &sleepFor;
    };

    static constexpr int minTopics = 5;
    static constexpr int maxTopics = 10;
    static constexpr int maxToolIterations = 10;
    // Rows of the chat panel's thinking phrases.
    static constexpr int thinkingPhraseCount = 13;

    explicit AgentService(Dependencies dependencies, QObject* parent = nullptr);
    ~AgentService() override;

    // The one assistant of the application, made with the dependencies given to setSharedDependencies(), or with
    // defaultDependencies() when none were given.
    static AgentService& shared();
    static void setSharedDependencies(Dependencies dependencies);
    // llama.cpp sessions over the model file of the shared model file service, the notch model's terminals and
    // this machine's tools.
    static Dependencies defaultDependencies();

    // MARK: Observed state (main thread)
    const QList<AgentMessagePtr>& messages() const { return m_messages; }
    PromptHistory& promptHistory() { return m_promptHistory; }
    bool isProcessing() const { return m_isProcessing; }
    bool isPendingUserResponse() const { return m_isPendingUserResponse; }
    bool isAutopilotMode() const { return m_isAutopilotMode; }
    void setIsAutopilotMode(bool value);
    int currentToolCallCount() const { return m_currentToolCallCount; }
    bool isUpdatingTopics() const { return m_isUpdatingTopics; }
    int processingPhraseIndex() const { return m_processingPhraseIndex; }
    QStringList chatTopics() const { return m_chatTopics; }
    // Moves or inserts a topic at the front of chatTopics (at most maxTopics).
    void setChatMemory(const QString& text);
    std::optional<QUuid> currentToolStatusMessageId() const { return m_currentToolStatusMessageId; }
    bool hasActiveLLM() const { return m_activeLLM != nullptr; }
    // A request task is alive (running, or finishing after a cancel).
    bool isRequestRunning() const { return !m_liveTasks.empty(); }
    QList<QUuid> runningProcessIds() const;

    // The tools in registration order, and one by name.
    const std::vector<std::shared_ptr<AgentTool>>& tools() const { return m_toolList; }
    std::shared_ptr<AgentTool> tool(const QString& name) const;

    // Context size for this machine's memory, and the one the last session was really created with.
    int maxContextTokenCount() const;
    int effectiveContextSize() const;
    // The tokens the history and the next input may take: the context less the system prompt's tokens and the room
    // kept for the reply, as the last rebuild counted them; before any rebuild, the memory tier's budget.
    int historyTokenBudget() const;
    // (used, budget): the tokens of the non-archived messages, as the model's tokenizer counted them (a message
    // not counted yet, such as a reply still arriving, by its estimate), and historyTokenBudget().
    std::pair<int, int> contextTokenUsage() const;

    // MARK: Terminal attachment
    std::optional<QUuid> attachedTerminalPaneId() const { return m_attachedTerminalPaneId; }
    std::optional<QUuid> attachedTerminalSessionId() const;
    terminal::NotchTerminal* attachedTerminal() const;
    // What the terminal core records of the attached pane (working directory, commands); none when no pane is
    // attached or no tab holds it.
    std::optional<AttachedPaneInfo> attachedPaneInfo() const;
    // The terminal of any pane, attached or not (a pane a confirmation card named), and the pane's name as the
    // terminal picker shows it.
    terminal::NotchTerminal* terminalOfPane(const QUuid& paneId) const;
    std::optional<QString> paneName(const QUuid& paneId) const;
    void attachTerminal(const QUuid& paneId);
    void detachTerminal();

    // MARK: Requests
    void sendMessage(const QString& text, const QList<AgentAttachment>& attachments = {});
    void respondToConfirmation(bool allowed);
    void clearConversation();
    void stopGeneration();
    void unloadModel();

    // MARK: Processes started by tools
    // Callable from any thread; the change happens on the main thread.
    void registerProcess(std::shared_ptr<AgentProcess> process, const QUuid& messageId);
    void unregisterProcess(const QUuid& messageId);
    void stopTool(const QUuid& messageId);
    void markShellOutputStopped(const QUuid& messageId);

    // Runs f on the main thread and returns its result; from a worker it waits until the main thread ran it.
    template <class F> auto onMain(F&& f) -> decltype(f());

  signals:
    void messagesChanged();
    void isProcessingChanged();
    void isPendingUserResponseChanged();
    void isAutopilotModeChanged();
    void currentToolCallCountChanged();
    void isUpdatingTopicsChanged();
    void processingPhraseIndexChanged();
    void chatTopicsChanged();
    void currentToolStatusMessageIdChanged();
    void attachedTerminalPaneIdChanged();
    void activeLLMChanged();
    void runningProcessesChanged();
    void pendingModelUnloadChanged();
    // Messages' token counts or the budget came from the assistant's thread.
    void contextTokenUsageChanged();

  private:
    friend struct AgentServiceProbe;
    using PendingAction = std::function<QString(std::stop_token)>;

    enum class StepOutcome { next, end };
    struct Run {
        std::stop_token stop;
        std::shared_ptr<model::ChatSession> session;
        int contextSize = 0; // of the session, for cutting tool output
        QString startInput;
        QString currentInput;
        std::map<QString, int> retries;
        int nudges = 0;
        bool emptyOutputRetried = false;
    };

    void registerTools();

    // State writes with their effects (main thread).
    void setIsProcessing(bool value);
    void setIsPendingUserResponse(bool value);
    void setCurrentToolCallCount(int value);
    void setIsUpdatingTopics(bool value);
    void setProcessingPhraseIndex(int value);
    void setChatTopics(const QStringList& topics);
    void setCurrentToolStatusMessageId(std::optional<QUuid> id);
    void setActiveLLM(std::shared_ptr<model::ChatSession> session);
    void setPendingModelUnload(bool value);
    void pickPhrase();
    void appendMessage(AgentMessagePtr message);
    AgentMessagePtr messageWithId(const QUuid& id) const;
    void clearPendingConfirmation();
    void markRunningToolStatusesStopped();
    // The line of the tool whose card waits for the user (the latest, of `tool` when given): it says it waits,
    // not that anything runs.
    std::optional<QUuid> waitingLine(const std::optional<QString>& tool) const;
    // That line, once its action has come to `status`.
    void settleWaitingLine(const std::optional<QString>& tool, const QString& status);
    // A tool line's status (it shows a run once its action was allowed, and what the action came to).
    void setLineStatus(const QUuid& line, const QString& status);
    void autoDismissPendingPrompts();
    void finalizeStreamingMessages();
    static TemperatureStrategy detectTemperatureStrategy(const QString& text);

    // Request tasks.
    void startTask(RequestTask::Body body);

    // Model session (worker).
    std::shared_ptr<model::ChatSession> getOrCreateLLM(std::stop_token stop);
    QString buildSystemPromptNow(TemperatureStrategy strategy, std::optional<QString> contextSummary) const;

    // Run loop (worker).
    bool beginProcessing(std::stop_token stop);
    void runAgentLoop(std::stop_token stop);
    void runAgentLoopWithInput(const QString& input, std::stop_token stop);
    StepOutcome runToolStep(const ToolCall& call, const AgentMessagePtr& streamed, const QString& reply, Run& run);
    QString latestUserText(const QString& fallback);
    // Appends from a worker; nothing is appended once the request was cancelled.
    AgentMessagePtr appendFromRun(AgentMessagePtr message, std::stop_token stop);

    // Tool dispatch (worker).
    ToolResult executeTool(const ToolCall& call, std::stop_token stop);
    ToolResult presentFiles(const QStringList& paths);
    // Runs an accepted confirmation's action (a shell command through its runner, streaming into a card),
    // adds its output to the conversation and returns it.
    // `line` is the tool's line, which shows the run: its stop stops the action, and it ends saying what the
    // action came to.
    QString runAcceptedAction(const QString& toolName, const std::optional<ToolCallArgs>& args,
                              const PendingAction& action, bool fileCardForWrites, std::stop_token stop,
                              std::optional<QUuid> line);
    // At Allow: when the target of the action changed after its card was shown, the tool's card for the target as
    // it is now takes its place and the assistant waits again (true), its line saying so; otherwise nothing
    // happens (false).
    bool askAgainIfChanged(const QString& toolName, const std::optional<ToolCallArgs>& args, std::stop_token stop,
                           std::optional<QUuid> line);

    // Context budget (worker).
    struct ContextFit {
        bool inputFits = true;
        int inputTokens = 0;
        int room = 0; // tokens the history and the input may take
    };
    // Rebuilds the session's history for a call with `input`. A tool's output in `input` is first cut to half the
    // room; any other input that cannot fit even alone is left to the caller, with an empty history.
    ContextFit refreshLLMContext(const std::shared_ptr<model::ChatSession>& session, QString& input);
    struct CountedConversation {
        std::vector<MessageSnapshot> active; // each with the tokens of its own turn
        std::vector<std::optional<HistoryTurn>> own;
        BudgetLimits limits{};
        model::TemplateTokens markers;
        TokenCosts costs;
    };
    // The non-archived messages (archived first, when asked) and their own turns, counted by the session's
    // tokenizer; the counts are handed to the messages.
    CountedConversation countConversation(const model::ChatSession& session, bool archiveFirst);
    void archiveOldMessages();

    // Topic memory (worker).
    void updateChatMemoryIfNeeded(const QString& message, std::stop_token stop);

    // Processes.
    void terminateAllRunningProcesses();
    void finalizeRunningShellOutputs();
    void killInBackground(std::shared_ptr<AgentProcess> process, QString logLine);

    Dependencies m_deps;

    QList<AgentMessagePtr> m_messages;
    PromptHistory m_promptHistory;
    bool m_isProcessing = false;
    bool m_isPendingUserResponse = false;
    bool m_isAutopilotMode = false;
    int m_currentToolCallCount = 0;
    bool m_isUpdatingTopics = false;
    int m_processingPhraseIndex = 0;
    bool m_pendingModelUnload = false;
    std::shared_ptr<model::ChatSession> m_activeLLM;
    std::shared_ptr<RequestTask> m_agentTask;
    std::vector<std::shared_ptr<RequestTask>> m_liveTasks;
    std::map<QString, std::shared_ptr<AgentTool>> m_tools;
    std::vector<std::shared_ptr<AgentTool>> m_toolList;
    std::optional<QString> m_pendingConfirmationToolName;
    PendingAction m_pendingConfirmationAction;
    std::optional<ToolCallArgs> m_pendingConfirmationArgs;
    TemperatureStrategy m_currentTemperatureStrategy = TemperatureStrategy::balanced;
    QString m_conversationSummary;
    QStringList m_chatTopics;
    std::map<QUuid, std::shared_ptr<AgentProcess>> m_runningProcesses;
    // The tool line of an allowed action, and the message whose card shows its run: the line's stop stops it.
    std::map<QUuid, QUuid> m_runsOfLines;
    std::vector<std::shared_future<void>> m_pendingKills;
    std::optional<QUuid> m_currentToolStatusMessageId;
    std::optional<QUuid> m_attachedTerminalPaneId;

    ToolCallParser m_parser; // used only by the request task of the moment
    std::atomic<int> m_createdContextSize{0};
    TokenCounts m_tokenCounts;         // the request tasks' counts of the conversation's texts
    std::atomic<int> m_historyRoom{0}; // of the last rebuild; 0 before any
};

template <class F> auto AgentService::onMain(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (QThread::currentThread() == thread())
        return f();
    std::packaged_task<R()> task(std::forward<F>(f));
    std::future<R> result = task.get_future();
    QMetaObject::invokeMethod(
        this, [&task] { task(); }, Qt::QueuedConnection);
    return result.get();
}

} // namespace orvanta::agent
