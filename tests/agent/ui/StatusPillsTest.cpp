/*
 * Checks the pills in the chat header: the figures and colours behind the gauges, the texts they
 * show collapsed and expanded, and the menu of the terminal picker. Some tests take the pills from
 * a real header by slot, which needs them registered before the view is made; others build a pill
 * directly on the fixture's context. Either way a change goes in through the service, the notch
 * model or a pane, and is read back from the pill's label, tooltip or menu. Usage figures are
 * compared with the service's own numbers, not with fixed ones.
 */
#include "ChatFixture.h"
#include "agent/ui/ChatStyle.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "agent/ui/AgentHeader.h"
#include "agent/ui/StatusPills.h"
#include "terminal/PaneNode.h"

#include <QDir>
#include <QMenu>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using platform::SystemColor;

namespace {

// The pill registry is shared by the whole process, so registration in the constructor is paired
// with a clear in the destructor; otherwise one test's pills would still be there in the next.
class Pills : public orvanta::agent::ui::test::ChatFixture {
  protected:
    Pills() { registerStatusPills(); }
    ~Pills() override { AgentHeaderPills::shared().clear(); }

    QStringList menuTexts(TerminalPickerPill& pill) {
        // Built without a parent, the menu belongs to the caller, and the unique_ptr frees it.
        std::unique_ptr<QMenu> menu(pill.buildMenu(nullptr));
        QStringList texts;
        // Flattens the menu so that one list comparison covers order, separators and enabled
        // state: a separator becomes "---", and a disabled entry gets " [off]" after its text.
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("---") : a->text() + (a->isEnabled() ? "" : " [off]"));
        return texts;
    }
    // Matches the raw action text, so doubled ampersands and double spaces have to be given as the
    // menu holds them; null means no such entry.
    QAction* menuAction(QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
};

TEST_F(Pills, ContextGauge) {
    struct Case {
        int used, budget;
        SystemColor color;
        int percent;
    };
    // Each colour keeps its upper limit: 600 of 1000 is still green and 610 yellow, 850 still
    // yellow and 860 red. A budget of 0 gives 0 percent instead of a division by zero, and 6000 of
    // 5000 gives 120, so the percentage is not capped at 100.
    const Case cases[] = {
        {100, 0, SystemColor::green, 0},  {3100, 5000, SystemColor::yellow, 62}, {600, 1000, SystemColor::green, 60},
        {610, 1000, SystemColor::yellow, 61}, {850, 1000, SystemColor::yellow, 85}, {860, 1000, SystemColor::red, 86},
        {6000, 5000, SystemColor::red, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        const double f = contextFraction(c.used, c.budget);
        EXPECT_EQ(contextColor(f), c.color);
        EXPECT_EQ(contextPercent(f), c.percent);
    }
}

TEST_F(Pills, IterationHue) {
    struct Case {
        int count;
        double hue;
    };
    // The hue falls evenly from 0.33 to 0 over ten iterations: at 4 it is 0.33 * (1 - 4/10) =
    // 0.198. Past ten it stays at 0, as 11 shows, and does not go negative.
    for (const Case c : {Case{0, 0.33}, Case{4, 0.198}, Case{10, 0.0}, Case{11, 0.0}}) {
        SCOPED_TRACE(c.count);
        EXPECT_NEAR(iterationHue(c.count), c.hue, 1e-9);
        // The tolerance is wider than for the bare hue because QColor stores its components as
        // rounded integers.
        EXPECT_NEAR(iterationColor(c.count).hsvHueF(), c.hue, 2e-3);
        EXPECT_NEAR(iterationColor(c.count).hsvSaturationF(), 0.8, 2e-3);
    }
}

TEST_F(Pills, HeaderPillsTextsAndExpansion) {
    AgentView* view = makeView();
    show(view);
    AgentHeader* header = view->findChild<AgentHeader*>();
    ASSERT_TRUE(header);
    auto* context = qobject_cast<ContextWindowPill*>(header->pillSlot(AgentHeaderPills::Slot::contextWindow));
    auto* iterations = qobject_cast<IterationsPill*>(header->pillSlot(AgentHeaderPills::Slot::toolIterations));
    auto* picker = qobject_cast<TerminalPickerPill*>(header->pillSlot(AgentHeaderPills::Slot::terminalPicker));
    // qobject_cast gives null both for an empty slot and for a pill of another type, so this one
    // check covers both before the pointers are used.
    ASSERT_TRUE(context && iterations && picker);
    EXPECT_EQ(context->labelText(), QStringLiteral("Ctx"));
    EXPECT_EQ(context->toolTip(), QStringLiteral("Context window usage"));
    EXPECT_EQ(iterations->labelText(), QStringLiteral("0/10"));
    EXPECT_FALSE(iterations->isVisible()) << "no request runs";

    // Expanding the context pill closes the topics popup; the iterations pill leaves both alone.
    AgentPanelState* state = view->state();
    ASSERT_TRUE(state);
    // The topics popup is opened first so that the click has something to close.
    state->setIsTopicExpanded(true);
    context->click();
    EXPECT_TRUE(state->isContextExpanded());
    EXPECT_FALSE(state->isTopicExpanded());
    // The expected text is worked out from the service's current usage with the same helpers, so
    // the test does not depend on how tokens are counted.
    const auto [used, budget] = service->contextTokenUsage();
    EXPECT_EQ(context->labelText(), QStringLiteral("%1 / %2 tokens (%3%)")
                                        .arg(used)
                                        .arg(budget)
                                        .arg(contextPercent(contextFraction(used, budget))));
    state->setIsTopicExpanded(true);
    // No request runs, so this pill is still hidden; the click changes its state all the same.
    iterations->click();
    EXPECT_TRUE(state->isIterationsExpanded());
    EXPECT_TRUE(state->isTopicExpanded());
    EXPECT_EQ(iterations->labelText(), QStringLiteral("Iterations: 0/10"));
    snapshot(header, QStringLiteral("pills-expanded"));
}

TEST_F(Pills, TheContextPillFollowsAReplyAsItStreams) {
    AgentPanelState state;
    // The pill works without a header or a view here. The state is declared before it and so
    // outlives it, as the pill keeps using the pointer.
    ContextWindowPill pill(context(), &state);
    pill.click(); // expanded: the numbers show
    const AgentMessagePtr reply = AgentMessage::create(AgentMessageRole::assistant(), QString());
    reply->setIsStreaming(true);
    append(reply);
    // The separator is part of the match: without it a used count of 12 would also match a label
    // that starts with "123 / ".
    const auto shows = [&](int used) {
        return pill.labelText().startsWith(QString::number(used) + QStringLiteral(" / "));
    };
    // Each text is ten times longer than the one before, so the usage differs in each round and a
    // label left from the last round cannot match.
    for (const int length : {400, 4000, 40000}) {
        SCOPED_TRACE(length);
        reply->setContent(QString(length, u'a'));
        // The pill may catch up later than the message changes, so the label is polled for up to 5
        // s, and the usage is read afresh on each try.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(service->contextTokenUsage().first); }, 5000))
            << pill.labelText().toStdString();
    }
    // The text of a tool call the reply writes counts too.
    const int before = service->contextTokenUsage().first;
    reply->setToolCallContent(QString(4000, u'b'));
    // Without a rise in usage the old label would already match, and the wait below would prove
    // nothing.
    ASSERT_GT(service->contextTokenUsage().first, before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(service->contextTokenUsage().first); }, 5000));
}

TEST_F(Pills, ThePickerFollowsARenameOfTheAttachedPane) {
    TerminalPickerPill picker(context());
    notchModel->addNewSession();
    const terminal::TerminalSessionPtr tab = notchModel->terminalSessions().last();
    const terminal::TerminalPanePtr pane = terminal::allPanes(tab->rootPane())[0];
    service->attachTerminal(pane->id());
    // No refresh() and no event loop run follow the rename, so the picker has to hear of it
    // directly from the pane.
    pane->setName(QStringLiteral("db"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Attached to db — click to change"));
    // Kept for comparison: the longer name must widen the size hint as well as change the text, or
    // a layout would go on giving the pill its old width.
    const int narrow = picker.sizeHint().width();
    pane->setName(QStringLiteral("database migrations"));
    EXPECT_EQ(picker.faceText(), QStringLiteral("database migrations"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Attached to database migrations — click to change"));
    EXPECT_GT(picker.sizeHint().width(), narrow);
    // Split, the pane is still followed; the pane that is not attached is not.
    notchModel->splitPane(terminal::SplitAxis::horizontal);
    const auto panes = terminal::allPanes(tab->rootPane());
    ASSERT_EQ(panes.size(), 2);
    // The test does not rely on where the split puts the new pane; it takes whichever of the two
    // is not the attached one.
    const terminal::TerminalPanePtr other = panes[0] == pane ? panes[1] : panes[0];
    other->setName(QStringLiteral("other"));
    pane->setName(QStringLiteral("db2"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Attached to db2 — click to change"));
}

TEST_F(Pills, PickerOverRealTabsAndPanes) {
    AgentView* view = makeView();
    TerminalPickerPill picker(context());
    notchModel->setTerminalSessions({});
    // The face and tooltip are brought up to date by hand after the sessions are emptied; the menu
    // texts come from a menu built anew on each call.
    picker.refresh();
    EXPECT_EQ(menuTexts(picker), QStringList{QStringLiteral("No terminals available [off]")});
    EXPECT_EQ(picker.faceText(), QStringLiteral("Attach"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Attach a terminal pane"));

    notchModel->addNewSession();
    ASSERT_EQ(notchModel->terminalSessions().size(), 1);
    const terminal::TerminalPanePtr first = terminal::allPanes(notchModel->terminalSessions()[0]->rootPane())[0];
    // Qt reads a single & in an action's text as a shortcut marker, so the picker has to double it
    // for the name to show as typed.
    first->setName(QStringLiteral("a&b"));
    // A lone pane goes by its name alone, and the separator closes the list even when nothing is
    // attached.
    EXPECT_EQ(menuTexts(picker), (QStringList{QStringLiteral("a&&b"), QStringLiteral("---")}));

    notchModel->splitPane(terminal::SplitAxis::horizontal);
    notchModel->splitPane(terminal::SplitAxis::vertical);
    notchModel->addNewSession();
    const auto tabs = notchModel->terminalSessions();
    ASSERT_EQ(tabs.size(), 2);
    const auto split = terminal::allPanes(tabs[0]->rootPane());
    ASSERT_EQ(split.size(), 3);
    split[1]->setName(QStringLiteral("logs"));
    split[1]->setCwd(QStringLiteral("/home/ann/project/src"));
    const auto single = terminal::allPanes(tabs[1]->rootPane());
    single[0]->setName(QStringLiteral("zsh"));
    // Pane numbers start at 1 and appear where a tab has more than one pane, so "zsh" in the
    // second tab has none. The last folder of the working directory, "src" from
    // /home/ann/project/src, follows after two spaces. The third pane's name is read from the pane
    // because the test never sets it.
    const QStringList entries{QStringLiteral("a&&b (Pane 1)"), QStringLiteral("logs (Pane 2)  (src)"),
                              split[2]->name() + QStringLiteral(" (Pane 3)"), QStringLiteral("zsh"),
                              QStringLiteral("---")};
    EXPECT_EQ(menuTexts(picker), entries);

    // Choosing an entry attaches; the face and the tooltip follow; the current entry detaches.
    {
        // Triggering the action directly chooses the entry without opening the menu, which would
        // need the event loop.
        std::unique_ptr<QMenu> menu(picker.buildMenu(nullptr));
        menuAction(*menu, QStringLiteral("logs (Pane 2)  (src)"))->trigger();
    }
    EXPECT_EQ(service->attachedTerminalPaneId(), split[1]->id());
    EXPECT_EQ(picker.faceText(), QStringLiteral("logs"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Attached to logs — click to change"));
    EXPECT_EQ(menuTexts(picker), entries + QStringList{QStringLiteral("Detach Terminal")});
    // Entries are counted across all tabs in menu order, so index 1 is the second pane of the
    // first tab.
    EXPECT_TRUE(picker.entries()[1].isCurrent);
    // Pictures without running the event loop, which would let the shells rename their panes.
    if (const QString folder = qEnvironmentVariable("ORVANTA_UI_SNAPSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        // The picker was never shown and no layout has sized it, so it has to take its own size
        // before it is grabbed.
        picker.adjustSize();
        grab(&picker).save(folder + QStringLiteral("/picker-attached.png"));
        std::unique_ptr<QMenu> menu(picker.buildMenu(nullptr));
        menu->adjustSize();
        grab(menu.get()).save(folder + QStringLiteral("/picker-menu.png"));
    }
    {
        std::unique_ptr<QMenu> menu(picker.buildMenu(nullptr));
        menuAction(*menu, QStringLiteral("logs (Pane 2)  (src)"))->trigger();
    }
    EXPECT_FALSE(service->attachedTerminalPaneId());
    EXPECT_EQ(picker.faceText(), QStringLiteral("Attach"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Attach a terminal pane"));

    // A pane that went away still counts as attached, under "Terminal".
    service->attachTerminal(QUuid::createUuid());
    // A fresh UUID matches no pane, so there is no name to show; the attachment still stands in
    // the service, and the menu has to offer a way to end it.
    EXPECT_EQ(picker.faceText(), QStringLiteral("Terminal"));
    EXPECT_EQ(menuTexts(picker).last(), QStringLiteral("Detach Terminal"));
    {
        std::unique_ptr<QMenu> menu(picker.buildMenu(nullptr));
        menuAction(*menu, QStringLiteral("Detach Terminal"))->trigger();
    }
    EXPECT_FALSE(service->attachedTerminalPaneId());

    // No menu while a request runs.
    AgentServiceProbe::setProcessing(*service, true);
    EXPECT_FALSE(picker.isEnabled());
    AgentServiceProbe::setProcessing(*service, false);
    EXPECT_TRUE(picker.isEnabled());
    Q_UNUSED(view);
}

} // namespace
