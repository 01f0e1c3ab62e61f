// The split views on a model whose panes run real shells: the tree drawn as views, the divider drag, the
// remembered extents during a panel resize, and the pane focus following a click.
#include "terminal/ui/SplitViews.h"
#include "terminal/ui/PageFixture.h"

#include "settings/AppSettings.h"

#include <QEnterEvent>
#include <QSignalSpy>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;
using test::drag;

namespace {

class SplitViewsTest : public test::PageFixture {
  protected:
    // The tab's root view in a window of `size`.
    SplitPaneView* showTab(int index, QSize size = {808, 400}) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* view = new SplitPaneView(model.get(), tab(index)->rootPane(), tab(index)->id(), window.get());
        view->setGeometry(QRect(QPoint(), size));
        window->show();
        return view;
    }
    // The pane view showing `pane` under `view`, or nothing.
    static PaneTerminalView* paneViewOf(QWidget* view, const TerminalPanePtr& pane) {
        for (PaneTerminalView* candidate : view->findChildren<PaneTerminalView*>()) {
            if (candidate->pane() == pane)
                return candidate;
        }
        return nullptr;
    }
    QRect geometryIn(QWidget* widget, QWidget* ancestor) const {
        return QRect(widget->mapTo(ancestor, QPoint()), widget->size());
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(SplitViewsTest, TheTreeIsDrawnAsNestedViewsHostingTheModelsWidgets) {
    model->splitPane(SplitAxis::horizontal); // A | B, B focused
    model->splitPane(SplitAxis::vertical);   // A | (B / C)
    const auto panes = tab(0)->allPanes();
    ASSERT_EQ(panes.size(), 3u);
    SplitPaneView* root = showTab(0, {808, 408});

    ASSERT_NE(root->containerView(), nullptr);
    EXPECT_EQ(root->paneView(), nullptr);
    SplitContainerView* outer = root->containerView();
    EXPECT_EQ(outer->axis(), SplitAxis::horizontal);
    ASSERT_NE(outer->secondView()->containerView(), nullptr);
    EXPECT_EQ(outer->secondView()->containerView()->axis(), SplitAxis::vertical);

    const QRect expected[] = {{0, 0, 400, 408}, {408, 0, 400, 200}, {408, 208, 400, 200}};
    for (size_t i = 0; i < panes.size(); ++i) {
        SCOPED_TRACE(i);
        PaneTerminalView* paneView = paneViewOf(root, panes[i]);
        ASSERT_NE(paneView, nullptr);
        EXPECT_EQ(geometryIn(paneView, root), expected[i]);
        EXPECT_EQ(paneView->terminal(), widgetOf(panes[i]));
        EXPECT_EQ(widgetOf(panes[i])->parentWidget(), paneView);
        EXPECT_EQ(widgetOf(panes[i])->size(), expected[i].size());
        EXPECT_TRUE(widgetOf(panes[i])->isVisible());
    }
    EXPECT_EQ(geometryIn(outer->divider(), root), QRect(400, 0, 8, 408));

    // Closing the middle pane folds its split node: the views follow, and the closed pane's widget is let go.
    QPointer<NotchTerminal> closed = widgetOf(panes[1]);
    model->closePane(panes[1]->id(), tab(0));
    ASSERT_NE(root->containerView(), nullptr);
    EXPECT_EQ(root->containerView()->secondView()->paneView()->pane(), panes[2]);
    EXPECT_EQ(paneViewOf(root, panes[1]), nullptr);
    EXPECT_TRUE(!closed || closed->parentWidget() == nullptr);
    EXPECT_EQ(widgetOf(panes[2])->parentWidget(), root->containerView()->secondView()->paneView());
    EXPECT_EQ(geometryIn(widgetOf(panes[2]), root), QRect(408, 0, 400, 408));

    // The views go, the widgets stay with the model.
    window = nullptr;
    EXPECT_EQ(model->terminals().size(), 2);
    EXPECT_EQ(widgetOf(panes[0])->parentWidget(), nullptr);
}

TEST_F(SplitViewsTest, IncompleteNodesAndMissingWidgetsShowNothing) {
    auto lone = std::make_shared<PaneNode>(SplitAxis::horizontal, std::make_shared<PaneNode>(tab(0)->focusedPane()),
                                           nullptr, 0.5);
    SplitPaneView incomplete(model.get(), lone, tab(0)->id());
    EXPECT_EQ(incomplete.paneView(), nullptr);
    EXPECT_EQ(incomplete.containerView(), nullptr);
    EXPECT_TRUE(incomplete.findChildren<QWidget*>().isEmpty());

    // A pane the model has no widget for: an empty area that still takes the focus on a click.
    auto stray = std::make_shared<TerminalPane>(QStringLiteral("stray"));
    model->splitPane(SplitAxis::horizontal);
    const QUuid focused = tab(0)->focusedPaneId();
    QWidget host;
    host.resize(300, 200);
    auto* view = new PaneTerminalView(model.get(), stray, tab(0)->id(), &host);
    view->resize(300, 200);
    activate(host);
    EXPECT_EQ(view->terminal(), nullptr);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(tab(0)->focusedPaneId(), stray->id());
    EXPECT_NE(tab(0)->focusedPaneId(), focused);

    // A click for a tab that is not in the model changes nothing.
    auto* orphan = new PaneTerminalView(model.get(), tab(0)->allPanes().front(), QUuid::createUuid(), &host);
    orphan->resize(50, 50);
    QTest::mouseClick(orphan, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(tab(0)->focusedPaneId(), stray->id());
    delete orphan; // hands its widget back
    EXPECT_EQ(model->terminals().size(), 2);
}

TEST_F(SplitViewsTest, DraggingTheDividerSetsTheRatioWithinItsBounds) {
    struct Case {
        const char* name;
        SplitAxis axis;
        QList<QPointF> steps;
        double ratio;
        bool dragged;
    };
    // T = 808 along the axis: the first child starts at 400.
    const Case cases[] = {
        {"short of 10 points", SplitAxis::horizontal, {{5, 0}, {9, 4}}, 0.5, false},
        {"right by 100", SplitAxis::horizontal, {{20, 0}, {100, 30}}, 500.0 / 808, true},
        {"up by 100", SplitAxis::vertical, {{0, -100}}, 300.0 / 808, true},
        {"far left stops at 0.15", SplitAxis::horizontal, {{-2000, 0}}, 0.15, true},
        {"far down stops at 0.85", SplitAxis::vertical, {{0, 2000}}, 0.85, true},
        {"back and forth ends where the pointer is",
         SplitAxis::horizontal,
         {{300, 0}, {-50, 0}, {10, 0}},
         410.0 / 808,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->splitPane(c.axis);
        const int last = int(model->terminalSessions().size()) - 1;
        SplitPaneView* root = showTab(last, c.axis == SplitAxis::horizontal ? QSize(808, 300) : QSize(300, 808));
        SplitContainerView* container = root->containerView();
        ASSERT_NE(container, nullptr);
        PaneDividerView* divider = container->divider();
        QSignalSpy ratioChanges(container->node().get(), &PaneNode::splitRatioChanged);

        drag(divider, QPointF(4, 4), c.steps, false);
        EXPECT_EQ(container->isDragging(), c.dragged);
        EXPECT_EQ(divider->handleColor().alphaF(), c.dragged ? 0.6f : 0.2f);
        drag(divider, QPointF(4, 4), {}, true); // release
        EXPECT_FALSE(container->isDragging());
        EXPECT_NEAR(container->node()->splitRatio(), c.ratio, 1e-9);
        EXPECT_EQ(ratioChanges.isEmpty(), !c.dragged);
        if (c.dragged) {
            // The children follow the ratio.
            const double first = (808 - 8) * c.ratio;
            EXPECT_EQ(axisExtent(c.axis, container->firstView()->size()), int(std::lround(first)));
        }
        model->addNewSession(); // a fresh tab with one pane for the next case
    }
}

TEST_F(SplitViewsTest, HoverBrightensTheDivider) {
    model->splitPane(SplitAxis::horizontal);
    SplitPaneView* root = showTab(0);
    PaneDividerView* divider = root->containerView()->divider();
    EXPECT_EQ(divider->handleColor(), QColor::fromRgbF(1, 1, 1, 0.2f));
    QEnterEvent enter(QPointF(4, 4), divider->mapTo(window.get(), QPointF(4, 4)), divider->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(divider, &enter);
    EXPECT_EQ(divider->handleColor(), QColor::fromRgbF(1, 1, 1, 0.4f));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(divider, &leave);
    EXPECT_FALSE(divider->isHovered());
}

TEST_F(SplitViewsTest, PanesKeepTheirExtentsInPointsWhileThePanelIsResized) {
    model->splitPane(SplitAxis::horizontal);
    SplitPaneView* root = showTab(0, {808, 300});
    SplitContainerView* container = root->containerView();
    EXPECT_EQ(container->cachedFirstSize(), 400);
    EXPECT_EQ(container->cachedSecondSize(), 400);

    // A divider drag changes no size; the extents to hold in the next resize follow it all the same.
    drag(container->divider(), QPointF(4, 4), {{-100, 0}});
    EXPECT_EQ(container->firstView()->width(), 297); // (800 × 300 / 808)
    EXPECT_DOUBLE_EQ(container->cachedFirstSize(), 800 * (300.0 / 808));

    const int first = container->firstView()->width();
    const int second = container->secondView()->width();
    model->setIsTerminalResizing(true);
    root->resize(1008, 320);
    EXPECT_EQ(container->firstView()->width(), first);
    EXPECT_EQ(container->secondView()->width(), second);
    EXPECT_EQ(container->secondView()->x(), first + 8);
    EXPECT_EQ(container->firstView()->height(), 320);
    root->resize(1108, 320);
    EXPECT_EQ(container->firstView()->width(), first);

    // When the resize ends the ratio applies to the new size, and a second resize holds those extents.
    model->setIsTerminalResizing(false);
    const double ratio = container->node()->splitRatio();
    EXPECT_EQ(container->firstView()->width(), int(std::lround(1100 * ratio)));
    const int afterFirst = container->firstView()->width();
    model->setIsTerminalResizing(true);
    root->resize(900, 320);
    EXPECT_EQ(container->firstView()->width(), afterFirst);
    model->setIsTerminalResizing(false);
    EXPECT_EQ(container->firstView()->width(), int(std::lround(892 * ratio)));
}

TEST_F(SplitViewsTest, FocusFollowsAClick) {
    model->splitPane(SplitAxis::horizontal);
    model->splitPane(SplitAxis::vertical);
    const auto panes = tab(0)->allPanes();
    SplitPaneView* root = showTab(0);
    activate(*window);
    showOnTerminalPage();
    ASSERT_EQ(tab(0)->focusedPaneId(), panes[2]->id());

    for (const size_t i : {size_t(0), size_t(1), size_t(2), size_t(0)}) {
        SCOPED_TRACE(i);
        NotchTerminal* widget = widgetOf(panes[i]);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(tab(0)->focusedPaneId(), panes[i]->id());
        EXPECT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, test::uiDeadlineMs));
        EXPECT_EQ(model->currentTerminal(), widget);
    }
    // A secondary click leaves the focus where it is.
    QTest::mouseClick(widgetOf(panes[1]), Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(tab(0)->focusedPaneId(), panes[0]->id());
    (void)root;
}

TEST_F(SplitViewsTest, TheTypingParticleSettingReachesEveryShownWidget) {
    model->splitPane(SplitAxis::horizontal);
    showTab(0);
    model->appSettings()->setEnableTypingConfettiEffect(false);
    for (const auto& pane : tab(0)->allPanes())
        EXPECT_FALSE(widgetOf(pane)->enableTypingConfettiEffect());
    model->appSettings()->setEnableTypingConfettiEffect(true);
    for (const auto& pane : tab(0)->allPanes())
        EXPECT_TRUE(widgetOf(pane)->enableTypingConfettiEffect());
}

TEST_F(SplitViewsTest, APageFadingOutAndItsSuccessorShareTheWidgets) {
    model->splitPane(SplitAxis::horizontal);
    QWidget leavingWindow;
    auto* leaving = new SplitPaneView(model.get(), tab(0)->rootPane(), tab(0)->id(), &leavingWindow);
    leaving->resize(600, 300);
    SplitPaneView* current = showTab(0);
    auto shownIn = [&](SplitPaneView* view) {
        for (const auto& pane : tab(0)->allPanes()) {
            PaneTerminalView* paneView = paneViewOf(view, pane);
            if (!paneView || paneView->terminal() != widgetOf(pane) || widgetOf(pane)->parentWidget() != paneView)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(shownIn(current)) << "the newest view shows the widgets";
    EXPECT_FALSE(paneViewOf(leaving, tab(0)->allPanes().front())->isHost());

    // A split while both live: the new pane's widget is shown by the newest page too, and stays with it
    // when the old page goes.
    model->splitPane(SplitAxis::vertical);
    EXPECT_TRUE(shownIn(current));
    delete leaving;
    EXPECT_TRUE(shownIn(current));
    for (const auto& pane : tab(0)->allPanes())
        EXPECT_TRUE(widgetOf(pane)->isVisible());

    // The other way round: when the newer view goes first, the older one shows the widgets again.
    auto* older = new SplitPaneView(model.get(), tab(0)->rootPane(), tab(0)->id(), &leavingWindow);
    auto* newer = new SplitPaneView(model.get(), tab(0)->rootPane(), tab(0)->id(), &leavingWindow);
    EXPECT_TRUE(shownIn(newer));
    delete newer;
    EXPECT_TRUE(shownIn(older));
    EXPECT_EQ(model->terminals().size(), 3);
}

} // namespace
