// The assistant reads the notch's real tabs and panes, and closing the attached pane or its tab detaches it.
#include "agent/AgentService.h"
#include "agent/AgentTestSupport.h"
#include "agent/NotchTerminalDirectory.h"
#include "notch/NotchModel.h"
#include "overlay/PerformanceManager.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"
#include "terminal/NotchTerminal.h"
#include "terminal/TerminalSession.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// The order of the members matters. The clock and the low power fake come before the performance
// manager, whose constructor takes their addresses, and the model comes last so that it is
// destroyed before the objects its environment points to.
class TerminalWiringTest : public agent::test::ServiceFixture {
  protected:
    TerminalWiringTest() : performance(&lowPower, &clock) {
        // Set before the model is built, so that the shell does not depend on the account running
        // the test.
        qputenv("SHELL", "/bin/bash");
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        environment.performanceManager = &performance;
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
    }

    platform::ManualScheduler clock;
    orvanta::test::FakeWorkspace workspace;
    orvanta::test::FakeLowPowerMode lowPower;
    overlay::PerformanceManager performance;
    std::unique_ptr<notch::NotchModel> model;
};

TEST_F(TerminalWiringTest, DirectoryReadsTheNotchTabsPanesAndWidgets) {
    model->addNewSession();
    // One call gives two tabs because the model starts with one of its own.
    ASSERT_EQ(model->terminalSessions().size(), 2);
    const terminal::TerminalSessionPtr second = model->terminalSessions().at(1);
    const terminal::TerminalPanePtr pane = second->focusedPane();
    ASSERT_TRUE(pane);

    agent::NotchTerminalDirectory directory(model.get());
    EXPECT_EQ(directory.tabContainingPane(pane->id()), second->id());
    EXPECT_FALSE(directory.tabContainingPane(QUuid::createUuid()));
    EXPECT_EQ(directory.terminal(pane->id()), model->terminals().value(pane->id()));

    terminal::NotchTerminal* widget = directory.terminal(pane->id());
    ASSERT_TRUE(widget);
    // Waits for the shell's first OSC 133 mark, which shells send around prompts and commands, so
    // that the text is not typed before the shell is ready.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, 30000));
    widget->sendText(QStringLiteral("echo wiring-$((6*7))\n"));
    // The typed line holds $((6*7)), so its echo on the screen cannot match; "wiring-42" appears
    // only once the shell has run the command.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return directory.activeBufferText(pane->id()).value_or(QByteArray()).contains("wiring-42"); }, 30000));
    // Polled separately, since the output can be on the screen before the command is recorded as
    // finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return directory.paneInfo(pane->id())->lastCommand.has_value(); }, 30000));
    EXPECT_EQ(directory.paneInfo(pane->id())->lastCommand, QStringLiteral("echo wiring-$((6*7))"));
    EXPECT_FALSE(directory.paneInfo(QUuid::createUuid()));
}

// With three tabs the attached pane is in the one at index 2. Closing index 0 moves that tab down
// to index 1, which is why the second close uses 1.
TEST_F(TerminalWiringTest, ClosingTheAttachedTabDetachesTheAssistant) {
    model->addNewSession();
    model->addNewSession();
    const QUuid paneId = model->terminalSessions().at(2)->focusedPane()->id();

    agent::AgentService::Dependencies deps;
    deps.sessionFactory = agent::test::scriptedFactory(script);
    deps.modelFiles = modelFiles;
    deps.terminals = std::make_shared<agent::NotchTerminalDirectory>(model.get());
    deps.machineInfo = &agent::test::testMachine;
    agent::AgentService service(std::move(deps));
    // The model knows the service only through these three callbacks: read the attached pane,
    // detach it, attach another.
    model->setAssistantAttachment({[&] { return service.attachedTerminalPaneId(); },
                                   [&] { service.detachTerminal(); },
                                   [&](const QUuid& id) { service.attachTerminal(id); }});

    service.attachTerminal(paneId);
    model->closeSession(0); // another tab: stays attached
    EXPECT_EQ(service.attachedTerminalPaneId(), paneId);
    model->closeSession(1); // the attached pane's tab
    EXPECT_FALSE(service.attachedTerminalPaneId());
}

} // namespace
