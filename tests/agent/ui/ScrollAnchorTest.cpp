// Keeping the chat at its newest content: the near-bottom rule, flips reported once, the 0.08 s throttle, and
// which new messages bring the list down.
#include "agent/ui/ChatFixture.h"
#include "agent/ui/ChatScrollAnchor.h"
#include "agent/ui/MessageListView.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace orvanta;
using namespace orvanta::agent;
using namespace orvanta::agent::ui;
using namespace orvanta::agent::ui::test;

TEST(ScrollViewRef, NearTheBottomMeansWithin100Points) {
    ScrollViewRef ref;
    // With no scroll view set, the answer is true, so a list that is not yet known counts as being
    // at its end.
    EXPECT_TRUE(ref.isNearBottom()) << "before a scroll view is known";
    // The area sits in a unique_ptr so that it can be destroyed before ref at the end of the test;
    // the content widget belongs to the area once setWidget() has taken it.
    auto area = std::make_unique<QScrollArea>();
    auto* content = new QWidget;
    area->setWidget(content);
    area->resize(300, 400);
    area->show();
    ref.setScrollView(area.get());
    // Read after show(), because a frame can take part of the 400 pixels; the cases are built from
    // the real viewport height, so their scroll ranges come out exact.
    const int viewport = area->viewport()->height();
    struct Case {
        int contentHeight;
        int distanceFromBottom;
        bool near;
    };
    // The limit is inclusive. Content of viewport + 500 gives the bar a maximum of 500: at
    // distance 100 the value is 400 and counts as near, at 101 it is 399 and does not. Content no
    // taller than the viewport leaves a maximum of 0, so the list is at its end by definition.
    const Case cases[] = {{viewport - 10, 0, true}, {viewport, 0, true},    {viewport + 500, 0, true},
                          {viewport + 500, 100, true}, {viewport + 500, 101, false}, {viewport + 500, 500, false}};
    for (const Case& c : cases) {
        content->resize(280, c.contentHeight);
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum() - c.distanceFromBottom);
        EXPECT_EQ(ref.isNearBottom(), c.near) << c.contentHeight << " / " << c.distanceFromBottom;
    }
    // Once the area is destroyed the answer turns to false, the opposite of the one given before
    // any view was set. The ref therefore has to notice the destruction and must not go on using
    // the old pointer.
    area.reset();
    EXPECT_FALSE(ref.isNearBottom()) << "once the scroll view is gone";
}

// Tells flips from mere movement by setting many bar positions and comparing the whole list of
// reports, so an extra report fails the test as surely as a missing one.
TEST(ScrollViewRef, ReportsOnlyFlips) {
    ScrollViewRef ref;
    QScrollArea area;
    auto* content = new QWidget;
    content->resize(280, 3000);
    area.setWidget(content);
    area.resize(300, 400);
    area.show();
    ref.setScrollView(&area);
    QList<bool> reports;
    // Set after setScrollView(), so anything reported while attaching would not be in the list.
    ref.onNearBottomChanged = [&](bool near) { reports << near; };
    QScrollBar* bar = area.verticalScrollBar();
    // The bar already stands at 0, so the first step moves nothing. The three reports come at 10
    // (false), at the maximum (true) and at maximum - 300 (false); 500, maximum - 50 and the last
    // 0 stay on the same side of the limit.
    for (int value : {0, 10, 500, bar->maximum(), bar->maximum() - 50, bar->maximum() - 300, 0})
        bar->setValue(value);
    EXPECT_EQ(reports, (QList<bool>{false, true, false}));
    // The content growing under a list at the bottom is a flip too.
    bar->setValue(bar->maximum());
    // Returning to the maximum was a flip to true, which is dropped here so that the growth is
    // judged alone.
    reports.clear();
    // 500 more pixels raise the bar's maximum while its value stays put, leaving the list 500 from
    // the end. Listening to value changes alone would miss this; the range has to be watched too.
    content->resize(280, 3500);
    EXPECT_EQ(reports, QList<bool>{false});
}

TEST(StreamingScrollAnchor, AtMostOneScrollEvery80Milliseconds) {
    platform::ManualScheduler clock;
    QList<double> scrolls;
    StreamingScrollAnchor anchor(clock, 0.08, [&] { scrolls << clock.now(); });
    // Three changes 0.02 s apart after a quiet period: one at once, one trailing 0.08 s after it.
    clock.advance(5);
    // The changes fall at 5.00, 5.02 and 5.04. The first scrolls at once, the second has to wait
    // until 5.08, and the third is covered by that same pending scroll, hence two scrolls and not
    // three.
    for (int i = 0; i < 3; ++i) {
        anchor.throttledScroll();
        clock.advance(0.02);
    }
    clock.advance(0.5);
    ASSERT_EQ(scrolls.size(), 2);
    EXPECT_DOUBLE_EQ(scrolls[0], 5.0);
    EXPECT_NEAR(scrolls[1], 5.08, 1e-9);
    // A long burst: never two within 0.08 s, and the last change is followed by a scroll.
    scrolls.clear();
    // This burst starts at 5.56, and its last change comes at 5.56 + 0.49 = 6.05.
    for (int i = 0; i < 50; ++i) {
        anchor.throttledScroll();
        clock.advance(0.01);
    }
    // Gives a trailing scroll that is still pending time to run before the list is read.
    clock.advance(1);
    for (qsizetype i = 1; i < scrolls.size(); ++i)
        EXPECT_GE(scrolls[i] - scrolls[i - 1], 0.08 - 1e-9);
    // The bound is 6.07, later than the last change at 6.05, so a scroll made before that change
    // cannot satisfy it.
    EXPECT_GE(scrolls.last(), 5.58 + 0.49 - 1e-9);
}

namespace {

// Gives the tests a chat long enough to scroll, and a wait that covers both the manual clock's
// world and the real-time animation.
class ChatScrolling : public ChatFixture {
  protected:
    AgentView* longChat() {
        placeModelFile();
        for (int i = 0; i < 30; ++i)
            append(AgentMessage::create(i % 2 ? AgentMessageRole::assistant() : AgentMessageRole::user(),
                                        QStringLiteral("Message %1 with enough words to take a line or two of room "
                                                       "in the chat panel's list.")
                                            .arg(i)));
        // The view is made after the 30 messages are in place, so it opens onto an existing
        // history and does not see them arrive one by one.
        AgentView* view = makeView(QSize(700, 500));
        show(view);
        waitForScrolling();
        return view;
    }
    QScrollBar* bar(AgentView* view) const { return view->scrollArea()->verticalScrollBar(); }
    void waitForScrolling() {
        // Settling comes before the wait so that a scroll still queued can start its animation,
        // and again after it for whatever the animation's end sets off.
        settle();
        QTest::qWait(250); // a 0.15 s scroll animation runs on the real clock
        settle();
    }
};

TEST_F(ChatScrolling, OpensAtTheEnd) {
    AgentView* view = longChat();
    // Proves that the messages overflow the view; with a maximum of 0 the next check would hold
    // for a list that never scrolled.
    EXPECT_GT(bar(view)->maximum(), 0);
    EXPECT_EQ(bar(view)->value(), bar(view)->maximum());
    EXPECT_FALSE(view->isScrolledUp());
    EXPECT_TRUE(view->jumpButton()->isHidden());
}

TEST_F(ChatScrolling, ASentMessageBringsTheListDownAReplyDoesNot) {
    AgentView* view = longChat();
    bar(view)->setValue(0);
    waitForScrolling();
    EXPECT_TRUE(view->isScrolledUp());
    EXPECT_FALSE(view->jumpButton()->isHidden());

    append(AgentMessage::create(AgentMessageRole::assistant(), QStringLiteral("An answer arrives.")));
    waitForScrolling();
    EXPECT_EQ(bar(view)->value(), 0) << "the reader stays where they are";
    EXPECT_TRUE(view->isScrolledUp());

    // The list is still at the top here, so it is the user's role that brings it down, not its
    // position.
    append(AgentMessage::create(AgentMessageRole::user(), QStringLiteral("And my next question.")));
    waitForScrolling();
    EXPECT_EQ(bar(view)->value(), bar(view)->maximum());
    EXPECT_FALSE(view->isScrolledUp());
}

TEST_F(ChatScrolling, AStreamingReplyIsFollowedOnlyFromNearTheBottom) {
    AgentView* view = longChat();
    auto reply = AgentMessage::create(AgentMessageRole::assistant(), QString(), std::nullopt, {}, true);
    append(reply);
    waitForScrolling();
    QString text;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("More and more of the answer, line %1.\n\n").arg(i);
        reply->setContent(text);
        // 0.1 s is longer than the 0.08 s throttle, so a scroll held back by it falls due before
        // the check in each round.
        clock.advance(0.1);
        waitForScrolling();
        EXPECT_EQ(bar(view)->value(), bar(view)->maximum()) << i;
    }
    // Scrolled up more than 100 points, the list stays put while the reply grows.
    bar(view)->setValue(bar(view)->maximum() - 300);
    waitForScrolling();
    // The absolute value is kept, not the distance from the end, since growth of the reply moves
    // the end but must not move the reader.
    const int value = bar(view)->value();
    reply->setContent(text + QStringLiteral("Even more."));
    clock.advance(0.1);
    waitForScrolling();
    EXPECT_EQ(bar(view)->value(), value);
    EXPECT_TRUE(view->isScrolledUp());
    // The jump button goes back to the end.
    view->jumpButton()->click();
    waitForScrolling();
    EXPECT_EQ(bar(view)->value(), bar(view)->maximum());
    EXPECT_FALSE(view->isScrolledUp());
}

} // namespace
