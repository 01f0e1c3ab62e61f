/*
 * Runs the agent service against a scripted model and scripted tools and checks the loop that
 * joins them. A test queues the model's replies in order, builds the service, sends a message and
 * waits for the run to end, then compares the visible messages with the inputs the model received.
 * A reply with a tool call leads to a result or a correction that becomes the next input, until a
 * plain answer, a pause for the user, a stop or the call limit ends the run.
 */
#include "agent/AgentTestSupport.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

namespace {

// The arguments go in as raw JSON, so the caller must pass a complete object; neither the name nor
// the arguments are escaped.
std::string callReply(const std::string& name, const std::string& arguments) {
    return "<tool_call>{\"name\": \"" + name + "\", \"arguments\": " + arguments + "}</tool_call>";
}

// Gives null both for a message without rich content and for one whose rich content is of another
// kind.
const AgentRichContent::ToolStatus* statusOf(const AgentMessagePtr& m) {
    return m->richContent() ? m->richContent()->get<AgentRichContent::ToolStatus>() : nullptr;
}

// Offers one tool that answers at once and one that asks for confirmation, so both ways through
// the loop can be reached. GoogleTest builds a new fixture for each test, so the calls these tools
// record start from none.
class RunLoop : public ServiceFixture {
  protected:
    std::shared_ptr<ScriptedTool> searchTool = std::make_shared<ScriptedTool>(
        QStringLiteral("web_search"), QStringLiteral("Search."), QStringLiteral("{\"query\": \"q\"}"),
        [](const ToolCallArgs& args, std::stop_token) {
            ToolResult r;
            // Echoing the query lets a test follow the argument from the model's call to the tool
            // response: weather comes back as "results for weather".
            r.content = QStringLiteral("results for ") + args.get<ToolCallArgs::WebSearch>()->query;
            return r;
        });
    std::shared_ptr<ScriptedTool> writeTool = std::make_shared<ScriptedTool>(
        QStringLiteral("write_file"), QStringLiteral("Write."), QStringLiteral("{}"),
        [](const ToolCallArgs&, std::stop_token) {
            // Nothing is carried out here, the tool only asks. The action itself runs on the
            // confirmed path, which confirmedCalls records.
            return confirmationResult(QStringLiteral("Write the file?"), QStringLiteral("~/notes.txt"));
        });

    // The correction for an unknown tool lists these two names, so another tool here would change
    // the text expected in UnknownToolIsCorrectedAndCounts.
    AgentService& makeDefault() { return make({searchTool, writeTool}); }
};

TEST_F(RunLoop, PlainAnswer) {
    script->add({"Hel", "lo ", "there."});
    makeDefault();
    QSignalSpy processing(service.get(), &AgentService::isProcessingChanged);
    sendAndWait(QStringLiteral("hi"));
    ASSERT_EQ(contents(), QStringList({QStringLiteral("hi"), QStringLiteral("Hello there.")}));
    const AgentMessagePtr answer = service->messages().last();
    EXPECT_TRUE(answer->role().isAssistant());
    EXPECT_FALSE(answer->isStreaming());
    EXPECT_FALSE(service->isProcessing());
    // One change to true and one back to false; a higher count would mean that the state flickered
    // during the run.
    EXPECT_EQ(processing.count(), 2);
    EXPECT_FALSE(service->hasActiveLLM()); // released when processing ends
    EXPECT_EQ(service->currentToolCallCount(), 0);
    EXPECT_EQ(script->recordedInputs(), std::vector<std::string>{"hi"});
    // The history given to the model never repeats the input and ends with an assistant turn.
    EXPECT_TRUE(script->historiesAtRespond.front().empty());
}

TEST_F(RunLoop, ThinkingIsRemovedFromTheAnswer) {
    script->add({"<think>The user greets.</think>", "Hi!"});
    makeDefault();
    sendAndWait(QStringLiteral("hello"));
    const AgentMessagePtr answer = service->messages().last();
    EXPECT_EQ(answer->content(), QStringLiteral("Hi!"));
    EXPECT_EQ(answer->thinkingContent(), QStringLiteral("The user greets."));
    EXPECT_FALSE(answer->isThinking());
}

TEST_F(RunLoop, EmptyReplyIsRetriedOnce) {
    // An empty list of pieces stands for a model call that yields no text at all.
    script->add({});
    script->add({"Answer"});
    makeDefault();
    orvanta::test::LogCapture logs;
    sendAndWait(QStringLiteral("what is up"));
    // The empty string in the middle is the message of the first attempt. It stays in the list,
    // and the retry adds a message of its own.
    EXPECT_EQ(contents(), QStringList({QStringLiteral("what is up"), QString(), QStringLiteral("Answer")}));
    EXPECT_EQ(script->recordedInputs()[1],
              "System: The previous generation was empty. Try again based on this user request: what is up");
    EXPECT_TRUE(logs.contains(QStringLiteral("LLM returned empty output; retrying once with slim context.")));

    // Blank text and thinking alone both count as empty. This message has a retry of its own, the
    // first reply uses it up, and the second therefore leads to the fallback sentence instead of
    // another try.
    script->add({"   "});
    script->add({"<think>only thinking</think>"});
    sendAndWait(QStringLiteral("again please now"));
    EXPECT_EQ(service->messages().last()->content(),
              QStringLiteral("I'm not sure how to help with that. Could you rephrase your request?"));
}

TEST_F(RunLoop, ToolCallResultThenAnswer) {
    // With text on both sides of the call, the part before it becomes the message that carries the
    // card, and the part after it becomes a separate message.
    script->add({"Let me look. ", callReply("web_search", R"({"query": "weather"})"), " One moment."});
    script->add({"It is sunny."});
    makeDefault();
    sendAndWait(QStringLiteral("weather today"));
    const auto& m = service->messages();
    // The six are the user's text, the text before the call with its card, the text after the
    // call, the status, the tool result and the final answer.
    ASSERT_EQ(m.size(), 6);
    EXPECT_EQ(m[1]->content(), QStringLiteral("Let me look."));
    ASSERT_TRUE(m[1]->richContent() && m[1]->richContent()->is<AgentRichContent::ToolCall>());
    EXPECT_EQ(m[1]->richContent()->get<AgentRichContent::ToolCall>()->detail, QStringLiteral("weather"));
    EXPECT_EQ(m[1]->toolCallContent(),
              QStringLiteral("{\"name\": \"web_search\", \"arguments\": {\"query\": \"weather\"}}"));
    EXPECT_EQ(m[2]->content(), QStringLiteral("One moment."));
    ASSERT_NE(statusOf(m[3]), nullptr);
    EXPECT_EQ(statusOf(m[3])->status, QStringLiteral("Done"));
    EXPECT_EQ(m[4]->role(), AgentMessageRole::toolResult(QStringLiteral("web_search")));
    EXPECT_EQ(m[4]->content(), QStringLiteral("results for weather"));
    EXPECT_EQ(m[5]->content(), QStringLiteral("It is sunny."));
    EXPECT_EQ(script->recordedInputs()[1], "<tool_response>\nresults for weather\n</tool_response>");
    EXPECT_FALSE(service->currentToolStatusMessageId());
    EXPECT_EQ(service->currentToolCallCount(), 0);

    // The second model call sees the first exchange and the tool's answer, and the history ends with the model.
    const auto& history = script->historiesAtRespond[1];
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].text, "weather today");
    // Both parts of the reply are joined by a line break, so the model sees one turn of its own
    // where the user sees two messages.
    EXPECT_EQ(history[1].text, "Let me look.\nOne moment.");
    // In the history the tag names the tool, unlike the bare tag around the same text in the
    // input.
    EXPECT_EQ(history[2].text, "<tool_response tool=\"web_search\">\nresults for weather\n</tool_response>");
    // No visible message holds this text. It is added to the history alone, so that the tool's
    // answer is not the last turn.
    EXPECT_EQ(history[3].text, "Understood.");
}

TEST_F(RunLoop, ConfirmationAllowedRunsTheActionAndContinues) {
    script->add({callReply("write_file", R"({"path": "~/notes.txt", "content": "hi"})")});
    script->add({"Saved."});
    writeTool->setAfterConfirmation(QStringLiteral("File written successfully: \"/x\" (2 bytes, 1 lines)"));
    makeDefault();
    sendAndWait(QStringLiteral("save a note for me"));
    // Waiting for the user does not count as processing: the first run is over by now, and the
    // user's answer sets the loop going again.
    EXPECT_TRUE(service->isPendingUserResponse());
    EXPECT_FALSE(service->isProcessing());
    EXPECT_EQ(AgentServiceProbe::pendingToolName(*service), QStringLiteral("write_file"));
    const AgentMessagePtr cardMessage = service->messages().last();
    const auto* card = cardMessage->richContent()->get<AgentRichContent::Confirmation>();
    ASSERT_NE(card, nullptr);

    // The card's flags and the service's answer are set separately. Setting the flags alone does
    // not start the action; respondToConfirmation does.
    card->confirmation->setIsResponded(true);
    card->confirmation->setWasAccepted(true);
    service->respondToConfirmation(true);
    service->respondToConfirmation(true); // a second answer changes nothing
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_FALSE(service->isPendingUserResponse());
    EXPECT_EQ(writeTool->confirmedCalls().size(), 1u);
    const auto& m = service->messages();
    const AgentMessagePtr written = m[m.size() - 2];
    // The user sees this short sentence, while the model gets the tool's full text as its next
    // input.
    EXPECT_EQ(written->content(), QStringLiteral("File written."));
    const auto* files = written->richContent()->get<AgentRichContent::FileList>();
    ASSERT_TRUE(files && files->files.size() == 1);
    // The path comes from "~/notes.txt" with the tilde expanded to the test home, not from the
    // "/x" in the tool's output.
    EXPECT_EQ(files->files[0].path, orvanta::test::testHome() + QStringLiteral("/notes.txt"));
    EXPECT_EQ(m.last()->content(), QStringLiteral("Saved."));
    EXPECT_EQ(script->recordedInputs()[1],
              "<tool_response>\nFile written successfully: \"/x\" (2 bytes, 1 lines)\n</tool_response>");
}

TEST_F(RunLoop, ConfirmationDenied) {
    script->add({callReply("write_file", R"({"path": "a", "content": "b"})")});
    script->add({"Okay, I won't."});
    makeDefault();
    sendAndWait(QStringLiteral("write a file please"));
    service->respondToConfirmation(false);
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_TRUE(writeTool->confirmedCalls().empty());
    const auto& m = service->messages();
    // The refusal appears as a message from the user, in shorter words than the ones the model
    // receives.
    EXPECT_EQ(m[m.size() - 2]->content(), QStringLiteral("Rejected. Continue."));
    EXPECT_TRUE(m[m.size() - 2]->role().isUser());
    EXPECT_EQ(script->recordedInputs()[1], "User rejected the tool call. Continue.");
    // The prepared action has to be dropped with the refusal, so that a later answer finds nothing
    // to run.
    EXPECT_FALSE(AgentServiceProbe::hasPendingAction(*service));
}

TEST_F(RunLoop, AutopilotAcceptsAndRunsAtOnce) {
    script->add({callReply("write_file", R"({"path": "a", "content": "b"})")});
    script->add({"Done writing."});
    makeDefault();
    service->setIsAutopilotMode(true);
    sendAndWait(QStringLiteral("write a file please"));
    EXPECT_FALSE(service->isPendingUserResponse());
    const auto& m = service->messages();
    // Autopilot still adds the confirmation card to the chat, but marks it as answered and
    // accepted, so the record looks the same as after a user's consent.
    const auto* card = m[3]->richContent()->get<AgentRichContent::Confirmation>();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->confirmation->isResponded());
    EXPECT_TRUE(card->confirmation->wasAccepted());
    // This test sets no text for the confirmed action, so the scripted tool gives its default one.
    EXPECT_EQ(m[4]->content(), QStringLiteral("action output"));
    EXPECT_EQ(m.last()->content(), QStringLiteral("Done writing."));
    EXPECT_EQ(script->recordedInputs()[1], "<tool_response>\naction output\n</tool_response>");
}

TEST_F(RunLoop, UnknownToolIsCorrectedAndCounts) {
    // This call has both a name and arguments, so it can be read and is turned down only because
    // no such tool is registered. The call in UnreadableCallGetsACorrection lacks the arguments
    // and is turned down while it is being parsed.
    script->add({callReply("frobnicate", "{}")});
    script->add({"Sorry."});
    makeDefault();
    sendAndWait(QStringLiteral("frobnicate the widget"));
    const QString correction = QStringLiteral(
        "ERROR: 'frobnicate' is NOT a valid tool. You MUST only use these tools: web_search, write_file. Try again "
        "with a valid tool inside <tool_call> tags using {\"name\": \"tool_name\", \"arguments\": {…}} format.");
    const auto& m = service->messages();
    // The user and the model get the same text. Unlike a real tool result, it goes to the model
    // without tool_response tags.
    EXPECT_EQ(m[2]->content(), correction);
    EXPECT_EQ(m[2]->role(), AgentMessageRole::toolResult(QStringLiteral("system")));
    EXPECT_EQ(script->recordedInputs()[1], correction.toStdString());
}

TEST_F(RunLoop, UnreadableCallGetsACorrection) {
    script->add({"<tool_call>{\"name\": \"frobnicate\"}</tool_call>"});
    script->add({"Fine."});
    makeDefault();
    orvanta::test::LogCapture logs;
    sendAndWait(QStringLiteral("do the thing please"));
    const auto& m = service->messages();
    ASSERT_EQ(m.size(), 4);
    // The whole reply was a call block, so its message stays in the list with nothing to show.
    EXPECT_EQ(m[1]->content(), QString());
    EXPECT_TRUE(m[2]->content().startsWith(
        QStringLiteral("ERROR: Your tool call could not be parsed. Unknown tool 'frobnicate'.")));
    EXPECT_EQ(script->recordedInputs()[1], m[2]->content().toStdString());
    // The log has a placeholder where the model's text would be, which keeps the content of the
    // conversation out of it.
    EXPECT_TRUE(logs.contains(QStringLiteral("Model attempted tool call but parsing failed: <private>")));
    // Once the correction has been built, the stored error must be gone, or it could be taken for
    // the error of a later reply.
    EXPECT_EQ(AgentServiceProbe::lastToolCallError(*service), std::nullopt);
}

TEST_F(RunLoop, StructurallyRepairedCallRunsAndLaterAnswerStands) {
    // The quotes around hi are not escaped, so this is not valid JSON. The repair has to work out
    // which quote really ends the string, and the query comes out with the inner quotes kept.
    script->add({R"(<tool_call>{"name": "web_search", "arguments": {"query": "say "hi" back"}}</tool_call>)"});
    script->add({"Here you go."});
    makeDefault();
    sendAndWait(QStringLiteral("search something for me"));
    ASSERT_EQ(searchTool->calls().size(), 1u);
    EXPECT_EQ(searchTool->calls()[0].get<ToolCallArgs::WebSearch>()->query, QStringLiteral("say \"hi\" back"));
    EXPECT_EQ(service->messages().last()->content(), QStringLiteral("Here you go."));
}

TEST_F(RunLoop, NudgesTowardToolsTwiceAtMost) {
    // The reply tells the user what to type instead of calling a tool, and that is what sets off
    // the nudge.
    const std::string instructions = "You can run ls -la in your terminal to list every file there.";
    for (int i = 0; i < 3; ++i)
        script->add({instructions});
    makeDefault();
    sendAndWait(QStringLiteral("list my files"));
    const auto inputs = script->recordedInputs();
    // Three inputs are the request and two nudges. The third reply reads just like the others but
    // is accepted as the answer.
    ASSERT_EQ(inputs.size(), 3u);
    const std::string nudge = "You MUST respond with a <tool_call> block containing {\"name\": \"tool_name\", "
                              "\"arguments\": {…}}. Do NOT write any other text. Pick the best tool and act now. User "
                              "request: list my files";
    EXPECT_EQ(inputs[1], nudge);
    EXPECT_EQ(inputs[2], nudge);
    // The user's message and the three replies make four; the nudges go to the model only and are
    // not shown.
    EXPECT_EQ(service->messages().size(), 4);

    // Short greetings are never nudged, even when "hi" is only part of a word.
    script->add({"You can ask me this anytime."});
    sendAndWait(QStringLiteral("thanks for that answer"));
    // The three inputs of the first message and this one make four, so no nudge was added.
    EXPECT_EQ(script->recordedInputs().size(), 4u);
}

TEST_F(RunLoop, ToolResultInputIsNeverNudged) {
    script->add({callReply("web_search", R"({"query": "x"})")});
    // By its wording and length this reply could draw a nudge, but it answers a tool result and
    // not a user's request, so it stands.
    script->add({"You can find the results above and you should read them carefully now."});
    makeDefault();
    sendAndWait(QStringLiteral("search x for me"));
    EXPECT_EQ(script->recordedInputs().size(), 2u);
}

TEST_F(RunLoop, TenCallLimitEndsWithTheMessage) {
    // The tenth call still runs its tool. The closing message comes from the service itself, which
    // is why no reply is queued for it.
    for (int i = 0; i < 10; ++i)
        script->add({callReply("web_search", R"({"query": "again"})")});
    makeDefault();
    sendAndWait(QStringLiteral("search forever"));
    EXPECT_EQ(searchTool->calls().size(), 10u);
    // The count stays at 10 when the limit ends the run, whereas a plain answer sets it back to 0.
    EXPECT_EQ(service->currentToolCallCount(), 10);
    EXPECT_EQ(service->messages().last()->content(),
              QStringLiteral("I've been working on this for a while but I'm having trouble completing the task. I can "
                             "continue if you want; and, you can guide me more."));
}

TEST_F(RunLoop, UnreadableCallsCountTowardTheLimit) {
    // The JSON breaks off inside the arguments, so there is no call to run, and yet each attempt
    // counts. Without that, a model that keeps sending broken calls could loop without end.
    for (int i = 0; i < 12; ++i)
        script->add({"<tool_call>{\"name\": \"web_search\", \"arguments\": {\"qu</tool_call>"});
    makeDefault();
    sendAndWait(QStringLiteral("search forever"));
    // Twelve replies are queued but only ten are used: the limit takes hold before the model is
    // asked again.
    EXPECT_EQ(script->recordedInputs().size(), 10u);
    EXPECT_TRUE(service->messages().last()->content().startsWith(QStringLiteral("I've been working on this")));
}

TEST_F(RunLoop, PlainReplyRestartsTheCount) {
    for (int i = 0; i < 4; ++i)
        script->add({callReply("web_search", R"({"query": "a"})")});
    script->add({"An answer in between, with enough words to not be a greeting at all."});
    makeDefault();
    sendAndWait(QStringLiteral("search a few times"));
    // The four calls are wiped from the count by the plain reply, so the next message starts again
    // from zero.
    EXPECT_EQ(service->currentToolCallCount(), 0);
    EXPECT_EQ(searchTool->calls().size(), 4u);
}

TEST_F(RunLoop, StopMidStream) {
    // The stream waits at the hold, so the stop is certain to fall after the first piece and
    // before the last one.
    script->add({"Partial ", kHold, "never shown"});
    makeDefault();
    service->sendMessage(QStringLiteral("tell me a long story"));
    ASSERT_TRUE(waitUntil([&] {
        // The counter belongs to a script that the running model call uses too, so it is read
        // under the script's mutex.
        std::lock_guard lock(script->mutex);
        return script->holdsReached == 1;
    }));
    EXPECT_TRUE(service->isProcessing());
    service->stopGeneration();
    // Processing is over as soon as stopGeneration returns, but the request itself winds down
    // later. The messages are therefore read only after the wait that follows.
    EXPECT_FALSE(service->isProcessing());
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    const AgentMessagePtr streamed = service->messages().last();
    EXPECT_FALSE(streamed->isStreaming());
    // The text received before the stop is kept, and it is trimmed: "Partial " becomes "Partial".
    EXPECT_EQ(streamed->content(), QStringLiteral("Partial"));
    EXPECT_EQ(service->messages().size(), 2);
    EXPECT_FALSE(service->hasActiveLLM());
}

TEST_F(RunLoop, NewMessageReplacesARunningOne) {
    script->add({kHold});
    script->add({"Second answer."});
    makeDefault();
    service->sendMessage(QStringLiteral("first question here"));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(script->mutex);
        return script->holdsReached == 1;
    }));
    // There is no call to stopGeneration here. Sending the second message is enough to cancel the
    // first run, which is still held in its stream.
    service->sendMessage(QStringLiteral("second question here"));
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    // The first reply was cut off before it gave any text, so a placeholder fills its message.
    // StopMidStream shows the other case, where partial text is kept.
    EXPECT_EQ(contents(), QStringList({QStringLiteral("first question here"), QStringLiteral("(Generation stopped)"),
                                       QStringLiteral("second question here"), QStringLiteral("Second answer.")}));
    EXPECT_FALSE(service->isProcessing());
}

TEST_F(RunLoop, FailedToolIsRetriedThroughTheModel) {
    int failures = 0;
    auto flaky =
        std::make_shared<ScriptedTool>(QStringLiteral("web_fetch"), QStringLiteral("Fetch."), QStringLiteral("{}"),
                                       [&failures](const ToolCallArgs&, std::stop_token) {
                                           ToolResult r;
                                           r.status = ToolResultStatus::failure;
                                           r.content = QStringLiteral("connection refused");
                                           // The counter is compared before it goes up, so this is
                                           // true for the first call only and the second failure
                                           // is final.
                                           r.isRetryable = failures++ == 0;
                                           // The two texts go different ways: content is sent to
                                           // the model, and errorMessage is shown to the user
                                           // behind the word [Failed].
                                           r.errorMessage = QStringLiteral("refused");
                                           return r;
                                       });
    // The service does not repeat the call by itself. It tells the model about the failure and the
    // model must call again, so the same reply is queued twice.
    script->add({callReply("web_fetch", R"({"url": "http://x"})")});
    script->add({callReply("web_fetch", R"({"url": "http://x"})")});
    script->add({"Could not fetch."});
    make({flaky});
    sendAndWait(QStringLiteral("fetch that page"));
    const auto inputs = script->recordedInputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[1], "[Tool failed, retrying] web_fetch: connection refused");
    EXPECT_EQ(inputs[2], "<tool_response>\nconnection refused\n</tool_response>");
    const auto& m = service->messages();
    // The retried call adds its card and a failed status only; the second failure is shown.
    EXPECT_EQ(statusOf(m[2])->status, QStringLiteral("Failed"));
    // Counting from 0: user text, first card, its failed status, second card, its status, and then
    // the failure shown at 5.
    EXPECT_EQ(m[5]->content(), QStringLiteral("[Failed] refused"));
}

TEST_F(RunLoop, StopReachesTheRetryBackOff) {
    auto failing = std::make_shared<ScriptedTool>(QStringLiteral("web_fetch"), QStringLiteral("Fetch."),
                                                  QStringLiteral("{}"), [](const ToolCallArgs&, std::stop_token) {
                                                      ToolResult r;
                                                      r.status = ToolResultStatus::timeout;
                                                      r.isRetryable = true;
                                                      return r;
                                                  });
    // More replies are queued than a stopped run may use, so a third call would really happen and
    // be counted.
    for (int i = 0; i < 4; ++i)
        script->add({callReply("web_fetch", R"({"url": "http://x"})")});
    make({failing});
    service->sendMessage(QStringLiteral("fetch that page"));
    ASSERT_TRUE(waitUntil([&] { return failing->calls().size() == 2; }));
    // The wait below allows 1500 ms, less than the 2 s back-off, so a stop that had to sit out the
    // back-off would not pass.
    service->stopGeneration();
    // The back-off for the second retry is 2 s; a stop ends it at once, and no third call is made.
    ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(failing->calls().size(), 2u);
}

TEST_F(RunLoop, GivesUpAfterTheThirdRetry) {
    std::vector<std::chrono::milliseconds> waits;
    // This has to be set before make, which builds the service with these dependencies.
    customize = [&](AgentService::Dependencies& deps) {
        // Stands in for the real back-off: it notes the requested time and returns true at once,
        // so the run goes on without any delay.
        deps.sleep = [&waits](std::chrono::milliseconds d, std::stop_token) {
            waits.push_back(d);
            return true;
        };
    };
    auto failing = std::make_shared<ScriptedTool>(QStringLiteral("web_fetch"), QStringLiteral("Fetch."),
                                                  QStringLiteral("{}"), [](const ToolCallArgs&, std::stop_token) {
                                                      ToolResult r;
                                                      r.status = ToolResultStatus::failure;
                                                      r.content = QStringLiteral("connection refused");
                                                      r.errorMessage = QStringLiteral("refused");
                                                      r.isRetryable = true;
                                                      return r;
                                                  });
    for (int i = 0; i < 4; ++i)
        script->add({callReply("web_fetch", R"({"url": "http://x"})")});
    script->add({"The page cannot be reached."});
    make({failing});
    orvanta::test::LogCapture logs;
    sendAndWait(QStringLiteral("fetch that page"));

    using std::chrono::milliseconds;
    // The wait doubles with each retry, from 1 s to 2 s to 4 s.
    EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000), milliseconds(4000)}));
    // One first try and three retries make four calls.
    EXPECT_EQ(failing->calls().size(), 4u);
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_TRUE(logs.contains(QStringLiteral("Tool 'web_fetch' failed: <private>. Retrying... (attempt %1/3)")
                                      .arg(attempt)));
    EXPECT_TRUE(logs.contains(QStringLiteral("Tool 'web_fetch' failed after 3 retries: <private>")));
    const auto inputs = script->recordedInputs();
    // The user's message, three retry notices and the final tool response make five.
    ASSERT_EQ(inputs.size(), 5u);
    EXPECT_EQ(inputs[3], "[Tool failed, retrying] web_fetch: connection refused");
    EXPECT_EQ(inputs[4], "<tool_response>\nconnection refused\n</tool_response>");
    // Only the fourth failure is shown as a result; the answer follows it.
    const auto& m = service->messages();
    EXPECT_EQ(m[m.size() - 2]->content(), QStringLiteral("[Failed] refused"));
    EXPECT_EQ(m.last()->content(), QStringLiteral("The page cannot be reached."));
}

TEST_F(RunLoop, AStopAtAnyStepBoundaryActsNoFurther) {
    // Names the moment at which the run is cut: when the status says that the tool is running,
    // when autopilot has just accepted the card, or when the card has just appeared. The last
    // value uses that same moment but sends a new message instead of stopping.
    enum class Boundary { beforeDispatch, afterAcceptance, beforePause, newMessageBeforePause };
    for (const Boundary boundary :
         {Boundary::beforeDispatch, Boundary::afterAcceptance, Boundary::beforePause, Boundary::newMessageBeforePause}) {
        SCOPED_TRACE(int(boundary));
        // Each round needs a script of its own, because replies left over from a stopped round
        // would otherwise be served to the next one.
        script = std::make_shared<Script>();
        auto search = std::make_shared<ScriptedTool>(QStringLiteral("web_search"));
        auto write = std::make_shared<ScriptedTool>(
            QStringLiteral("write_file"), QStringLiteral("Write."), QStringLiteral("{}"),
            [](const ToolCallArgs&, std::stop_token) {
                return confirmationResult(QStringLiteral("Write the file?"), QStringLiteral("~/notes.txt"));
            });
        if (boundary == Boundary::beforeDispatch)
            script->add({callReply("web_search", R"({"query": "weather"})")});
        else
            script->add({callReply("write_file", R"({"path": "~/notes.txt", "content": "hi"})")});
        // Answers the second message in the round that sends one. In the other rounds the run is
        // stopped before it should ask for this reply.
        script->add({"Fine."});
        make({search, write});
        // Only under autopilot does the service accept the card by itself during the run, so the
        // acceptance boundary needs it.
        service->setIsAutopilotMode(boundary == Boundary::afterAcceptance);

        // The stop comes from the main thread at the moment the run reaches the boundary.
        QMetaObject::Connection hook;
        const auto stopHere = [&] {
            // Disconnecting comes first, because stopping can change the messages again and would
            // then call this hook from within itself.
            QObject::disconnect(hook);
            // The new message is queued on the service's event loop, so that sendMessage does not
            // run inside the service's own messagesChanged signal. The stop is called directly, so
            // that it lands exactly on the boundary.
            if (boundary == Boundary::newMessageBeforePause)
                QMetaObject::invokeMethod(
                    service.get(), [&] { service->sendMessage(QStringLiteral("something else instead")); },
                    Qt::QueuedConnection);
            else
                service->stopGeneration();
        };
        hook = QObject::connect(service.get(), &AgentService::messagesChanged, [&] {
            const AgentMessagePtr last = service->messages().last();
            const auto& rich = last->richContent();
            if (!rich)
                return;
            if (const auto* status = rich->get<AgentRichContent::ToolStatus>();
                status && boundary == Boundary::beforeDispatch && status->status == QLatin1String("Running...")) {
                stopHere();
            } else if (const auto* card = rich->get<AgentRichContent::Confirmation>()) {
                // The card is added before autopilot answers it, so here the hook waits for the
                // card's own signal, which comes when the response is set.
                if (boundary == Boundary::afterAcceptance)
                    hook = QObject::connect(card->confirmation.get(), &AgentConfirmation::isRespondedChanged,
                                            stopHere);
                else
                    stopHere();
            }
        });
        service->sendMessage(QStringLiteral("do the thing"));
        ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
        QObject::disconnect(hook);

        EXPECT_TRUE(search->calls().empty()) << "dispatched after the stop";
        EXPECT_TRUE(write->confirmedCalls().empty()) << "acted after the stop";
        EXPECT_FALSE(service->isPendingUserResponse()) << "a stopped run never waits for the user";
        // A stop keeps a confirmation that was already prepared (the next message clears it); nothing else does.
        if (boundary != Boundary::beforePause) {
            EXPECT_FALSE(AgentServiceProbe::hasPendingAction(*service));
        }
        EXPECT_FALSE(service->isProcessing());
        if (boundary == Boundary::newMessageBeforePause) {
            // Only the old run is cut short; the new message gets its answer as usual.
            EXPECT_EQ(service->messages().last()->content(), QStringLiteral("Fine."));
        }
        // The service goes away while this round's tools and script still exist, and before the
        // next round replaces the script.
        service.reset();
    }
}

TEST_F(RunLoop, AskUserPausesAndTheAnswerStartsANewRun) {
    // ask_user is not one of the two tools passed to make. The service handles it itself and ends
    // the run with a question card.
    script->add({callReply("ask_user", R"({"question": "Which folder?", "options": ["Documents", "Desktop"]})")});
    script->add({"Looking in Desktop."});
    makeDefault();
    sendAndWait(QStringLiteral("find my report file"));
    EXPECT_TRUE(service->isPendingUserResponse());
    const auto* q = service->messages().last()->richContent()->get<AgentRichContent::Question>();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->question->options(), QStringList({QStringLiteral("Documents"), QStringLiteral("Desktop")}));
    // The call says nothing about free text, so this is the default.
    EXPECT_TRUE(q->question->allowFreeText());

    orvanta::test::LogCapture logs;
    // The answer is sent as an ordinary message. The service closes the open question first and
    // then starts a run with the text as its input.
    sendAndWait(QStringLiteral("Desktop"));
    EXPECT_TRUE(q->question->isResponded());
    EXPECT_TRUE(logs.contains(QStringLiteral("Auto-dismissed pending question: <private>")));
    EXPECT_EQ(script->recordedInputs().back(), "Desktop");
    EXPECT_EQ(service->messages().last()->content(), QStringLiteral("Looking in Desktop."));
}

TEST_F(RunLoop, ArchivesOldMessagesIntoTheSummary) {
    makeDefault();
    // Appending through the probe skips the model, so twenty messages are in place without a
    // single run. Even numbers are the user's, odd ones the agent's.
    for (int i = 0; i < 20; ++i)
        AgentServiceProbe::append(*service,
                                  AgentMessage::create(i % 2 ? AgentMessageRole::assistant() : AgentMessageRole::user(),
                                                       QStringLiteral("m%1").arg(i)));
    script->add({"ok then"});
    sendAndWait(QStringLiteral("one more message"));
    int archived = 0;
    for (const auto& m : service->messages())
        archived += m->isArchived() ? 1 : 0;
    // The twenty messages, the new one and its answer make 22. The oldest seven, m0 to m6, are
    // archived, and the summary holds just those, one to a line.
    EXPECT_EQ(archived, 7);
    EXPECT_EQ(AgentServiceProbe::conversationSummary(*service),
              QStringLiteral("User: m0\nAgent: m1\nUser: m2\nAgent: m3\nUser: m4\nAgent: m5\nUser: m6"));
}

TEST_F(RunLoop, TopicCallReplacesTopicsAndUsesAFreshSession) {
    script->add({"First answer."});
    script->add({"Second answer."});
    // The topic call does not use up a queued reply; it gets this text instead, so the two answers
    // above remain for the two messages.
    script->completeReply =
        R"(<tool_call>{"name": "update_topics", "arguments": {"topics": ["new subject", "first"]}}</tool_call>)";
    makeDefault();
    sendAndWait(QStringLiteral("help me plan a trip"));
    // The first message becomes the topic as it stands, without a topic call to the model.
    EXPECT_EQ(service->chatTopics(), QStringList{QStringLiteral("help me plan a trip")});
    EXPECT_TRUE(script->completePrompts.empty());
    EXPECT_EQ(AgentServiceProbe::strategy(*service), TemperatureStrategy::highCreativity);

    QSignalSpy updating(service.get(), &AgentService::isUpdatingTopicsChanged);
    sendAndWait(QStringLiteral("now fix my printer driver"));
    ASSERT_EQ(script->completePrompts.size(), 1u);
    EXPECT_EQ(service->chatTopics(), QStringList({QStringLiteral("new subject"), QStringLiteral("first")}));
    // The flag goes on and off once around the topic call.
    EXPECT_EQ(updating.count(), 2);
    EXPECT_FALSE(service->isUpdatingTopics());
    // One session for the first run, one for the topic call, one for the second run (its prompt lists the topics).
    ASSERT_EQ(script->created.size(), 3u);
    // The new topics must be in place before the second run's session is created, since its system
    // prompt already lists them.
    EXPECT_NE(script->created[2].systemPrompt.find("  1. new subject"), std::string::npos);
    // The strategy is chosen again for the second message: planning a trip gave highCreativity,
    // fixing a printer driver gives lowReliability.
    EXPECT_EQ(AgentServiceProbe::strategy(*service), TemperatureStrategy::lowReliability);
}

} // namespace
