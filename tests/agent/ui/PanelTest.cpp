// The chat panel as a whole: the notch page's resize handle, the header in both hosts, the topics popup, the
// autopilot, stop and clear buttons, and the model released when the panel leaves the screen.
#include "agent/ui/AgentHeader.h"
#include "agent/ui/AgentPanelState.h"
#include "agent/ui/ChatFixture.h"
#include "agent/ui/ChatStyle.h"
#include "agent/ui/ChipButton.h"
#include "agent/ui/NotchAgentView.h"
#include "notch/NotchViewRegistry.h"
#include "terminal/ui/ResizerButton.h"

#include <QMouseEvent>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using namespace orvanta::agent::ui::test;

namespace {

class PanelTest : public ChatFixture {
  protected:
    // The caller owns the page. It is shown and settled first, so the handle has its place before
    // a test drags it.
    std::unique_ptr<NotchAgentView> notchPage() {
        auto page = std::make_unique<NotchAgentView>(context(false));
        page->show();
        settle();
        return page;
    }
    // Reads the size from the settings, not from the widget, so tests can compare the two
    // separately.
    QSize storedSize() const {
        const settings::AppSettings* s = notchModel->appSettings();
        return {int(s->notchAgentWidth()), int(s->notchAgentHeight())};
    }
};

// Sends a mouse event straight to the target. The local position is worked out from the global one
// at each call, so a handle that moved during the drag still gets the right point. As Qt expects,
// a move names no button of its own, and `buttons` is the state after the event, which is why a
// release passes none.
void mouse(QWidget* target, QEvent::Type type, const QPointF& global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), target->window()->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST_F(PanelTest, DraggingTheCornerSizesThePanelWithinItsLimits) {
    struct Case {
        QSizeF delta;
        QRectF screen;
        QSize size;
    };
    // Each case starts from 970 by 728. Adding 100 and 50 gives 1070 by 778, within the limits.
    // Taking 400 off both gives 570 by 328, raised to 680 by 400. Adding 2000 to both gives 2970
    // by 2728, cut to 1440 by 900, nine tenths of the 1600 by 1000 screen.
    const Case cases[] = {
        {{100, 50}, {0, 0, 1600, 1000}, {1070, 778}},
        {{-400, -400}, {0, 0, 1600, 1000}, {680, 400}},
        {{2000, 2000}, {0, 0, 1600, 1000}, {1440, 900}},
        {{0, 0}, {0, 0, 500, 300}, {680, 400}}, // a screen below the minimum: the minimum wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta.width());
        screen = c.screen;
        // The previous case left its result in these same settings, so the start size is put back
        // before the page is made.
        notchModel->appSettings()->setNotchAgentWidth(970);
        notchModel->appSettings()->setNotchAgentHeight(728);
        auto page = notchPage();
        page->handleResizeStart(NotchAgentView::ResizeType::bottomRight);
        page->handleResize(c.delta);
        EXPECT_EQ(storedSize(), c.size);
        EXPECT_EQ(page->size(), c.size) << "the panel follows the stored size";
        page->handleResizeEnd();
    }
    // Without a drag that started, a change does nothing.
    auto page = notchPage();
    const QSize before = storedSize();
    page->handleResize(QSizeF(50, 50));
    EXPECT_EQ(storedSize(), before);
}

TEST_F(PanelTest, ARealDragOnTheHandleResizesAndSavesAfterASecond) {
    auto page = notchPage();
    terminal::ui::ResizerButton* handle = page->resizer();
    // A fixed global point: the later positions are offsets from it, not from wherever the handle
    // has moved to.
    const QPointF start = handle->mapToGlobal(QPointF(8, 8));
    mouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, start + QPointF(5, 0), Qt::LeftButton);
    EXPECT_FALSE(notchModel->isAgentResizing()) << "under 10 points it is no drag";
    mouse(handle, QEvent::MouseMove, start + QPointF(30, 20), Qt::LeftButton);
    EXPECT_TRUE(notchModel->isAgentResizing());
    EXPECT_TRUE(page->agentView()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the chat takes no clicks";
    // The travel counts from the press, including the part under the threshold: 970 + 30 and 728 +
    // 20.
    EXPECT_EQ(storedSize(), QSize(1000, 748));
    // The size is the one at the drag's start plus the pointer's whole travel, though the handle moved meanwhile.
    mouse(handle, QEvent::MouseMove, start + QPointF(100, 50), Qt::LeftButton);
    // 970 + 100 and 728 + 50. Adding this offset to the size after the last move would give 1100
    // by 798 instead.
    EXPECT_EQ(storedSize(), QSize(1070, 778));
    mouse(handle, QEvent::MouseButtonRelease, start + QPointF(100, 50), Qt::NoButton);
    EXPECT_FALSE(notchModel->isAgentResizing());
    EXPECT_FALSE(page->agentView()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The release ends the drag but only schedules the save, which the clock's next second carries
    // out.
    EXPECT_TRUE(notchModel->isAgentSizeSavePending());
    clock.advance(1.0);
    EXPECT_FALSE(notchModel->isAgentSizeSavePending());
    // A second settings object, so the values come from what was saved and not from the model's
    // own copy in memory.
    settings::AppSettings saved;
    EXPECT_EQ(saved.notchAgentWidth(), 1070);
    EXPECT_EQ(saved.notchAgentHeight(), 778);
}

TEST_F(PanelTest, TheBrandShowsByHostAndConversation) {
    int aboutShown = 0;
    notch::NotchViewRegistry::shared().setShowAboutPanel([&] { ++aboutShown; });
    for (bool popover : {false, true})
        for (bool messages : {false, true}) {
            SCOPED_TRACE(std::string(popover ? "popover" : "notch") + (messages ? ", messages" : ", empty"));
            // Drops the message an earlier round appended, so the empty case really is empty.
            service->clearConversation();
            if (messages)
                append(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("hi")));
            views.clear();
            AgentView* view = makeView(QSize(970, 728), popover);
            show(view);
            AgentHeader* header = view->header();
            EXPECT_EQ(header->titleText(), popover ? QStringLiteral("Tavrin") : QStringLiteral("Orvanta Tavrin"));
            // The brand is invisible in one case of four: the notch without messages.
            EXPECT_EQ(header->brandOpacity(), popover || messages ? 1.0 : 0.0);
            // Being enabled depends on the messages alone, so in an empty popover the brand is
            // visible but cannot be clicked.
            EXPECT_EQ(header->brandButton()->isEnabled(), messages);
            // A click in an earlier round may have closed the notch, so it is opened again before
            // each click.
            notchModel->setIsExpanded(true);
            aboutShown = 0;
            header->brandButton()->click();
            EXPECT_EQ(aboutShown, messages ? 1 : 0);
            EXPECT_EQ(notchModel->isExpanded(), !messages) << "the brand closes the notch";
        }
    // The registry is shared and the callback refers to a local counter, so it must be removed
    // before the test returns.
    notch::NotchViewRegistry::shared().setShowAboutPanel({});
}

TEST_F(PanelTest, TopicsShowInAPopupCutAt80Characters) {
    AgentView* view = makeView();
    show(view);
    AgentHeader* header = view->header();
    EXPECT_TRUE(header->topicsButton()->isHidden()) << "no topics, no refresh: no button";
    // One topic exactly at the limit and one a single character over it. The last character
    // differs, so a cut is easy to see.
    const QString eighty(80, QLatin1Char('a'));
    const QString eightyOne = QString(80, QLatin1Char('b')) + QLatin1Char('c');
    service->setChatMemory(eighty);
    service->setChatMemory(eightyOne); // the newest goes first
    EXPECT_FALSE(header->topicsButton()->isHidden());
    EXPECT_EQ(header->topicsButton()->labelText(), QStringLiteral("Topics (2)"));
    // The tooltip carries both topics in full, while the popup below shortens the longer one.
    EXPECT_EQ(header->topicsButton()->toolTip(),
              QStringLiteral("1. ") + eightyOne + QStringLiteral("\n2. ") + eighty);
    EXPECT_TRUE(header->topicsPopup()->isHidden());

    // Expanded beforehand, so that the click on the topics has something to close.
    view->state()->setIsContextExpanded(true);
    header->topicsButton()->click();
    EXPECT_TRUE(view->state()->isTopicExpanded());
    EXPECT_FALSE(view->state()->isContextExpanded()) << "opening the topics closes the long context pill";
    EXPECT_FALSE(header->topicsPopup()->isHidden());
    // The 81-character topic keeps its 80 b's and gains an ellipsis in place of the c. The
    // 80-character one stays whole.
    EXPECT_EQ(header->topicsPopup()->shownLines(),
              (QStringList{QStringLiteral("1. ") + QString(80, QLatin1Char('b')) + QStringLiteral("..."),
                           QStringLiteral("2. ") + eighty}));
    snapshot(view, QStringLiteral("panel-topics"));
    header->topicsButton()->click();
    EXPECT_TRUE(header->topicsPopup()->isHidden());

    // While topics are refreshed for a conversation without any, the button waits, disabled.
    EXPECT_EQ(topicsToolTipText({}, true), QStringLiteral("Updating topics..."));
    // A button on its own can be put straight into this state, without a running refresh.
    TopicsButton button;
    button.setState(0, true, false);
    EXPECT_EQ(button.labelText(), QStringLiteral("Topics (0)"));
    EXPECT_NE(button.indicator(), nullptr);
}

TEST_F(PanelTest, AutopilotStopAndClear) {
    AgentView* view = makeView();
    show(view);
    AgentHeader* header = view->header();
    EXPECT_EQ(header->autopilotButton()->toolTip(), QStringLiteral("Autopilot OFF — actions require approval"));
    header->autopilotButton()->click();
    EXPECT_TRUE(service->isAutopilotMode());
    EXPECT_EQ(header->autopilotButton()->toolTip(), QStringLiteral("Autopilot ON — actions auto-approved"));
    EXPECT_EQ(header->autopilotButton()->parts().first().value, QStringLiteral("bolt.fill"));

    EXPECT_TRUE(header->stopButton()->isHidden());
    // Sets the flag directly, so the stop button can be checked without a request or a model.
    AgentServiceProbe::setProcessing(*service, true);
    EXPECT_FALSE(header->stopButton()->isHidden());
    EXPECT_EQ(header->stopButton()->toolTip(), QStringLiteral("Stop generation"));
    header->stopButton()->click();
    EXPECT_FALSE(service->isProcessing());
    EXPECT_TRUE(header->stopButton()->isHidden());

    // Clear in the notch lets the terminal go; in the popover the assistant stays with its pane.
    const QUuid pane = QUuid::createUuid();
    for (bool popover : {false, true}) {
        // Drops the panel of the round before, so one panel at a time follows the service.
        views.clear();
        AgentView* panel = makeView(QSize(970, 728), popover);
        show(panel);
        service->attachTerminal(pane);
        append(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("hi")));
        panel->header()->clearButton()->click();
        EXPECT_TRUE(service->messages().isEmpty());
        // False for the notch, where the terminal is let go, and true for the popover, where the
        // pane stays attached.
        EXPECT_EQ(service->attachedTerminalPaneId().has_value(), popover);
        // The popover round leaves the pane attached, so it is detached here.
        service->detachTerminal();
    }
}

TEST_F(PanelTest, LeavingTheScreenReleasesTheModel) {
    placeModelFile();
    // The scripted answer stops at the hold after its first piece, which keeps the request running
    // until release() is called.
    script->add({"Hello", agent::test::kHold, " there"});
    AgentView* view = makeView();
    show(view);
    service->sendMessage(QStringLiteral("hi"));
    // Waits until the answer has reached the hold, so the panel is hidden in mid-stream. The count
    // is read under the script's mutex because the answer is produced on another thread.
    ASSERT_TRUE(agent::test::waitUntil([&] {
        std::lock_guard lock(script->mutex);
        return script->holdsReached > 0;
    }));
    ASSERT_TRUE(service->hasActiveLLM());
    // Closed while the answer streams: the model goes when the request ends.
    view->hide();
    // Hiding only marks the model for unloading. It stays in use while the request still runs.
    EXPECT_TRUE(AgentServiceProbe::pendingModelUnload(*service));
    EXPECT_TRUE(service->hasActiveLLM());
    // Lets the rest of the answer through. The request then ends, and the pending unload takes
    // effect.
    script->release();
    ASSERT_TRUE(agent::test::waitUntil([&] { return !service->isRequestRunning(); }));
    EXPECT_FALSE(service->hasActiveLLM());
}

} // namespace
