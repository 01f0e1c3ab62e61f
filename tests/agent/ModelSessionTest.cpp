/*
 * Checks how the machine's memory decides the size and sampling of a model session, and what
 * happens when that size cannot be had. A memory figure gives a tier, the tier gives the first
 * context size to try, and a scripted factory refuses contexts above a set limit so that the
 * retries can be read back from its record. The later tests run the same path through the whole
 * service, where the history budget must follow the session actually made and an unusable model
 * file must end in a readable reply.
 */
#include "agent/ModelSession.h"
#include "agent/AgentTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

TEST(ModelSession, MemoryTiers) {
    struct Case {
        double gib;
        int context;
        float topP;
        float presence;
        int budget;
    };
    // The upper edge of a tier belongs to it: 16.0 still gets 4096 tokens while 16.5 gets 8192,
    // and 24.0 stays at 8192 while 24.5 gets 16384. The budget is the context less a fixed
    // reserve, 856 in the smallest tier (2048 - 856 = 1192) and 3012 in the others (4096 - 3012 =
    // 1084).
    const Case cases[] = {
        {8.0, 2048, 0.95f, 0.0f, 1192}, {16.0, 4096, 0.8f, 1.5f, 1084},   {16.5, 8192, 0.8f, 1.5f, 5180},
        {24.0, 8192, 0.8f, 1.5f, 5180}, {24.5, 16384, 0.8f, 1.5f, 13372}, {4.0, 2048, 0.95f, 0.0f, 1192},
    };
    for (const Case& c : cases) {
        const MemoryTier tier{c.gib};
        EXPECT_EQ(tier.maxContextTokenCount(), c.context) << c.gib;
        EXPECT_FLOAT_EQ(tier.topP(), c.topP) << c.gib;
        EXPECT_FLOAT_EQ(tier.presencePenalty(), c.presence) << c.gib;
        EXPECT_EQ(tier.historyTokenBudget(tier.maxContextTokenCount()), c.budget) << c.gib;
    }
    // Small contexts never leave less than the floor.
    EXPECT_EQ(MemoryTier{8.0}.historyTokenBudget(1024), 256);
    // The reserve of 3012 alone exceeds this context, so the subtraction would go negative; the
    // floor of 512 takes over.
    EXPECT_EQ(MemoryTier{16.0}.historyTokenBudget(1024), 512);
    EXPECT_FLOAT_EQ(temperature(TemperatureStrategy::lowReliability), 0.6f);
    EXPECT_FLOAT_EQ(temperature(TemperatureStrategy::balanced), 0.7f);
    EXPECT_FLOAT_EQ(temperature(TemperatureStrategy::highCreativity), 1.0f);
    EXPECT_EQ(logLabel(TemperatureStrategy::highCreativity), QStringLiteral("High (planning)"));
}

TEST(ModelSession, RetriesWithSmallerContexts) {
    struct Case {
        double gib;
        int largestThatWorks;
        std::vector<int> attempts;
        bool created;
    };
    // Each retry halves the context but does not go under 1024, and the third attempt is the last:
    // from 2048 the sizes are 1024 and then 1024 again. A limit of 0 refuses them all.
    const Case cases[] = {
        {24.5, 4096, {16384, 8192, 4096}, true},
        {8.0, 0, {2048, 1024, 1024}, false},
        {16.0, 1024, {4096, 2048, 1024}, true},
        {16.0, 1 << 20, {4096}, true},
    };
    for (const Case& c : cases) {
        auto script = std::make_shared<Script>();
        script->largestContextThatWorks = c.largestThatWorks;
        orvanta::test::LogCapture logs;
        const auto session = createSessionWithRetries(
            scriptedFactory(script), SessionRequest{QStringLiteral("/m.gguf"), QStringLiteral("prompt"),
                                                    TemperatureStrategy::highCreativity, MemoryTier{c.gib}});
        // Refused attempts are recorded as well as the one that succeeds, so this list shows the
        // full order of sizes tried.
        std::vector<int> attempts;
        for (const auto& p : script->created)
            attempts.push_back(p.contextSize);
        EXPECT_EQ(attempts, c.attempts) << c.gib;
        EXPECT_EQ(session != nullptr, c.created);
        if (!c.created) {
            EXPECT_TRUE(
                logs.contains(QStringLiteral("Failed to create agent LLM instance after retries with temp: 1.000000")));
            EXPECT_TRUE(
                logs.contains(QStringLiteral("Retrying LLM init with reduced context: 1024 tokens (attempt 3)")));
        }
    }
}

TEST(ModelSession, SessionParameters) {
    auto script = std::make_shared<Script>();
    // The 16 GiB tier starts at 4096, which is refused, so the session comes from the second
    // attempt at 2048.
    script->largestContextThatWorks = 2048;
    createSessionWithRetries(scriptedFactory(script),
                             SessionRequest{QStringLiteral("/m.gguf"), QStringLiteral("sys"),
                                            TemperatureStrategy::lowReliability, MemoryTier{16.0}});
    // Must stop the test on failure, since the checks below index both attempts.
    ASSERT_EQ(script->created.size(), 2u);
    const auto& p = script->created.back();
    EXPECT_EQ(p.modelPath, "/m.gguf");
    EXPECT_EQ(p.systemPrompt, "sys");
    EXPECT_TRUE(p.history.empty());
    EXPECT_EQ(p.topK, 20);
    EXPECT_FLOAT_EQ(p.topP, 0.8f);
    EXPECT_FLOAT_EQ(p.temperature, 0.6f);
    EXPECT_FLOAT_EQ(p.repetitionPenalty, 1.0f);
    EXPECT_EQ(p.repetitionLookback, 64);
    EXPECT_FLOAT_EQ(p.presencePenalty, 1.5f);
    EXPECT_TRUE(p.fullSizeSlidingWindowCache);
    EXPECT_EQ(p.historyLimit, 30);
    EXPECT_NE(script->created[0].seed, script->created[1].seed); // drawn afresh per attempt
}

// A suite name of its own is needed because GoogleTest does not let TEST and TEST_F share one.
class ModelSessionService : public ServiceFixture {};

TEST_F(ModelSessionService, BudgetFollowsTheContextReallyCreated) {
    MemoryOverride big(24.5);
    script->largestContextThatWorks = 8192;
    script->add({"Hello there."});
    make();
    // Before a session exists the budget is the tier's estimate, 16384 - 3012; the first request
    // then falls back to 8192.
    EXPECT_EQ(service->historyTokenBudget(), 13372);
    sendAndWait(QStringLiteral("hi"));
    EXPECT_EQ(service->effectiveContextSize(), 8192);
    // Counted: the context made, less the system prompt's turn as the session counts it and the reply's room.
    const int base =
        ScriptedChatSession(script, script->created.back()).templateTokens(orvanta::model::ThinkingMode::none).base;
    EXPECT_EQ(service->historyTokenBudget(), 8192 - base - 2048);
    EXPECT_EQ(service->contextTokenUsage().second, 8192 - base - 2048);
}

TEST_F(ModelSessionService, NoSessionWithoutAUsableModelFile) {
    const QString notReady = QStringLiteral("Agent AI model is not ready. Please download it from Settings.");
    const QString why = QStringLiteral("its check program /x cannot start. Reinstall Orvanta; the model file is kept.");
    struct Case {
        ModelFileState state;
        bool deleteFile;
        bool sessionFails; // the file is there, but no session comes of it
        const char* log;
        QString reply;
    };
    const Case cases[] = {
        {{ModelFileState::Kind::notDownloaded, {}, {}, {}},
         false,
         false,
         "LLM service not ready or still loading model",
         notReady},
        {{ModelFileState::Kind::ready, 0.5, {}, {}},
         false,
         false,
         "LLM service not ready or still loading model",
         notReady},
        {{ModelFileState::Kind::ready, {}, {}, {}}, true, false, "Model file doesn't exist at path: ", notReady},
        // A file that could not be checked is not to be downloaded again: the reply says what to mend.
        {{ModelFileState::Kind::ready, {}, {}, why},
         false,
         true,
         "",
         QStringLiteral("The model file could not be checked: ") + why},
    };
    for (const Case& c : cases) {
        modelFiles->state = c.state;
        if (c.deleteFile)
            QFile::remove(modelFiles->agentModelFilePath());
        // With 0 every context is refused, so the request gets as far as the factory and fails
        // there; 1 << 30 leaves the file's state as the only obstacle.
        script->largestContextThatWorks = c.sessionFails ? 0 : 1 << 30;
        make();
        orvanta::test::LogCapture logs;
        sendAndWait(QStringLiteral("hello"));
        EXPECT_TRUE(logs.contains(QString::fromUtf8(c.log))) << c.log;
        ASSERT_EQ(service->messages().size(), 2);
        EXPECT_EQ(service->messages().last()->content(), c.reply);
        EXPECT_FALSE(service->isProcessing());
        // An unready or absent file must be noticed before the factory is called, so not even a
        // failed attempt may be on record.
        if (!c.sessionFails) {
            EXPECT_TRUE(script->created.empty());
        }
    }
}
