// The assistant on a real model: the tiny GGUF through the llama.cpp chat session. Its words are noise; what
// matters is that requests, streaming, the topic call and the release of the model hold together.
#include "agent/AgentTestSupport.h"
#include "agent/LLMServiceModelFiles.h"
#include "model/LLMService.h"
#include "model/LlamaChatSession.h"
#include "support/TinyGguf.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

namespace {

class TinyModelFiles : public ModelFileSource {
  public:
    explicit TinyModelFiles(QString path) : m_path(std::move(path)) {}
    ModelFileState agentModelState() const override { return {ModelFileState::Kind::ready, std::nullopt, {}}; }
    QString agentModelFilePath() const override { return m_path; }

  private:
    QString m_path;
};

} // namespace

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
    deps.modelFiles = std::make_shared<TinyModelFiles>(path);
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
    ASSERT_TRUE(send(QStringLiteral("now tell me something about the weather")));
    EXPECT_FALSE(service.isUpdatingTopics());
    EXPECT_FALSE(service.isProcessing());
    EXPECT_FALSE(service.messages().last()->isStreaming());
    EXPECT_GE(service.chatTopics().size(), 1);
}

TEST(EndToEnd, StopEndsAGenerationOnTheTinyModel) {
    MemoryOverride memory(16.0);
    const QString path = orvanta::test::testHome() + QStringLiteral("/tiny.gguf");
    ASSERT_TRUE(orvanta::test::writeTinyGguf(path));
    AgentService::Dependencies deps;
    deps.sessionFactory = orvanta::model::makeLlamaChatSessionFactory({1, 512});
    deps.modelFiles = std::make_shared<TinyModelFiles>(path);
    deps.machineInfo = &testMachine;
    AgentService service(std::move(deps));
    service.sendMessage(QStringLiteral("write a very long story"));
    ASSERT_TRUE(waitUntil([&] { return service.isProcessing(); }));
    service.stopGeneration();
    ASSERT_TRUE(waitUntil([&] { return !service.isRequestRunning(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(service.isProcessing());
    for (const AgentMessagePtr& m : service.messages())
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
