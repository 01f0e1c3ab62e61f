// The agent's own cost per model call, with a scripted model that answers at once: the history rebuild, the
// stream parsing, the tool-call parsing, the dispatch and the message updates on the main thread.
//   turn_overhead_ms   one run-loop turn in a long conversation (AGENT_LOOP_MESSAGES, default 200)
//   budget_rebuild_ms  choosing, turning and compacting the history when none of it is archived yet
// Goal: a few milliseconds per turn, so that the model is always the bottleneck.
#include "agent/AgentService.h"
#include "agent/ContextBudget.h"
#include "agent/ReadyModelFile.h"
#include "agent/ScriptedSession.h"
#include "platform/PhysicalMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace orvanta::agent {
// The bench's view of the service's private state.
struct AgentServiceProbe {
    static void append(AgentService& s, AgentMessagePtr m) { s.appendMessage(std::move(m)); }
};
} // namespace orvanta::agent

using namespace orvanta::agent;
using Clock = std::chrono::steady_clock;

namespace {

int envInt(const char* name, int fallback) {
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

class InstantTool : public AgentTool {
  public:
    QString name() const override { return QStringLiteral("web_search"); }
    QString description() const override { return QStringLiteral("Search the web."); }
    QString parametersSchema() const override { return QStringLiteral("{\"query\": \"search query string\"}"); }
    ToolResult execute(const ToolCallArgs&, std::stop_token) override {
        ToolResult r;
        r.content = QStringLiteral("Result: ") + QString(600, QLatin1Char('r'));
        return r;
    }
};

AgentMessagePtr conversationMessage(int i) {
    const QString text = QStringLiteral("Message %1 about the build, the tests and a few files. ").arg(i).repeated(4);
    switch (i % 4) {
    case 0:
        return AgentMessage::create(AgentMessageRole::user(), text);
    case 1:
        return AgentMessage::create(AgentMessageRole::assistant(), text);
    case 2:
        return AgentMessage::create(AgentMessageRole::assistant(), QString(),
                                    AgentRichContent::toolStatus(QStringLiteral("web_search"), QStringLiteral("Done")));
    default:
        return AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("web_search")), text);
    }
}

double turnOverheadMs(int messages, int requests) {
    QTemporaryDir dir;
    const QString modelPath = dir.path() + QStringLiteral("/model.gguf");
    QFile model(modelPath);
    model.open(QIODevice::WriteOnly);
    model.write("GGUF");
    model.close();

    auto script = std::make_shared<test::Script>();
    AgentService::Dependencies deps;
    deps.sessionFactory = test::scriptedFactory(script);
    deps.modelFiles = std::make_shared<test::ReadyModelFile>(modelPath);
    deps.toolFactory = [](AgentService&) {
        return std::vector<std::shared_ptr<AgentTool>>{std::make_shared<InstantTool>()};
    };
    deps.machineInfo = [] { return MachineInfo{"u", "h", "Linux", "/bin/bash", "/home/u"}; };
    AgentService service(std::move(deps));
    for (int i = 0; i < messages; ++i)
        AgentServiceProbe::append(service, conversationMessage(i));

    // Each request: nine tool calls, then an answer (the limit is ten calls a run).
    const std::string call =
        "Let me check. <tool_call>{\"name\": \"web_search\", \"arguments\": {\"query\": \"build status\"}}</tool_call>";
    for (int r = 0; r < requests; ++r) {
        for (int i = 0; i < 9; ++i)
            script->add({"<think>", "Looking", " it up.", "</think>", call.substr(0, 20), call.substr(20)});
        script->add({"The build ", "is green ", "and the tests pass."});
    }
    const auto start = Clock::now();
    for (int r = 0; r < requests; ++r) {
        service.sendMessage(QStringLiteral("go on"));
        while (service.isRequestRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::yield();
        }
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return total / double(script->recordedInputs().size());
}

double budgetRebuildMs(int messages) {
    std::vector<AgentMessagePtr> owned;
    for (int i = 0; i < messages; ++i)
        owned.push_back(conversationMessage(i));
    const MemoryTier tier = MemoryTier::current();
    const BudgetLimits limits = BudgetLimits::forTier(tier);
    const int budget = tier.historyTokenBudget(tier.maxContextTokenCount());
    const int rounds = 50;
    volatile size_t sink = 0; // keeps the work from being optimised away
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        std::vector<MessageSnapshot> active;
        active.reserve(owned.size());
        for (const auto& m : owned)
            active.push_back(MessageSnapshot::of(*m));
        std::vector<MessageSnapshot> selected;
        for (size_t i : selectMessages(active, budget))
            selected.push_back(active[i]);
        std::vector<HistoryTurn> turns = buildTurns(selected, limits);
        compactContextForBudget(turns, budget, limits);
        finishHistory(turns, QStringLiteral("go on"));
        sink = sink + turns.size();
    }
    const double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return total / rounds;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "Pellwick.Orvanta.*=false");
    QCoreApplication app(argc, argv);
    orvanta::platform::setMemoryProvider([] { return std::uint64_t(16) << 30; });
    const int messages = envInt("AGENT_LOOP_MESSAGES", 200);
    const int requests = envInt("AGENT_LOOP_REQUESTS", 10);
    std::printf("turn_overhead_ms %.3f ms\n", turnOverheadMs(messages, requests));
    std::printf("budget_rebuild_ms %.3f ms\n", budgetRebuildMs(messages));
    return 0;
}
