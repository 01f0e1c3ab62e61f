// The terminal page in the notch on a real X server: it takes the keyboard, panes take the focus from real
// clicks, and the corner handle follows a real drag. With ORVANTA_SCREENSHOT_DIR set, the screens are written
// there.
#include "terminal/ui/x11/TerminalPageX11Fixture.h"

#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/NotchTerminalView.h"
#include "terminal/ui/ResizerButton.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using terminal::NotchTerminal;
using terminal::SplitAxis;
using terminal::ui::NotchTerminalView;

namespace {

class TerminalPageX11Test : public test::TerminalPageX11Fixture {
  protected:
    // Counts the pixels in rect with a grey value above 90, adding 0 or 1 for each. QRect's
    // right() and bottom() are the last pixels inside, hence the <=. The rect must lie within the
    // image.
    static int inkIn(const QImage& image, const QRect& rect) {
        int ink = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                ink += qGray(image.pixel(x, y)) > 90;
        return ink;
    }
    // The global rectangle serves as pixel coordinates in a shot of the whole screen, which
    // matches while the primary screen starts at (0, 0) with a scale of 1.
    QRect onScreenRect(QWidget* widget) const { return QRect(widget->mapToGlobal(QPoint()), widget->size()); }
};

TEST_F(TerminalPageX11Test, ThePageOpensInTheNotchAndTakesTheKeyboard) {
    EXPECT_EQ(panel->size(), QSize(1000, 690));
    ASSERT_TRUE(waitForPrompts());
    NotchTerminal* terminal = model->currentTerminal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->hasFocus(); }, test::x11DeadlineMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "echo typed-through-x"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    // Waits for the command's output, not just its typed line, so the keys must have gone through
    // the X server to the shell and the result come back. While there is no output yet, value_or
    // makes it an empty string.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return terminal->lastCommandOutput().value_or(QString()).contains("typed-through-x"); },
                        test::x11DeadlineMs));
    const QImage image = shot(QStringLiteral("x11-terminal-one-tab"));
    EXPECT_GT(inkIn(image, onScreenRect(terminal)), 100);
}

TEST_F(TerminalPageX11Test, APaneTakesTheFocusFromARealClick) {
    // Builds a 2x2 grid: the first split gives two panes, then each of them is focused and split
    // in turn. Both are taken from the list before the later splits change it.
    model->splitPane(SplitAxis::horizontal);
    const auto top = model->terminalSessions().front()->allPanes();
    model->terminalSessions().front()->setFocusedPaneId(top[0]->id());
    model->splitPane(SplitAxis::vertical);
    model->terminalSessions().front()->setFocusedPaneId(top[1]->id());
    model->splitPane(SplitAxis::vertical);
    ASSERT_TRUE(waitForPrompts());
    const auto panes = model->terminalSessions().front()->allPanes();
    ASSERT_EQ(panes.size(), 4u);
    NotchTerminal* first = model->terminals().value(panes[0]->id());
    ASSERT_TRUE(pointerTo(onScreen(first, QPoint(40, 40))));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }, test::x11DeadlineMs));
    EXPECT_EQ(model->terminalSessions().front()->focusedPaneId(), panes[0]->id());
    const QImage image = shot(QStringLiteral("x11-terminal-split-2x2"));
    // Each pane is checked by itself, so a single blank one fails the test even when the others
    // show text.
    for (const auto& pane : panes)
        EXPECT_GT(inkIn(image, onScreenRect(model->terminals().value(pane->id()))), 50);
}

TEST_F(TerminalPageX11Test, TheCornerFollowsARealDrag) {
    ASSERT_TRUE(waitForPrompts());
    terminal::ui::ResizerButton* handle = panel->resizer();
    // The same point of the handle is grabbed here and compared below, so the handle must have
    // moved by exactly the pointer's travel.
    const QPoint start = onScreen(handle, QPoint(8, 8));
    ASSERT_TRUE(pointerTo(start));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // One fast drag that stops: a few large moves, then the pointer rests. The corner must be under it, not
    // somewhere on the way (the centred panel grows on both sides, by twice the pointer's travel in width).
    for (const QPoint step : {QPoint(25, 10), QPoint(45, 40), QPoint(60, 60)}) {
        // The steps are offsets from start, not from the previous position, so the last one leaves
        // the pointer at start + (60, 60).
        ASSERT_TRUE(pointerTo(start + step));
        QTest::qWait(5);
    }
    const QPoint end = start + QPoint(60, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTerminalResizing(); }, test::x11DeadlineMs));
    // The height grows by the pointer's vertical travel alone: 690 + 60 = 750.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model->appSettings()->notchTerminalHeight() == 690 + 60; }, test::x11DeadlineMs));
    QTest::qWait(300);
    // The setting can hold its final value while the view is still moving, so the handle's
    // position is compared only once the view has settled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, test::x11DeadlineMs));
    shot(QStringLiteral("x11-terminal-resizing"));
    EXPECT_EQ(onScreen(handle, QPoint(8, 8)), end) << "the corner is under the resting pointer";
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    // The corner is measured again after the release, since ending the resize must not move it or
    // change the size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTerminalResizing(); }, test::x11DeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, test::x11DeadlineMs));
    EXPECT_EQ(onScreen(handle, QPoint(8, 8)), end);
    // The pointer went 60 to the right and the centred panel gains that much on both sides, so the
    // width is 1000 + 2 * 60 = 1120.
    EXPECT_EQ(model->appSettings()->notchTerminalWidth(), 1000 + 120);
    EXPECT_EQ(model->appSettings()->notchTerminalHeight(), 690 + 60);
    shot(QStringLiteral("x11-terminal-resized"));
}

} // namespace
