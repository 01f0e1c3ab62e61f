// The tab bar's drag and drop: the gap a location points at, moves that keep the selected tab selected,
// taps during a drag, the watchdog, a tab closed during a drag; and the model's move itself.
#include "terminal/ui/PageFixture.h"

#include "terminal/ui/CircleIconButton.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

namespace {

// Drives a tab bar and its model through whole drags without a real mouse drag: dragTo feeds the
// bar a position, handleDragEnded releases the tab, and the checks read the bar's drag state and
// the model's order. The bar turns the position into a gap between tabs, while the model's move
// takes the index the tab ends at, so a drop converts one to the other. Drag age runs on the
// fixture's clock, which the tests advance by hand.
class TabBarTest : public test::PageFixture {
  protected:
    TabBarTest() {
        resetModel("/bin/sh");
        showOnTerminalPage();
    }
    void openTabs(int count) {
        while (model->terminalSessions().size() < count)
            model->addNewSession();
    }
    QStringList names() const { return model->terminalSessionNames(); }
    // A drag of `session` to `x` in the strip, as the button reports it.
    void dragTo(TerminalTabBarView& bar, const TerminalSessionPtr& session, double x) {
        bar.handleDragChanged(session, QPointF(10, 10), QPointF(x, 20));
    }
};

TEST(TabBarDrop, GapOfALocation) {
    // Tabs are 104 apart and the first starts at 8; the gap is (x - 8) / 104 rounded to the
    // nearest whole, halves up, then kept between 0 and count. 60 gives 0.5 and so gap 1, 59.9
    // falls just short and gives 0, and with no tabs even 2000 gives 0.
    const struct {
        double x;
        int count;
        int gap;
    } cases[] = {
        {7, 4, 0}, {8, 4, 0}, {60, 4, 1}, {59.9, 4, 0}, {8 + 104 * 1.5, 4, 2}, {8 + 104 * 3, 4, 3},
        {2000, 4, 4}, {-300, 4, 0}, {2000, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalTabBarView::insertionIndexFor(c.x, c.count), c.gap) << c.x;
}

TEST_F(TabBarTest, MovesKeepTheSelectedTabSelected) {
    const struct {
        const char* name;
        int from;
        // The index the tab has after the move, not a gap: 0 to 2 puts Terminal 1 third. With four
        // tabs, 4 is out of range and leaves order and selection alone.
        int to;
        int selected;
        QStringList order;
        // With index 1 selected, moving 0 to 2 pulls Terminal 2 back to 0, and moving 3 to 0
        // pushes it on to 2.
        int selectedAfter;
    } cases[] = {
        {"selected tab moves", 0, 2, 0, {"Terminal 2", "Terminal 3", "Terminal 1", "Terminal 4"}, 2},
        {"from before the selection to after it", 0, 2, 1, {"Terminal 2", "Terminal 3", "Terminal 1", "Terminal 4"}, 0},
        {"from after the selection to before it", 3, 0, 1, {"Terminal 4", "Terminal 1", "Terminal 2", "Terminal 3"}, 2},
        {"elsewhere", 2, 3, 0, {"Terminal 1", "Terminal 2", "Terminal 4", "Terminal 3"}, 0},
        {"out of range", 1, 4, 1, {"Terminal 1", "Terminal 2", "Terminal 3", "Terminal 4"}, 1},
        {"to itself", 2, 2, 1, {"Terminal 1", "Terminal 2", "Terminal 3", "Terminal 4"}, 1},
    };
    for (const auto& c : cases) {
        resetModel("/bin/sh");
        openTabs(4);
        model->setSelectedSessionIndex(c.selected);
        model->moveSession(c.from, c.to);
        EXPECT_EQ(names(), c.order) << c.name;
        EXPECT_EQ(model->selectedSessionIndex(), c.selectedAfter) << c.name;
    }
}

TEST_F(TabBarTest, DropsLandInTheirGap) {
    const struct {
        const char* name;
        int dragged;
        // Gap 3 for tab 0 means final index 2, because taking the tab out shifts the later ones
        // back by one. Gap 2 for tab 1 is its own right edge, so nothing moves, and 5000 is held
        // to gap 4, the end.
        double x;
        QStringList order;
    } cases[] = {
        {"first tab to gap 3 of 4", 0, 8 + 104 * 3, {"Terminal 2", "Terminal 3", "Terminal 1", "Terminal 4"}},
        {"last tab to gap 0", 3, 0, {"Terminal 4", "Terminal 1", "Terminal 2", "Terminal 3"}},
        {"gap beside itself", 1, 8 + 104 * 2, {"Terminal 1", "Terminal 2", "Terminal 3", "Terminal 4"}},
        {"past the end", 0, 5000, {"Terminal 2", "Terminal 3", "Terminal 4", "Terminal 1"}},
    };
    for (const auto& c : cases) {
        resetModel("/bin/sh");
        openTabs(4);
        model->setSelectedSessionIndex(c.dragged);
        TerminalTabBarView bar(model.get());
        // Kept by pointer, as the drop changes which tab this index names.
        const TerminalSessionPtr dragged = tab(c.dragged);
        dragTo(bar, dragged, c.x);
        ASSERT_EQ(bar.draggingSessionId(), dragged->id()) << c.name;
        EXPECT_NE(bar.floatingCopy(), nullptr) << c.name;
        EXPECT_TRUE(bar.insertionIndex().has_value()) << c.name;
        bar.handleDragEnded(dragged);
        EXPECT_EQ(names(), c.order) << c.name;
        EXPECT_EQ(model->currentTerminalSession(), dragged) << c.name;
        EXPECT_FALSE(bar.draggingSessionId().has_value()) << c.name;
        EXPECT_FALSE(bar.insertionIndex().has_value()) << c.name;
        EXPECT_EQ(bar.floatingCopy(), nullptr) << c.name;
    }
}

TEST_F(TabBarTest, ATapDuringADragSelectsNothing) {
    openTabs(3);
    model->setSelectedSessionIndex(0);
    QWidget window;
    auto* bar = new TerminalTabBarView(model.get(), &window);
    window.resize(800, 40);
    bar->resize(800, 40);
    window.show();
    dragTo(*bar, tab(0), 200);
    TerminalTabButtonView* third = bar->tabButtons().at(2);
    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    EXPECT_EQ(model->selectedSessionIndex(), 0);
    // The drag at 200 points at gap 2, since 192 / 104 is about 1.8, so this drop puts tab 0 at
    // index 1 and the third button stays third. The same click now selects, which shows that the
    // drag was what held it back.
    bar->handleDragEnded(tab(0));
    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    EXPECT_EQ(model->currentTerminalSession(), third->session());
}

TEST_F(TabBarTest, TheWatchdogDropsAStaleDrag) {
    openTabs(3);
    TerminalTabBarView bar(model.get());
    dragTo(bar, tab(1), 300);
    clock.advance(2.9);
    EXPECT_TRUE(bar.draggingSessionId().has_value());
    // Brings the drag's age to 3.1 s; the limit lies between the two readings.
    clock.advance(0.2);
    EXPECT_FALSE(bar.draggingSessionId().has_value());
    EXPECT_FALSE(bar.insertionIndex().has_value());
    EXPECT_EQ(bar.floatingCopy(), nullptr);
    // A release with no gap set only resets.
    const QStringList before = names();
    bar.handleDragEnded(tab(1));
    EXPECT_EQ(names(), before);
    // The same gesture's next report starts the drag again, with a new watchdog.
    dragTo(bar, tab(1), 310);
    EXPECT_TRUE(bar.draggingSessionId().has_value());
    // This is 5.1 s after the first report, so a watchdog still counting from there would already
    // have fired.
    clock.advance(2.0);
    EXPECT_TRUE(bar.draggingSessionId().has_value());
    clock.advance(1.1);
    EXPECT_FALSE(bar.draggingSessionId().has_value());
}

TEST_F(TabBarTest, ATabClosedDuringADragIsNotMoved) {
    openTabs(4);
    TerminalTabBarView bar(model.get());
    const TerminalSessionPtr last = tab(3);
    dragTo(bar, tab(0), 8 + 104 * 4); // gap 4: after the last tab
    ASSERT_EQ(bar.insertionIndex(), 4);
    // Two tabs are left after both closes, so the gap 4 noted earlier lies past the end and the
    // drop must leave the order alone.
    model->closeSession(3);
    model->closeSession(2);
    const QStringList before = names();
    bar.handleDragEnded(tab(0));
    EXPECT_EQ(names(), before);
    // A closed dragged tab: the drop only resets.
    dragTo(bar, tab(1), 8);
    const TerminalSessionPtr dragged = tab(1);
    model->closeSession(1);
    bar.handleDragEnded(dragged);
    EXPECT_FALSE(bar.draggingSessionId().has_value());
    EXPECT_EQ(model->terminalSessions().size(), 1);
    (void)last;
}

TEST_F(TabBarTest, ButtonsFollowTheTabs) {
    TerminalTabBarView bar(model.get());
    EXPECT_EQ(bar.tabButtons().size(), 1);
    QTest::mouseClick(bar.plusButton(), Qt::LeftButton, {}, bar.plusButton()->rect().center());
    ASSERT_EQ(model->terminalSessions().size(), 2);
    ASSERT_EQ(bar.tabButtons().size(), 2);
    EXPECT_TRUE(bar.tabButtons().at(1)->isSelected());
    EXPECT_FALSE(bar.tabButtons().at(0)->isSelected());
    // Moving reorders the buttons; each keeps its tab.
    const TerminalTabButtonView* second = bar.tabButtons().at(1);
    model->moveSession(1, 0);
    EXPECT_EQ(bar.tabButtons().at(0), second);
    EXPECT_EQ(bar.tabButtons().at(0)->session(), tab(0));
    model->setTerminalSessions({});
    EXPECT_TRUE(bar.tabButtons().isEmpty());
}

} // namespace
