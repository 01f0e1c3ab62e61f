// The agent's own cost per model call, with a scripted model that answers at once: the history rebuild, the
// stream parsing, the tool-call parsing, the dispatch and the message updates on the main thread.
//   turn_overhead_ms                 one run-loop turn in a long conversation (AGENT_LOOP_MESSAGES, default 200)
//   context_rebuild_first_ms         the first rebuild of that conversation (English, Chinese, shell output, tool
//                                    calls) counted by the Qwen3.5 tokenizer: every text is counted
//   context_rebuild_ms               each rebuild after it (the counts are kept), on the assistant's thread
//   context_rebuild_estimate_ms      the same rebuild with four bytes a token instead of the tokenizer (the peer)
//   context_rebuild_main_thread_ms   the main thread's time per rebuild (snapshots and counts handed over)
// Goals: a few milliseconds per turn, so that the model is always the bottleneck; under 20 ms a rebuild after the
// first, next to nothing of it on the main thread.
#include "agent/AgentService.h"
#include "agent/ReadyModelFile.h"
#include "agent/ScriptedSession.h"
#include "platform/PhysicalMemory.h"
#include "support/QwenVocabulary.h"
#include "support/SampleTexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace orvanta::agent {
// The bench's view of the service's private state.
struct AgentServiceProbe {
    static void append(AgentService& s, AgentMessagePtr m) { s.appendMessage(std::move(m)); }
    static bool rebuild(AgentService& s, const std::shared_ptr<model::ChatSession>& session, QString input) {
        return s.refreshLLMContext(session, input).inputFits;
    }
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
    switch (i % 8) {
    case 0:
        return AgentMessage::create(AgentMessageRole::user(), text);
    case 1:
    case 5:
        return AgentMessage::create(AgentMessageRole::assistant(), text);
    case 2:
    case 6:
        return AgentMessage::create(AgentMessageRole::assistant(), QString(),
                                    AgentRichContent::toolStatus(QStringLiteral("web_search"), QStringLiteral("Done")));
    case 3:
        return AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("web_search")),
                                    orvanta::test::shellListing(2000, i));
    case 4:
        return AgentMessage::create(AgentMessageRole::user(),
                                    orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 300 + i % 7));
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

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct RebuildFigures {
    double firstMs = 0;
    double nextMs = 0;
    double mainThreadMs = 0; // per rebuild
};

// Rebuilds of one conversation on a worker, as a run does them, while the main thread serves its hand-overs.
RebuildFigures rebuildFigures(int messages, std::shared_ptr<const orvanta::model::PromptTokenizer> tokenizer,
                              int rounds) {
    auto script = std::make_shared<test::Script>();
    script->tokenizer = std::move(tokenizer);
    AgentService::Dependencies deps;
    deps.sessionFactory = test::scriptedFactory(script);
    deps.machineInfo = [] { return MachineInfo{"u", "h", "Linux", "/bin/bash", "/home/u"}; };
    AgentService service(std::move(deps));
    for (int i = 0; i < messages; ++i)
        AgentServiceProbe::append(service, conversationMessage(i));
    orvanta::model::SessionParameters parameters;
    parameters.contextSize = 16384;
    parameters.systemPrompt =
        QStringLiteral("You are a helpful assistant on this computer. ").repeated(60).toStdString();
    const auto session = std::make_shared<test::ScriptedChatSession>(script, parameters);

    RebuildFigures figures;
    QEventLoop loop;
    const double mainBefore = threadCpuMs();
    std::thread worker([&] {
        auto start = Clock::now();
        AgentServiceProbe::rebuild(service, session, QStringLiteral("go on"));
        figures.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        for (int r = 0; r < rounds; ++r)
            AgentServiceProbe::rebuild(service, session, QStringLiteral("go on"));
        figures.nextMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    figures.mainThreadMs = (threadCpuMs() - mainBefore) / (rounds + 1);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "Pellwick.Orvanta.*=false");
    QCoreApplication app(argc, argv);
    orvanta::platform::setMemoryProvider([] { return std::uint64_t(16) << 30; });
    const int messages = envInt("AGENT_LOOP_MESSAGES", 200);
    const int requests = envInt("AGENT_LOOP_REQUESTS", 10);
    std::printf("turn_overhead_ms %.3f ms\n", turnOverheadMs(messages, requests));
    const auto tokenizer = orvanta::test::qwenTokenizer();
    if (!tokenizer) {
        std::fprintf(stderr, "no vocabulary at %s: run scripts/setup\n",
                     qPrintable(orvanta::test::qwenVocabularyPath()));
        return 1;
    }
    const int rounds = envInt("AGENT_LOOP_REBUILDS", 20);
    const RebuildFigures counted = rebuildFigures(messages, tokenizer, rounds);
    const RebuildFigures estimated = rebuildFigures(messages, nullptr, rounds);
    std::printf("context_rebuild_first_ms %.3f ms\n", counted.firstMs);
    std::printf("context_rebuild_ms %.3f ms\n", counted.nextMs);
    std::printf("context_rebuild_estimate_ms %.3f ms\n", estimated.nextMs);
    std::printf("context_rebuild_vs_estimate_ratio %.2f x\n", counted.nextMs / estimated.nextMs);
    std::printf("context_rebuild_main_thread_ms %.3f ms\n", counted.mainThreadMs);
    return 0;
}
