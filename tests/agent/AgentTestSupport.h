#pragma once
// Shared pieces of the agent tests: scripted tools, a model file that is ready, a terminal directory, and a
// service wired to scripted sessions.
#include "agent/AgentService.h"
#include "agent/ScriptedSession.h"
#include "platform/PhysicalMemory.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace orvanta::agent {

// Tests' view of the service's private state.
struct AgentServiceProbe {
    static std::optional<QString> pendingToolName(const AgentService& s) { return s.m_pendingConfirmationToolName; }
    static bool hasPendingAction(const AgentService& s) { return bool(s.m_pendingConfirmationAction); }
    static QString conversationSummary(const AgentService& s) { return s.m_conversationSummary; }
    static TemperatureStrategy strategy(const AgentService& s) { return s.m_currentTemperatureStrategy; }
    static bool pendingModelUnload(const AgentService& s) { return s.m_pendingModelUnload; }
    static std::optional<QString> lastToolCallError(const AgentService& s) { return s.m_parser.lastToolCallError(); }
    // Runs the tool directly, without a model reply. The empty stop token can never ask for a
    // stop.
    static ToolResult executeTool(AgentService& s, const ToolCall& call) { return s.executeTool(call, {}); }
    // This and the next function go through the service's own setters, whereas setSummary() writes
    // the field directly.
    static void setProcessing(AgentService& s, bool v) { s.setIsProcessing(v); }
    static void setPendingUserResponse(AgentService& s, bool v) { s.setIsPendingUserResponse(v); }
    static void append(AgentService& s, AgentMessagePtr m) { s.appendMessage(std::move(m)); }
    static void setSummary(AgentService& s, const QString& t) { s.m_conversationSummary = t; }
    static TemperatureStrategy detect(const QString& text) { return AgentService::detectTemperatureStrategy(text); }
};

namespace test {

// Processes events until the condition holds; false after the deadline.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition comes first, so one that already holds returns true without any event being
    // processed, even with a deadline of zero.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Calls queued for this thread by workers are delivered here; a plain sleep would leave
        // them waiting until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() returns at once when nothing is pending, so without this pause the loop
        // would keep a processor busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A tool that records the arguments it is called with and answers from a handler, or with a fixed
// text if it has none. Calls before and after a confirmation are kept in separate lists, so a test
// can tell asking from doing. The mutex lets the test read the lists while a run may be adding to
// them.
class ScriptedTool : public ConfirmableAgentTool {
  public:
    using Handler = std::function<ToolResult(const ToolCallArgs&, std::stop_token)>;

    ScriptedTool(QString name, QString description = QStringLiteral("A tool."), QString schema = QStringLiteral("{}"),
                 Handler handler = {})
        : m_name(std::move(name)), m_description(std::move(description)), m_schema(std::move(schema)),
          m_handler(std::move(handler)) {}

    QString name() const override { return m_name; }
    QString description() const override { return m_description; }
    QString parametersSchema() const override { return m_schema; }
    ToolResult execute(const ToolCallArgs& args, std::stop_token stop) override {
        {
            // Held only for the recording: a handler may take long or call calls() itself, which
            // would deadlock if the lock were still held.
            std::lock_guard lock(m_mutex);
            m_calls.push_back(args);
        }
        if (m_handler)
            return m_handler(args, stop);
        ToolResult r;
        // Without a handler, a tool named "read_file" answers "read_file done".
        r.content = m_name + QStringLiteral(" done");
        return r;
    }
    QString executeAfterConfirmation(const ToolCallArgs& args, std::stop_token) override {
        std::lock_guard lock(m_mutex);
        m_confirmedCalls.push_back(args);
        return m_afterConfirmation;
    }

    // Takes no lock, so call it before a run can reach executeAfterConfirmation().
    void setAfterConfirmation(QString text) { m_afterConfirmation = std::move(text); }
    // Returns a copy made under the lock, which stays valid while further calls are recorded.
    std::vector<ToolCallArgs> calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    std::vector<ToolCallArgs> confirmedCalls() const {
        std::lock_guard lock(m_mutex);
        return m_confirmedCalls;
    }

  private:
    QString m_name, m_description, m_schema;
    Handler m_handler;
    QString m_afterConfirmation = QStringLiteral("action output");
    mutable std::mutex m_mutex;
    std::vector<ToolCallArgs> m_calls;
    std::vector<ToolCallArgs> m_confirmedCalls;
};

// A confirmable tool whose execute() only asks.
inline ToolResult confirmationResult(const QString& message, const QString& command) {
    ToolResult r;
    r.content = message;
    // The question is given twice: as plain content, and in the card that a test can take from the
    // message to see how it was answered.
    r.richContent = AgentRichContent::confirmation(AgentConfirmation::create(message, command));
    return r;
}

// Reports a model file as ready and backs that with a four-byte file in the test home, so the path
// exists.
class FakeModelFiles : public ModelFileSource {
  public:
    FakeModelFiles() {
        m_path = orvanta::test::testHome() + QStringLiteral("/model.gguf");
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly))
            f.write("GGUF");
    }
    ModelFileState agentModelState() const override { return state; }
    QString agentModelFilePath() const override { return m_path; }

    // Public and read anew at each query, so a test can change it through the fixture's pointer
    // after the service is made.
    ModelFileState state{ModelFileState::Kind::ready, std::nullopt, {}, {}};

  private:
    QString m_path;
};

// The test fills `panes` itself. An id that is not in the map gives an empty result from each
// lookup, which is how a closed or unknown pane looks.
class FakeTerminals : public TerminalDirectory {
  public:
    struct Pane {
        QUuid tab;
        AttachedPaneInfo info;
        std::optional<QByteArray> buffer; // present when the pane has a terminal
    };
    std::map<QUuid, Pane> panes;

    std::optional<QUuid> tabContainingPane(const QUuid& id) const override {
        const auto it = panes.find(id);
        return it == panes.end() ? std::nullopt : std::optional(it->second.tab);
    }
    std::optional<AttachedPaneInfo> paneInfo(const QUuid& id) const override {
        const auto it = panes.find(id);
        return it == panes.end() ? std::nullopt : std::optional(it->second.info);
    }
    terminal::NotchTerminal* terminal(const QUuid& id) const override {
        const auto it = panes.find(id);
        // Any non-null pointer stands for "a widget exists"; the agent core never dereferences it.
        return it != panes.end() && it->second.buffer ? reinterpret_cast<terminal::NotchTerminal*>(0x1) : nullptr;
    }
    // Empty in two cases: the pane is unknown, or it is known but has no terminal.
    std::optional<QByteArray> activeBufferText(const QUuid& id) const override {
        const auto it = panes.find(id);
        return it == panes.end() ? std::nullopt : it->second.buffer;
    }
};

// Fixed values, so results do not depend on the computer running the tests.
inline MachineInfo testMachine() {
    return MachineInfo{QStringLiteral("alice"), QStringLiteral("box"), QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                       QStringLiteral("/bin/bash"), QStringLiteral("/home/alice")};
}

// Fixes the machine's memory for the life of the object.
class MemoryOverride {
  public:
    // Installing a provider returns the one before it, which the destructor puts back; nested
    // overrides must therefore end in reverse order. 16.0 gives 16 × 1024³ = 17179869184 bytes.
    explicit MemoryOverride(double gib) {
        m_previous = platform::setMemoryProvider([gib] { return std::uint64_t(gib * 1024.0 * 1024.0 * 1024.0); });
    }
    ~MemoryOverride() { platform::setMemoryProvider(m_previous); }

  private:
    platform::MemoryProvider m_previous;
};

// A service wired to scripted sessions and scripted tools.
class ServiceFixture : public ::testing::Test {
  protected:
    // Runs before the test body, so replies can be added to the script before make() is called.
    void SetUp() override {
        script = std::make_shared<Script>();
        modelFiles = std::make_shared<FakeModelFiles>();
        terminals = std::make_shared<FakeTerminals>();
    }
    // Destroys the service while the script, the fakes and the memory override still exist.
    void TearDown() override { service.reset(); }

    // Makes the service with the given tools (names with scripted behaviour added by the test).
    AgentService& make(std::vector<std::shared_ptr<AgentTool>> tools = {}) {
        AgentService::Dependencies deps;
        deps.sessionFactory = scriptedFactory(script);
        deps.modelFiles = modelFiles;
        deps.terminals = terminals;
        // The factory keeps its own copy of the list, but the tools are shared, so a test can read
        // the calls of the objects it passed in.
        deps.toolFactory = [tools](AgentService&) { return tools; };
        deps.machineInfo = &testMachine;
        // Comes after the defaults are set, so a test can replace any of them.
        if (customize)
            customize(deps);
        // On a second call the new service is built before the old one is destroyed, so both exist
        // for a moment.
        service = std::make_unique<AgentService>(std::move(deps));
        return *service;
    }

    // Sends a message and waits for the request to end (or pause).
    void sendAndWait(const QString& text) {
        // The wait relies on the request counting as running by the time sendMessage() returns;
        // otherwise it would end at once.
        service->sendMessage(text);
        ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    }

    QStringList contents() const {
        QStringList list;
        for (const auto& m : service->messages())
            list << m->content();
        return list;
    }

    // Declared first, so it is in force before the other members are made and is undone after they
    // are gone.
    MemoryOverride memory{16.0};
    // Changes the dependencies before make() builds the service.
    std::function<void(AgentService::Dependencies&)> customize;
    std::shared_ptr<Script> script;
    std::shared_ptr<FakeModelFiles> modelFiles;
    std::shared_ptr<FakeTerminals> terminals;
    std::unique_ptr<AgentService> service;
};

} // namespace test
} // namespace orvanta::agent
