// Conversations that outgrow the model's context, counted by the Qwen3.5 vocabulary the assistant's model uses:
// shell output and CJK text cost two tokens where four characters were thought to cost one. The scripted model
// generates nothing for a prompt that does not fit, as the llama.cpp session does.
#include "agent/AgentTestSupport.h"
#include "agent/ContextBudget.h"
#include "agent/tools/AgentTools.h"
#include "support/QwenVocabulary.h"
#include "support/SampleTexts.h"

#include <QFile>

#include <gtest/gtest.h>

#include <deque>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

namespace {

// play() compares answers with this exact text, so anything else the service says is recognised as
// a notice of its own.
const QString kReply = QStringLiteral("Here is what I found.");

struct Turn {
    QString text;
    std::vector<QString> toolOutputs; // each one read by a tool call before the answer
    QString attachment;               // text of a file attached to the message
};

struct Conversation {
    const char* name;
    std::vector<Turn> turns;
};

// Each entry strains the context in another way: one huge message followed by a short one, many
// medium turns, large files, or tool output piling up within a single request. The short follow-up
// shows that a conversation can still go on after an oversized turn.
std::vector<Conversation> conversations() {
    const QString followUp = QStringLiteral("Thanks. How do I restart nginx safely?");
    std::vector<Turn> exchanges;
    // Chinese prose and shell listings take turns, so that the history mixes two kinds of text
    // that are both costly in tokens.
    for (int i = 0; i < 8; ++i)
        exchanges.push_back({i % 2 == 0 ? orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 2400)
                                        : orvanta::test::shellListing(2400, i * 50),
                             {},
                             {}});
    std::vector<Turn> japanese;
    for (int i = 0; i < 6; ++i)
        japanese.push_back({orvanta::test::repeatedProse(orvanta::test::japaneseParagraph(), 1200 + 200 * i), {}, {}});
    std::vector<Turn> attachments;
    // Three files in a row, so that the earlier attachments are already history when the next one
    // arrives.
    for (int i = 0; i < 3; ++i)
        attachments.push_back(
            {QStringLiteral("What is wrong in this log?"), {}, orvanta::test::shellListing(20000, i * 300)});
    return {
        {"pasted shell output", {{orvanta::test::shellListing(14503), {}, {}}, {followUp, {}, {}}}},
        {"one Chinese message",
         {{orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 12432), {}, {}}, {followUp, {}, {}}}},
        {"Chinese and shell exchanges", exchanges},
        {"Japanese exchanges", japanese},
        {"large attachments", attachments},
        {"tool outputs",
         {{QStringLiteral("Why is the site slow?"),
           {orvanta::test::shellListing(5000, 1), orvanta::test::shellListing(5000, 2),
            orvanta::test::shellListing(5000, 3), orvanta::test::shellListing(5000, 4)},
           {}}}},
        {"huge last tool result",
         {{QStringLiteral("Check the server's processes."),
           {orvanta::test::shellListing(3000, 5), orvanta::test::shellListing(60000, 6)},
           {}},
          {followUp, {}, {}}}},
    };
}

// Runs whole conversations through the service with a scripted model. A test sets the memory size,
// calls make() and then plays turns; the script supplies the model's replies, and the replaced
// file reader hands out the queued outputs.
class ContextFit : public ServiceFixture {
  protected:
    // The base class has to be set up first, since its script is used right below. The customize
    // function is just stored here; it captures the fixture and not the script, so it stays valid
    // when a test replaces the script.
    void SetUp() override {
        ServiceFixture::SetUp();
        tokenizer = orvanta::test::qwenTokenizer();
        ASSERT_TRUE(tokenizer) << "no vocabulary at " << orvanta::test::qwenVocabularyPath().toStdString()
                               << ": run scripts/setup";
        script->tokenizer = tokenizer;
        // The application's tools make the system prompt its real size; the file reader returns the outputs.
        customize = [this](AgentService::Dependencies& deps) {
            deps.toolFactory = [this](AgentService& s) {
                // Starts from the full tool list and swaps a single entry in place, so the number
                // and order of the tools stay as in the application.
                std::vector<std::shared_ptr<AgentTool>> list = tools::agentToolFactory()(s);
                for (auto& tool : list) {
                    if (tool->name() != QLatin1String("read_file"))
                        continue;
                    // Name, description and schema are taken over from the replaced tool. With
                    // other texts the system prompt would have another size and the limits would
                    // be tested against the wrong figure.
                    tool = std::make_shared<ScriptedTool>(tool->name(), tool->description(), tool->parametersSchema(),
                                                          [this](const ToolCallArgs&, std::stop_token) {
                                                              ToolResult r;
                                                              // The test fills the queue while the service may run
                                                              // tools on another thread, so each access to it
                                                              // takes the lock.
                                                              std::lock_guard lock(outputsMutex);
                                                              // The front is copied before it is popped. An empty
                                                              // queue gives a fixed text, because front() on an
                                                              // empty deque is undefined.
                                                              r.content = outputs.empty() ? QStringLiteral("(nothing)")
                                                                                          : outputs.front();
                                                              if (!outputs.empty())
                                                                  outputs.pop_front();
                                                              return r;
                                                          });
                }
                return list;
            };
        };
    }

    // Queues everything the model and the tool will return for a turn, then sends the message,
    // waits and checks the answer. A failed ASSERT leaves just this function, so the calling loop
    // goes on with its next conversation.
    void play(const Conversation& conversation) {
        for (const Turn& turn : conversation.turns) {
            // One scripted call is queued for each output, and the final reply follows after the
            // loop: four outputs make five model replies. The path in the call does not choose the
            // output; the order in the queue does.
            for (size_t i = 0; i < turn.toolOutputs.size(); ++i) {
                script->add({"<tool_call>{\"name\": \"read_file\", \"arguments\": {\"path\": \"/var/log/app" +
                             std::to_string(i) + ".log\"}}</tool_call>"});
                std::lock_guard lock(outputsMutex);
                outputs.push_back(turn.toolOutputs[i]);
            }
            script->add({kReply.toStdString()});
            QList<AgentAttachment> attached;
            if (!turn.attachment.isEmpty()) {
                // All attachments use the same path, and Truncate replaces the content of the
                // previous turn.
                const QString path = orvanta::test::testHome() + QStringLiteral("/server.log");
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(turn.attachment.toUtf8());
                // Closing flushes the bytes to disk; the attachment is made from the path
                // afterwards and has to find the complete file.
                file.close();
                attached << AgentAttachment::fromFile(path);
            }
            const qsizetype before = service->messages().size();
            service->sendMessage(turn.text, attached);
            // The request runs in the background; the messages may be judged only once it has
            // ended.
            ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }, std::chrono::seconds(60)));
            // At least two messages must be new, the user's and an answer.
            ASSERT_GT(service->messages().size(), before + 1);

            // The answer, or a plain word that this message alone is too long: only for a message that takes more
            // than half the context with the system prompt.
            const QString answer = service->messages().last()->content();
            if (answer != kReply) {
                // back() on an empty list is undefined, so the test stops here if no session was
                // created.
                ASSERT_FALSE(script->created.empty());
                const int context = script->created.back().contextSize;
                // The tokens of the template with the system prompt, before any turn is added.
                const int base =
                    tokenizer->templateTokens(script->created.back().systemPrompt, orvanta::model::ThinkingMode::none)
                        .base;
                // The attachment's text counts as part of the message, so it must be included
                // before deciding whether the message is too long.
                const QString input = userTextWithAttachments(turn.text, attached);
                const int alone = base + int(tokenizer->text(input.toStdString()).size());
                // Both conditions are required: the notice must say so, and the message must be
                // large. With a context of 8192, for example, the message and system prompt
                // together must take more than 4096 tokens, otherwise older history should have
                // been trimmed instead.
                EXPECT_TRUE(answer.contains(QLatin1String("too long")) && alone > context / 2)
                    << "answered: " << answer.toStdString() << " (the message alone takes " << alone << " of "
                    << context << " tokens)";
            }
        }
        // Looks at the whole conversation and not just the last message, so a fallback answer in
        // an earlier turn is found too.
        for (const AgentMessagePtr& m : service->messages())
            EXPECT_FALSE(m->content().contains(QLatin1String("not sure how to help"))) << m->content().toStdString();
        // Every prompt handed to the model fits its context and leaves room for a reply.
        ASSERT_EQ(script->promptTokens.size(), script->promptContexts.size());
        // An eighth of the context is kept free: with 4096 tokens a prompt may take 3584 at most.
        for (size_t i = 0; i < script->promptTokens.size(); ++i)
            EXPECT_LE(script->promptTokens[i], script->promptContexts[i] - script->promptContexts[i] / 8)
                << "call " << i;
    }

    std::shared_ptr<const orvanta::model::PromptTokenizer> tokenizer;
    // Guards outputs, which the test fills and the scripted tool empties.
    std::mutex outputsMutex;
    // First in, first out: play() appends at the back and the tool takes from the front.
    std::deque<QString> outputs;
};

// Plays the seven conversations with each of four memory sizes, 28 runs in all, since the memory
// size decides the limits in force.
TEST_F(ContextFit, ConversationsThatOutgrowTheContextAreTrimmedAndAnswered) {
    for (const double gib : {8.0, 16.0, 24.0, 32.0}) {
        for (const Conversation& c : conversations()) {
            SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(int(gib)) + " GiB");
            // Must exist before make(), so that the service is built for this memory size, and
            // lasts until the end of the loop body.
            MemoryOverride memory(gib);
            // A new script drops unused replies and the recorded prompt sizes of the previous run.
            // The tokenizer has to be set again because it belongs to the script.
            script = std::make_shared<Script>();
            script->tokenizer = tokenizer;
            {
                std::lock_guard lock(outputsMutex);
                // Outputs that an earlier run left unread would otherwise be returned to this
                // one's first tool call.
                outputs.clear();
            }
            make();
            play(c);
            // Ends the service while the memory size it was built for is still in place and before
            // the next round builds another.
            service.reset();
        }
    }
}

} // namespace

namespace {

// After a run the usage must equal an independent count with the model's vocabulary, to the token.
// An estimate by characters would miss it clearly with this Chinese and shell text.
TEST_F(ContextFit, TheUsageFigureIsTheModelsCountOnceARunEnds) {
    MemoryOverride memory(24.0);
    make();
    const QString chinese = orvanta::test::repeatedProse(orvanta::test::chineseParagraph(), 1200);
    const QString shell = orvanta::test::shellListing(1500);
    script->add({kReply.toStdString()});
    sendAndWait(chinese);
    script->add({kReply.toStdString()});
    sendAndWait(shell);

    const orvanta::model::TemplateTokens markers =
        tokenizer->templateTokens(script->created.back().systemPrompt, orvanta::model::ThinkingMode::none);
    // The cost of one turn is its text plus the markers for its role, which may differ between
    // user and assistant.
    const auto turn = [&](const QString& text, bool user) {
        return int(tokenizer->text(text.toStdString()).size()) + (user ? markers.userTurn : markers.assistantTurn);
    };
    // Two user messages and two identical replies. The system prompt's tokens are left out, as the
    // figure is compared with the budget for the history alone.
    const int counted = turn(chinese, true) + turn(shell, true) + 2 * turn(kReply, false);
    EXPECT_EQ(service->contextTokenUsage().first, counted);
    EXPECT_EQ(service->contextTokenUsage().second, service->historyTokenBudget());

    // A message written since is estimated until the assistant's thread counts it.
    AgentServiceProbe::append(*service, AgentMessage::create(AgentMessageRole::user(), QString(400, u'a')));
    // 400 characters at four to a token add 100. The exact part stays as it was, so the sum mixes
    // a count with an estimate.
    EXPECT_EQ(service->contextTokenUsage().first, counted + 100);
}

} // namespace
