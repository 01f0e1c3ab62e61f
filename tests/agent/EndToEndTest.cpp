// The assistant on a real model: the tiny GGUF through the llama.cpp chat session. Its words are noise; what
// matters is that requests, streaming, the topic call and the release of the model hold together.
#include "agent/AgentTestSupport.h"
#include "agent/LLMServiceModelFiles.h"
#include "agent/ReadyModelFile.h"
#include "model/LLMService.h"
#include "model/LlamaChatSession.h"
#include "support/LogCapture.h"
#include "support/ModelTrials.h"
#include "support/QwenVocabulary.h"
#include "support/SampleTexts.h"
#include "support/TinyGguf.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

TEST(EndToEnd, RequestsOnTheTinyModel) {
    MemoryOverride memory(8.0); // the smallest context keeps the noise short
    const QString path = orvanta::test::testHome() + QStringLiteral("/tiny.gguf");
    orvanta::test::TinyGgufOptions options;
    options.userDefinedTokens = orvanta::test::qwenMarkerTokens();
    ASSERT_TRUE(orvanta::test::writeTinyGguf(path, options));

    AgentService::Dependencies deps;
    orvanta::model::LlamaSessionOptions sessionOptions;
    sessionOptions.threads = 1;
    deps.sessionFactory = orvanta::model::makeLlamaChatSessionFactory(sessionOptions);
    deps.modelFiles = std::make_shared<ReadyModelFile>(path);
    deps.machineInfo = &testMachine;
    AgentService service(std::move(deps));

    const auto send = [&](const QString& text) {
        service.sendMessage(text);
        return waitUntil([&] { return !service.isRequestRunning(); }, std::chrono::seconds(120));
    };
    ASSERT_TRUE(send(QStringLiteral("hello there, what can you do")));
    ASSERT_GE(service.messages().size(), 2);
    const AgentMessagePtr reply = service.messages().last();
    EXPECT_FALSE(reply->role().isUser());
    EXPECT_FALSE(reply->isStreaming());
    EXPECT_FALSE(service.isProcessing());
    EXPECT_FALSE(service.hasActiveLLM());
    EXPECT_EQ(service.effectiveContextSize(), 2048);
    EXPECT_EQ(service.chatTopics(), QStringList{QStringLiteral("hello there, what can you do")});

    // With a topic present, the next message costs a raw topic call before the run.
    QSignalSpy updating(&service, &AgentService::isUpdatingTopicsChanged);
    ASSERT_TRUE(send(QStringLiteral("now tell me something about the weather")));
    EXPECT_EQ(updating.count(), 2) << "the topic call began and ended";
    EXPECT_FALSE(service.isUpdatingTopics());
    EXPECT_FALSE(service.isProcessing());
    EXPECT_FALSE(service.messages().last()->isStreaming());
    EXPECT_GE(service.chatTopics().size(), 1);
}

TEST(EndToEnd, StopEndsAGenerationOnTheTinyModel) {
    MemoryOverride memory(16.0);
    const QString path = orvanta::test::testHome() + QStringLiteral("/tiny.gguf");
    ASSERT_TRUE(orvanta::test::writeTinyGguf(path));
    const auto makeService = [&] {
        AgentService::Dependencies deps;
        // One sampling seed for every session: the same request then streams the same reply.
        deps.sessionFactory = [llama = orvanta::model::makeLlamaChatSessionFactory({1, 512})](
                                  const orvanta::model::SessionParameters& parameters) {
            orvanta::model::SessionParameters fixed = parameters;
            fixed.seed = 3; // a long reply on the tiny model
            return llama(fixed);
        };
        deps.modelFiles = std::make_shared<ReadyModelFile>(path);
        deps.machineInfo = &testMachine;
        return std::make_unique<AgentService>(std::move(deps));
    };
    // Everything the model wrote into a reply, whichever part the parser put it in.
    const auto written = [](const AgentMessagePtr& m) {
        return m->content().size() + m->thinkingContent().size() + m->toolCallContent().size();
    };
    const QString prompt = QStringLiteral("write a very long story");

    // The same request left to run: same seed, same tokens, so this is how long the whole first reply is.
    qsizetype whole = 0;
    {
        const auto service = makeService();
        service->sendMessage(prompt);
        ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }, std::chrono::seconds(120)));
        ASSERT_GE(service->messages().size(), 2);
        whole = written(service->messages().at(1));
    }

    // Stopped at its first streamed piece.
    const auto service = makeService();
    AgentMessagePtr streamed;
    qsizetype atStop = -1;
    QObject::connect(service.get(), &AgentService::messagesChanged, [&] {
        const AgentMessagePtr last = service->messages().last();
        if (streamed || !last->isStreaming())
            return;
        streamed = last;
        const auto stopNow = [&] {
            if (atStop >= 0)
                return;
            atStop = written(streamed);
            service->stopGeneration();
        };
        QObject::connect(last.get(), &AgentMessage::contentChanged, stopNow);
        QObject::connect(last.get(), &AgentMessage::thinkingContentChanged, stopNow);
        QObject::connect(last.get(), &AgentMessage::toolCallContentChanged, stopNow);
    });
    service->sendMessage(prompt);
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }, std::chrono::seconds(60)));
    ASSERT_GE(atStop, 0) << "a piece was streamed";
    ASSERT_GT(whole, atStop + 64) << "the whole reply is long enough for a stop to show";
    EXPECT_LE(written(streamed), atStop + 64) << "the turn ended at the stop";
    EXPECT_FALSE(service->isProcessing());
    for (const AgentMessagePtr& m : service->messages())
        EXPECT_FALSE(m->isStreaming());
}

TEST(EndToEnd, ModelFileStateComesFromTheModelFileService) {
    orvanta::model::LLMService llm(nullptr);
    LLMServiceModelFiles files([&]() -> orvanta::model::LLMService& { return llm; });
    EXPECT_EQ(files.agentModelFilePath(), llm.agentModelFilePath());
    EXPECT_EQ(files.agentModelState().kind, ModelFileState::Kind::notDownloaded);
    EXPECT_FALSE(files.agentModelState().isUsable());

    QDir().mkpath(llm.modelDirectory());
    QFile file(llm.agentModelFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("GGUF");
    file.close();
    llm.checkAgentModelExistence();
    EXPECT_EQ(files.agentModelState().kind, ModelFileState::Kind::ready);
    EXPECT_TRUE(files.agentModelState().isUsable());
}

TEST(EndToEnd, ACheckWithoutAVerdictRunsOncePerFileAndStopAndQuitEndIt) {
    MemoryOverride memory(8.0);
    QTemporaryDir dir;
    const QString started = dir.filePath(QStringLiteral("started"));
    // Stand-ins for the check program that say when they run, then give no verdict: one exits, one hangs.
    const QByteArray note = "echo $$ >> '" + QFile::encodeName(started) + "'; ";
    const QString exits =
        orvanta::test::writeCheckStandIn(dir.path(), QStringLiteral("exits"), note + "sleep 0.2; exit 7");
    const QString hangs = orvanta::test::writeCheckStandIn(dir.path(), QStringLiteral("hangs"), note + "exec sleep 60");
    const auto runs = [&] { return orvanta::test::readFile(started).split('\n').size() - 1; };
    const auto lastRunEnded = [&] {
        const QList<QByteArray> pids = orvanta::test::readFile(started).trimmed().split('\n');
        return ::kill(pid_t(pids.last().toInt()), 0) != 0 && errno == ESRCH;
    };
    const auto makeService = [&](const QString& model) {
        EXPECT_TRUE(orvanta::test::writeTinyGguf(model));
        AgentService::Dependencies deps;
        deps.sessionFactory = orvanta::model::makeLlamaChatSessionFactory({1, 512});
        deps.modelFiles = std::make_shared<ReadyModelFile>(model);
        deps.machineInfo = &testMachine;
        return std::make_unique<AgentService>(std::move(deps));
    };

    {
        // No verdict: the same file is not checked again, not by the smaller contexts a request retries with,
        // nor by the next request.
        orvanta::test::ScopedModelCheck check(exits, std::chrono::seconds(60));
        const auto service = makeService(dir.filePath(QStringLiteral("a.gguf")));
        for (const char* text : {"hello there, what can you do", "and now tell me about the weather"}) {
            service->sendMessage(QString::fromLatin1(text));
            ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }, std::chrono::seconds(30)));
            EXPECT_EQ(runs(), 1);
        }
        EXPECT_FALSE(service->hasActiveLLM());
    }

    // A check that hangs ends at once when the request is stopped, and when the assistant goes with the
    // application, long before its time limit.
    orvanta::test::ScopedModelCheck check(hangs, std::chrono::seconds(60));
    auto service = makeService(dir.filePath(QStringLiteral("b.gguf")));
    service->sendMessage(QStringLiteral("hello there"));
    ASSERT_TRUE(waitUntil([&] { return runs() == 2; }, std::chrono::seconds(30)));
    service->stopGeneration();
    EXPECT_TRUE(waitUntil([&] { return !service->isRequestRunning() && lastRunEnded(); }, std::chrono::seconds(20)));

    service->sendMessage(QStringLiteral("hello again"));
    ASSERT_TRUE(waitUntil([&] { return runs() == 3; }, std::chrono::seconds(30))) << "a stopped check gave no verdict";
    service.reset();
    EXPECT_TRUE(lastRunEnded());
}

// The application's assistant (its sessions, tools and system prompt) on a model with the Qwen3.5 vocabulary that
// answers "Done" to everything, on a machine of 23 GiB (a context of 8192 tokens): messages whose tokens are many
// more than a quarter of their characters are answered, and one that cannot fit at all is told so.
TEST(EndToEnd, ConversationsCountedByTheModelsVocabularyAreAnswered) {
    MemoryOverride memory(23.0);
    const QString path = orvanta::test::testHome() + QStringLiteral("/qwen-vocabulary.gguf");
    orvanta::test::TinyGgufOptions options;
    options.embeddingLength = 16;
    // One layer of one head, 16 wide: the prompts run to thousands of tokens, and ggml's attention over heads 8
    // wide takes a path that made it most of the test's time.
    options.layers = 1;
    options.heads = 1;
    options.kvHeads = 1;
    options.vocabularyFrom = orvanta::test::qwenVocabularyPath();
    options.fixedReply = "Done";
    ASSERT_TRUE(orvanta::test::writeTinyGguf(path, options)) << "run scripts/setup";

    AgentService::Dependencies deps = AgentService::defaultDependencies();
    deps.sessionFactory = orvanta::model::makeLlamaChatSessionFactory({1, 512}); // one thread: CI's cores are few
    deps.modelFiles = std::make_shared<ReadyModelFile>(path);
    deps.machineInfo = &testMachine;
    AgentService service(std::move(deps));
    const auto send = [&](const QString& text) {
        service.sendMessage(text);
        EXPECT_TRUE(waitUntil([&] { return !service.isRequestRunning(); }, std::chrono::seconds(120)));
        return service.messages().last()->content();
    };

    EXPECT_EQ(send(QStringLiteral("Why is the site slow?")), QStringLiteral("Done"));
    // 12,432 Chinese characters: some 8,000 tokens, which no history can make room for.
    const QString tooLong = send(orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 12432));
    EXPECT_TRUE(tooLong.startsWith(QStringLiteral("Your message is too long for me to read: it takes ")))
        << tooLong.toStdString();
    // Exchanges of 2,400 characters, Chinese and pasted terminal output in turn: the history, which still holds the
    // message that was too long, is trimmed to fit.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString text = i % 2 == 0 ? orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 2400)
                                        : orvanta::test::shellListing(2400, i * 50);
        EXPECT_EQ(send(text), QStringLiteral("Done"));
    }
    for (const AgentMessagePtr& m : service.messages())
        EXPECT_FALSE(m->content().contains(QLatin1String("not sure how to help")));
    EXPECT_EQ(service.effectiveContextSize(), 8192);
}
