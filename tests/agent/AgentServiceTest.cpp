/*
 * Drives an AgentService whose model replies come from a script, and checks what a user would see:
 * messages, cards, flags, signals and log lines. A test queues replies, builds the service with
 * make(), then acts on it from the main thread. To act in the middle of a run, it holds the reply
 * at kHold, and later releases, clears or detaches before waiting for the service to be idle.
 * Checks placed before that wait cover what a call changes by the time it returns; those after it
 * cover what the ending run leaves behind. The tests of stopped commands use a real child process.
 */
#include "agent/AgentTestSupport.h"
#include "support/LogCapture.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

#include <csignal>

using namespace orvanta::agent;
using namespace orvanta::agent::test;

namespace {

// Adds two things to the fixture: runs that stay inside a reply for as long as the test needs, and
// commands that are still running, both as a real process and as a card.
class Service : public ServiceFixture {
  protected:
    // Starts a run that waits inside the model's reply until it is stopped.
    void startHeldRun(const QString& text = QStringLiteral("tell me something long")) {
        script->add({"Working ", kHold});
        service->sendMessage(text);
        // The count must pass the number of holds already seen, not just be above zero: on the
        // second held run of a test holdsReached is already 1, so only 2 shows that the new run
        // has arrived. A failed ASSERT leaves this helper alone, and the test body goes on.
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(script->mutex);
            return script->holdsReached > heldRuns;
        }));
        ++heldRuns;
    }
    // Waits on isRequestRunning(), not isProcessing(): after a clear or a detach the latter is
    // false at once, while the cancelled request may still be winding down.
    void waitIdle() {
        ASSERT_TRUE(waitUntil([&] { return !service->isRequestRunning(); }));
    }

    // The shell puts sleep in the background and waits for it, so there is a tree of two
    // processes, in a process group apart from the test's own. Destroying the QProcess kills the
    // shell if it still runs.
    std::unique_ptr<QProcess> startSleeper() {
        auto p = std::make_unique<QProcess>();
        processes::startInOwnProcessGroup(*p);
        p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300 & wait")});
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    // A shell-output card of a command that still runs.
    std::pair<AgentMessagePtr, std::shared_ptr<ShellOutputData>> appendRunningShellCard() {
        // The caller gets the data object along with the message: the message's id is what a
        // process is registered under, and the data shows whether the service has closed the card.
        auto shell = ShellOutputData::create(QStringLiteral("sleep 300"));
        auto message = AgentMessage::create(AgentMessageRole::toolResult(QStringLiteral("shell_command")), QString(),
                                            AgentRichContent::shellOutput(shell));
        AgentServiceProbe::append(*service, message);
        return {message, shell};
    }

    // Held runs this test has seen begin. GoogleTest makes a new fixture for each test, so it
    // starts at 0 together with the new script.
    int heldRuns = 0;
};

// The log line sorts the names, while tools() keeps the order given: web_search is registered
// first and logged last.
TEST_F(Service, RegistersToolsAndLogsTheirNames) {
    orvanta::test::LogCapture logs;
    make({std::make_shared<ScriptedTool>(QStringLiteral("web_search")),
          std::make_shared<ScriptedTool>(QStringLiteral("app_install")),
          std::make_shared<ScriptedTool>(QStringLiteral("read_file"))});
    EXPECT_TRUE(logs.contains(QStringLiteral("Registered 3 agent tools: app_install, read_file, web_search")));
    EXPECT_EQ(service->tools().front()->name(), QStringLiteral("web_search")); // registration order kept
    EXPECT_NE(service->tool(QStringLiteral("read_file")), nullptr);
}

// "explanation" and "airplane" both contain "plan", so the first two cases expect a match inside a
// longer word; the next two expect capitals to make no difference. "list files" is the case that
// falls through to low reliability.
TEST_F(Service, TemperatureStrategyPerMessage) {
    const std::pair<const char*, TemperatureStrategy> cases[] = {
        {"give me an explanation", TemperatureStrategy::highCreativity},
        {"book an airplane", TemperatureStrategy::highCreativity},
        {"ORGANIZE my desk", TemperatureStrategy::highCreativity},
        {"what STRATEGY works", TemperatureStrategy::highCreativity},
        {"list files", TemperatureStrategy::lowReliability},
    };
    for (const auto& [text, strategy] : cases)
        EXPECT_EQ(AgentServiceProbe::detect(QString::fromUtf8(text)), strategy) << text;
}

// The first message ends in a pause, with a card waiting for an answer. The second must decline
// that card, forget the stored action and still get its own reply.
TEST_F(Service, NewMessageDeclinesAPendingConfirmation) {
    auto tool =
        std::make_shared<ScriptedTool>(QStringLiteral("write_file"), QStringLiteral("W."), QStringLiteral("{}"),
                                       [](const ToolCallArgs&, std::stop_token) {
                                           // The tool only asks here. A write would go through
                                           // executeAfterConfirmation(), so an empty
                                           // confirmedCalls() at the end proves that it was never
                                           // carried out.
                                           return confirmationResult(QStringLiteral("Write?"), QStringLiteral("x"));
                                       });
    // Replies are used in the order they are added: this one answers the first message, the next
    // one the second.
    script->add({R"(<tool_call>{"name": "write_file", "arguments": {"path": "a", "content": "b"}}</tool_call>)"});
    script->add({"Something else then."});
    make({tool});
    sendAndWait(QStringLiteral("write that file"));
    ASSERT_TRUE(service->isPendingUserResponse());
    // Taken now, because after the next message the last entry is the new reply and no longer the
    // card.
    const auto card = service->messages().last()->richContent()->get<AgentRichContent::Confirmation>()->confirmation;

    orvanta::test::LogCapture logs;
    sendAndWait(QStringLiteral("never mind, do something else"));
    EXPECT_TRUE(card->isResponded());
    EXPECT_FALSE(card->wasAccepted());
    EXPECT_FALSE(service->isPendingUserResponse());
    EXPECT_FALSE(AgentServiceProbe::pendingToolName(*service));
    EXPECT_FALSE(AgentServiceProbe::hasPendingAction(*service));
    // The log has a placeholder where the question "Write?" would stand.
    EXPECT_TRUE(logs.contains(QStringLiteral("Auto-declined pending confirmation: <private>")));
    EXPECT_EQ(service->messages().last()->content(), QStringLiteral("Something else then."));
    service->respondToConfirmation(true); // nothing waits any more
    EXPECT_FALSE(service->isRequestRunning());
    EXPECT_TRUE(tool->confirmedCalls().empty());
}

// Four messages cover the outcomes of a stop: a reply with nothing but white space gets a
// placeholder text, a partial reply keeps its text, a status still running becomes "Stopped", and
// a finished one stays "Done".
TEST_F(Service, StopFinalizesMessagesAndStatuses) {
    make();
    auto whitespace =
        AgentMessage::create(AgentMessageRole::assistant(), QStringLiteral("  \n"), std::nullopt, {}, true);
    whitespace->setIsThinking(true);
    auto partial =
        AgentMessage::create(AgentMessageRole::assistant(), QStringLiteral("half an"), std::nullopt, {}, true);
    auto running =
        AgentMessage::create(AgentMessageRole::assistant(), QString(),
                             AgentRichContent::toolStatus(QStringLiteral("t"), QStringLiteral("Running...")));
    auto done = AgentMessage::create(AgentMessageRole::assistant(), QString(),
                                     AgentRichContent::toolStatus(QStringLiteral("t"), QStringLiteral("Done")));
    for (const auto& m : {whitespace, partial, running, done})
        AgentServiceProbe::append(*service, m);
    AgentServiceProbe::setPendingUserResponse(*service, true);
    service->stopGeneration();
    EXPECT_EQ(whitespace->content(), QStringLiteral("(Generation stopped)"));
    EXPECT_FALSE(whitespace->isStreaming());
    EXPECT_FALSE(whitespace->isThinking());
    EXPECT_EQ(partial->content(), QStringLiteral("half an"));
    EXPECT_EQ(running->richContent()->get<AgentRichContent::ToolStatus>()->status, QStringLiteral("Stopped"));
    EXPECT_EQ(done->richContent()->get<AgentRichContent::ToolStatus>()->status, QStringLiteral("Done"));
    EXPECT_TRUE(service->isPendingUserResponse()); // a stop leaves the waiting card alone
}

TEST_F(Service, StopOnAnIdleServiceChangesNothing) {
    make();
    // The spies are made after make(), so signals sent while the service is built are not counted.
    QSignalSpy processing(service.get(), &AgentService::isProcessingChanged);
    QSignalSpy messages(service.get(), &AgentService::messagesChanged);
    service->stopGeneration();
    service->unloadModel();
    EXPECT_EQ(processing.count(), 0);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(Service, EveryRunPicksAThinkingPhrase) {
    make();
    std::set<int> picked;
    for (int i = 0; i < 12; ++i) {
        script->add({"ok"});
        sendAndWait(QStringLiteral("hi"));
        const int index = service->processingPhraseIndex();
        EXPECT_GE(index, 0);
        EXPECT_LT(index, AgentService::thinkingPhraseCount);
        picked.insert(index);
    }
    // A new pick at every start: twelve picks of thirteen phrases that all agree would be a one in 10^13 chance.
    EXPECT_GT(picked.size(), 1u);
}

// Unloading while a reply is held only sets a flag, and the session stays usable. Once the reply
// is released and the run ends, the flag is cleared and the session is gone.
TEST_F(Service, UnloadDuringARunIsDeferred) {
    make();
    startHeldRun();
    EXPECT_TRUE(service->hasActiveLLM());
    service->unloadModel();
    EXPECT_TRUE(AgentServiceProbe::pendingModelUnload(*service));
    EXPECT_TRUE(service->hasActiveLLM());
    script->release();
    waitIdle();
    EXPECT_FALSE(AgentServiceProbe::pendingModelUnload(*service));
    EXPECT_FALSE(service->hasActiveLLM());
}

TEST_F(Service, ClearConversationKeepsHistoryAndAttachment) {
    make();
    const QUuid pane = QUuid::createUuid();
    service->attachTerminal(pane);
    service->promptHistory().record(QStringLiteral("kept"));
    service->setChatMemory(QStringLiteral("a topic"));
    // The run is held so that the clear meets a request in progress; the checks up to waitIdle()
    // show what is reset by the time clearConversation() returns.
    startHeldRun();
    service->clearConversation();
    EXPECT_TRUE(service->messages().isEmpty());
    EXPECT_TRUE(service->chatTopics().isEmpty());
    EXPECT_FALSE(service->isProcessing());
    EXPECT_FALSE(service->hasActiveLLM());
    EXPECT_EQ(service->attachedTerminalPaneId(), pane);
    EXPECT_EQ(service->promptHistory().entries(), QStringList{QStringLiteral("kept")});
    waitIdle();
    EXPECT_TRUE(service->messages().isEmpty()); // the cancelled run adds nothing afterwards
}

TEST_F(Service, TerminalAttachment) {
    make();
    const QUuid tab1 = QUuid::createUuid(), tab2 = QUuid::createUuid();
    const QUuid paneA = QUuid::createUuid(), paneB = QUuid::createUuid();
    // Pane A has a buffer, so the fake directory reports a terminal for it; pane B has none, so it
    // has a tab but no terminal.
    terminals->panes[paneA] = {tab1, {}, QByteArray("$ ")};
    terminals->panes[paneB] = {tab2, {}, std::nullopt};
    orvanta::test::LogCapture logs;
    QSignalSpy changed(service.get(), &AgentService::attachedTerminalPaneIdChanged);

    service->attachTerminal(paneB);
    EXPECT_EQ(service->attachedTerminalSessionId(), tab2);
    EXPECT_EQ(service->attachedTerminal(), nullptr); // no widget yet
    // Attaching the same pane again must neither signal nor log, hence one signal and one log line
    // after two calls.
    service->attachTerminal(paneB);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(logs.texts().filter(QStringLiteral("Terminal attached")).size(), 1);

    startHeldRun();
    service->attachTerminal(paneA); // replaces at once, the request goes on
    EXPECT_EQ(service->attachedTerminalSessionId(), tab1);
    EXPECT_NE(service->attachedTerminal(), nullptr);
    EXPECT_TRUE(service->isProcessing());
    EXPECT_FALSE(service->hasActiveLLM()); // the next session gets a prompt for the new terminal

    service->detachTerminal();
    EXPECT_FALSE(service->isProcessing());
    EXPECT_FALSE(service->attachedTerminalPaneId());
    EXPECT_TRUE(logs.contains(QStringLiteral("Terminal detached (stopped active generation)")));
    // The detach has cancelled the run, but it must be over before the next held run begins.
    waitIdle();

    startHeldRun();
    service->detachTerminal(); // nothing attached: the request is left alone
    EXPECT_TRUE(service->isProcessing());
    // The directory knows no tab for this id, so the session id is empty although a pane counts as
    // attached. That is enough for the following detach to stop the run, which nothing releases;
    // without it waitIdle() would time out.
    service->attachTerminal(QUuid::createUuid()); // an id of no pane is accepted
    EXPECT_FALSE(service->attachedTerminalSessionId());
    service->detachTerminal();
    EXPECT_TRUE(logs.contains(QStringLiteral("Terminal detached (stopped active generation)")));
    waitIdle();
}

TEST_F(Service, StopToolKillsTheTreeAndMarksItsCards) {
    make();
    auto sleeper = startSleeper();
    const auto [message, shell] = appendRunningShellCard();
    auto replaced = std::make_shared<AgentProcess>(pid_t(0)); // the second registration replaces it
    service->registerProcess(replaced, message->id());
    service->registerProcess(std::make_shared<AgentProcess>(pid_t(sleeper->processId())), message->id());
    // One id in the list shows that the second registration took the place of the first and was
    // not added beside it.
    ASSERT_EQ(service->runningProcessIds(), QList<QUuid>{message->id()});

    service->stopTool(message->id());
    // The card is final as soon as the stop returns; the kill itself runs off the main thread.
    EXPECT_FALSE(shell->isRunning());
    EXPECT_EQ(shell->exitCode(), -1);
    EXPECT_TRUE(service->runningProcessIds().isEmpty());
    // The state is looked at first because waitForFinished() returns false for a process that has
    // already ended.
    EXPECT_TRUE(sleeper->state() == QProcess::NotRunning || sleeper->waitForFinished(10000));

    auto status =
        AgentMessage::create(AgentMessageRole::assistant(), QString(),
                             AgentRichContent::toolStatus(QStringLiteral("web_search"), QStringLiteral("Done")));
    AgentServiceProbe::append(*service, status);
    // No process is registered for this message, yet stopTool() marks its card, even one that says
    // "Done". stopGeneration() leaves such a card as it is.
    service->stopTool(status->id());
    EXPECT_EQ(status->richContent()->get<AgentRichContent::ToolStatus>()->status, QStringLiteral("Stopped"));
}

TEST_F(Service, NewMessageStopsRunningCommandsFirst) {
    script->add({"Fine."});
    make();
    auto sleeper = startSleeper();
    const auto [message, shell] = appendRunningShellCard();
    service->registerProcess(std::make_shared<AgentProcess>(pid_t(sleeper->processId())), message->id());
    // The old command must be off the list and its card closed with -1 when sendMessage() returns,
    // so these checks come before waitIdle().
    service->sendMessage(QStringLiteral("do something else instead"));
    EXPECT_TRUE(service->runningProcessIds().isEmpty());
    EXPECT_FALSE(shell->isRunning());
    EXPECT_EQ(shell->exitCode(), -1);
    waitIdle();
    EXPECT_TRUE(sleeper->state() == QProcess::NotRunning || sleeper->waitForFinished(10000));
    EXPECT_EQ(service->messages().last()->content(), QStringLiteral("Fine."));
}

TEST_F(Service, ProcessesRegisteredFromAWorkerThread) {
    make();
    const QUuid id = QUuid::createUuid();
    // Never a real process: an entry that has already ended is not killed by anything.
    auto ended = std::make_shared<AgentProcess>(pid_t(0));
    ended->markExited();
    std::atomic<bool> done{false};
    // Ends with a registration, so exactly one entry must remain; a call lost or run out of order
    // would leave none.
    std::thread worker([&] {
        service->registerProcess(ended, id);
        service->unregisterProcess(id);
        service->registerProcess(ended, id);
        done = true;
    });
    // The worker's calls wait for this thread, so keep it delivering them until the worker is through.
    const bool finished = waitUntil([&] { return done.load(); });
    // Joined before the ASSERT, which may return from the test: destroying a thread that is still
    // joinable ends the whole program.
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(service->runningProcessIds(), QList<QUuid>{id});
    service->unregisterProcess(id);
    service->unregisterProcess(id); // twice: no effect
    EXPECT_TRUE(service->runningProcessIds().isEmpty());
}

} // namespace
