// The tab bar's movements, on a clock the test moves: a tab's hover scale and its fill and outline, the drag's
// copy, dimming and indicator, the tabs stepping aside, the drop's spring and the reset. Each value is read at
// points of its curve and compared with the curve itself; the drawn tab is measured too. With
// ORVANTA_SCREENSHOT_DIR set, the bar is written there at the moments read.
#include "terminal/ui/ManualAnimationClock.h"
#include "terminal/ui/PageFixture.h"

#include "platform/Spring.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QDir>
#include <QEnterEvent>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

namespace {

double ease(double t, double duration) {
    static const QEasingCurve curve = platform::easeInOutCurve();
    return curve.valueForProgress(std::clamp(t / duration, 0.0, 1.0));
}

void enter(QWidget* widget) {
    QEnterEvent event(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// The width of the tab's frame as drawn: the run of pixels across its middle row that its fill and outline cover.
int drawnFillWidth(QWidget* button) {
    QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    button->render(&image, QPoint(), QRegion(), {}); // the tab's own drawing: no window background, no children
    const int y = image.height() / 2;
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) > 12) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

class TabMotionTest : public test::PageFixture {
  protected:
    TabMotionTest() {
        resetModel("/bin/sh");
        showOnTerminalPage();
    }
    void save(QWidget* widget, const QString& name) const {
        const QByteArray dir = qgetenv("ORVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black); // the notch's own background
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
    }
    // A tab bar in `window`, on screen, over four tabs.
    TerminalTabBarView* showBarWithFourTabs(QWidget& window) {
        while (model->terminalSessions().size() < 4)
            model->addNewSession();
        auto* bar = new TerminalTabBarView(model.get(), &window);
        window.resize(900, 40);
        bar->resize(900, 40);
        window.show();
        return bar;
    }
    static QList<int> tabPlaces(const TerminalTabBarView& bar) {
        QList<int> out;
        for (TerminalTabButtonView* b : bar.tabButtons())
            out << b->x();
        return out;
    }
    test::ManualAnimationClock animations;
};

TEST_F(TabMotionTest, HoverAndSelectionEaseInAFifteenthOfASecond) {
    // Drawn widths count whole pixels, and whether an antialiased edge pixel counts depends on where the scaled
    // edges fall: a one-letter name gives the tab its least width, the same in any font.
    tab(0)->setName(QStringLiteral("a"));
    TerminalTabButtonView button(model.get(), tab(0), 0, false, false, {});
    button.resize(button.sizeHint());
    button.show();
    button.setSelected(true);
    EXPECT_EQ(button.selectionProgress(), 0.0);
    animations.advanceBy(50);
    EXPECT_NEAR(button.selectionProgress(), ease(0.05, 0.15), 1e-3);
    animations.advanceBy(100);
    EXPECT_EQ(button.selectionProgress(), 1.0);
    const int restingWidth = drawnFillWidth(&button);

    enter(&button);
    EXPECT_EQ(button.scale(), 1.0);
    for (const int t : {30, 75, 120, 150}) {
        animations.advanceBy(t - (t == 30 ? 0 : t == 75 ? 30 : t == 120 ? 75 : 120));
        EXPECT_NEAR(button.scale(), 1.0 + 0.02 * ease(t / 1000.0, 0.15), 1e-4) << t;
        if (t == 75)
            save(&button, QStringLiteral("tab-hover-75ms"));
    }
    save(&button, QStringLiteral("tab-hover-settled"));
    EXPECT_EQ(button.scale(), TerminalTabButtonView::hoverScale);
    // Drawn 2 % wider about its centre.
    EXPECT_NEAR(drawnFillWidth(&button), restingWidth * 1.02, 1.0);

    leave(&button);
    animations.advanceBy(75);
    EXPECT_NEAR(button.scale(), 1.01, 1e-4);
    animations.advanceBy(75);
    EXPECT_EQ(button.scale(), 1.0);
    EXPECT_EQ(drawnFillWidth(&button), restingWidth);

    // The floating copy of a dragged tab is drawn at 1.05 and never hovers.
    TerminalTabButtonView copy(model.get(), tab(0), 0, true, true, {});
    copy.resize(copy.sizeHint());
    copy.show();
    enter(&copy);
    animations.advanceBy(150);
    EXPECT_EQ(copy.scale(), TerminalTabButtonView::dragScale);
    EXPECT_NEAR(drawnFillWidth(&copy), restingWidth * 1.05, 1.0);
}

TEST_F(TabMotionTest, DragStartAndGapsFollowTheirCurves) {
    QWidget window;
    TerminalTabBarView* bar = showBarWithFourTabs(window);
    const auto xs = [&] { return tabPlaces(*bar); };
    const QList<int> rest = xs();
    const int step = 3 + TerminalTabBarView::tabSpacing; // the indicator's width and one spacing
    TerminalTabButtonView* dragged = bar->tabButtons().at(0);

    bar->handleDragChanged(tab(0), QPointF(10, 10), QPointF(8 + 104 * 2, 20)); // gap 2
    ASSERT_EQ(bar->insertionIndex(), 2);
    EXPECT_EQ(bar->floatingCopyPresence(), 0.0);
    EXPECT_EQ(bar->indicatorOpacity(), 0.0);
    EXPECT_NEAR(bar->indicatorScale(), 0.1, 1e-9);
    for (const int t : {40, 80}) {
        animations.advanceBy(40);
        const double s = t / 1000.0;
        EXPECT_NEAR(bar->floatingCopyPresence(), ease(s, 0.1), 1e-3) << t;
        EXPECT_NEAR(bar->tabOpacity(dragged), 1.0 - 0.7 * ease(s, 0.15), 1e-3) << t;
        EXPECT_NEAR(bar->indicatorOpacity(), ease(s, 0.08), 1e-3) << t;
        EXPECT_NEAR(bar->indicatorScale(), 0.1 + 0.9 * ease(s, 0.08), 1e-3) << t;
        const QList<int> now = xs();
        EXPECT_EQ(now.mid(0, 2), rest.mid(0, 2)) << t; // the tabs before the gap stay
        for (int i = 2; i < 4; ++i)
            EXPECT_NEAR(now.at(i), rest.at(i) + step * ease(s, 0.08), 1.0) << t << " tab " << i;
        if (t == 40)
            save(&window, QStringLiteral("tab-drag-start-40ms"));
    }
    animations.advanceBy(70);
    EXPECT_EQ(bar->floatingCopyPresence(), 1.0);
    EXPECT_DOUBLE_EQ(bar->tabOpacity(dragged), TerminalTabBarView::draggedTabOpacity);
    save(&window, QStringLiteral("tab-drag-settled"));

    // Another gap: the indicator enters there again, the tabs between the gaps step back.
    bar->handleDragChanged(tab(0), QPointF(10, 10), QPointF(8 + 104 * 3, 20));
    ASSERT_EQ(bar->insertionIndex(), 3);
    animations.advanceBy(40);
    EXPECT_NEAR(bar->indicatorScale(), 0.1 + 0.9 * ease(0.04, 0.08), 1e-3);
    EXPECT_NEAR(xs().at(2), rest.at(2) + step * (1 - ease(0.04, 0.08)), 1.0);
    EXPECT_NEAR(xs().at(3), rest.at(3) + step, 1.0);
    animations.advanceBy(40);
    EXPECT_EQ(xs().at(2), rest.at(2));
}

TEST_F(TabMotionTest, ADropMovesOnTheSpringAndTheRestEases) {
    QWidget window;
    TerminalTabBarView* bar = showBarWithFourTabs(window);
    const auto xs = [&] { return tabPlaces(*bar); };
    const TerminalSessionPtr first = tab(0);
    TerminalTabButtonView* moving = bar->tabButtons().at(0);
    bar->handleDragChanged(first, QPointF(10, 10), QPointF(8 + 104 * 3, 20)); // gap 3: to index 2
    animations.advanceBy(200);
    const int from = moving->x();

    bar->handleDragEnded(first);
    ASSERT_EQ(tab(2), first);
    EXPECT_FALSE(bar->draggingSessionId().has_value());
    EXPECT_EQ(bar->floatingCopy(), nullptr);
    ASSERT_TRUE(bar->isLayoutMoving());
    QList<QPair<int, int>> travel; // time, x of the moved tab
    for (int t = 20; t <= 1000; t += 20) {
        animations.advanceBy(20);
        travel.append({t, moving->x()});
        if (t == 60)
            save(&window, QStringLiteral("tab-drop-60ms"));
        if (t == 100) {
            EXPECT_NEAR(bar->floatingCopyPresence(), 1 - ease(0.1, 0.2), 1e-3); // shrinking and fading away
            EXPECT_NEAR(bar->tabOpacity(moving), 0.3 + 0.7 * ease(0.1, 0.15), 1e-3);
            EXPECT_EQ(bar->indicatorOpacity(), 0.0);
        }
        if (t == 160) {
            EXPECT_EQ(bar->tabOpacity(moving), 1.0);
        }
        if (t == 60) {
            EXPECT_NEAR(bar->indicatorOpacity(), 1 - ease(0.06, 0.1), 1e-3);
            EXPECT_NEAR(bar->tabOpacity(moving), 0.3 + 0.7 * ease(0.06, 0.15), 1e-3);
        }
    }
    EXPECT_FALSE(bar->isLayoutMoving());
    EXPECT_EQ(bar->floatingCopyPresence(), 0.0); // the copy is gone
    const int to = moving->x();
    ASSERT_GT(to, from);
    const platform::Spring spring{0.3, 0.7};
    int highest = from;
    for (const auto& [t, x] : travel) {
        if (t <= 300) {
            EXPECT_NEAR(x, from + (to - from) * spring.value(t / 1000.0), 1.0) << t;
        }
        highest = std::max(highest, x);
    }
    EXPECT_GT(highest, to + 2) << "the spring overshoots its place";

    // A drop beside itself moves nothing: the tabs that stepped aside come back over 0.2 s.
    const QList<int> rest = xs();
    bar->handleDragChanged(tab(0), QPointF(10, 10), QPointF(8 + 104 * 1, 20)); // gap 1
    animations.advanceBy(200);
    const int aside = xs().at(1);
    ASSERT_EQ(aside, rest.at(1) + 3 + TerminalTabBarView::tabSpacing);
    bar->handleDragEnded(tab(0));
    animations.advanceBy(50);
    EXPECT_NEAR(xs().at(1), aside + (rest.at(1) - aside) * ease(0.05, 0.2), 1.0);
    animations.advanceBy(100);
    EXPECT_NEAR(xs().at(1), aside + (rest.at(1) - aside) * ease(0.15, 0.2), 1.0);
    animations.advanceBy(50);
    EXPECT_EQ(xs(), rest);

    // The watchdog's reset is not animated: the copy, the indicator and the gap go at once.
    bar->handleDragChanged(tab(0), QPointF(10, 10), QPointF(8 + 104 * 2, 20));
    animations.advanceBy(200);
    clock.advance(TerminalTabBarView::staleDragTimeout + 0.1);
    EXPECT_EQ(bar->floatingCopy(), nullptr);
    EXPECT_EQ(bar->floatingCopyPresence(), 0.0);
    EXPECT_EQ(bar->indicatorOpacity(), 0.0);
    EXPECT_FALSE(bar->isLayoutMoving());
    EXPECT_EQ(xs(), rest);
}

} // namespace
