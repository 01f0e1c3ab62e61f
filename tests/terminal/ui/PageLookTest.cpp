// What the terminal panel looks like: one tab, a 2 × 2 split and a resize in progress, grabbed offscreen.
// The pictures are checked for what must show; with ORVANTA_SCREENSHOT_DIR set they are also written there.
#include "terminal/ui/PageFixture.h"

#include "settings/AppSettings.h"
#include "terminal/ui/CWDButton.h"
#include "terminal/ui/NotchTerminalView.h"
#include "terminal/ui/OverlaySlot.h"
#include "terminal/ui/ResizerButton.h"
#include "terminal/ui/SessionTerminalView.h"
#include "terminal/ui/SplitViews.h"

#include <QDir>
#include <QImage>
#include <QVBoxLayout>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

namespace {

// Stands a real panel on a larger black widget, drives it through the model and simulated mouse
// input, then renders the whole widget to an image and looks for bright pixels. Each test readies
// the shells with waitForPrompts(), takes its picture with look() and passes hasInk() an area,
// mostly one worked out by rectIn(). Those areas are in backdrop coordinates, which double as
// pixel coordinates in the picture. Nothing is compared with a stored image, so the exact glyphs
// do not matter.
class PageLookTest : public test::PageFixture {
  protected:
    PageLookTest() {
        // At 900 × 520 on a backdrop of 1100 × 700 the panel leaves 200 free on the right and 180
        // below: a strip that must stay dark in OneTab, and room to grow by 120 × 90 in
        // ResizeInProgress.
        model->appSettings()->setNotchTerminalWidth(900);
        model->appSettings()->setNotchTerminalHeight(520);
        backdrop.setAutoFillBackground(true);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, Qt::black);
        backdrop.setPalette(palette);
        backdrop.resize(1100, 700);
        // The backdrop owns the panel as its child, so this raw pointer is not deleted here.
        panel = new NotchTerminalView(model.get(), &backdrop);
        panel->move(0, 0);
        showOnTerminalPage();
        activate(backdrop);
    }

    // Covers the panes of every session, hidden tabs included. The deadline starts afresh for each
    // pane; a pane without a widget, or one that times out, ends the wait with false.
    bool waitForPrompts() {
        for (const auto& session : model->terminalSessions()) {
            for (const auto& pane : session->allPanes()) {
                NotchTerminal* widget = widgetOf(pane);
                if (!widget || !QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, test::uiDeadlineMs))
                    return false;
            }
        }
        // The last output is painted.
        QTest::qWait(100);
        return true;
    }

    // Pending events run first so that queued layout changes reach the grab. The image is returned
    // whether or not a directory is set, so the checks do not depend on the written files.
    QImage look(const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = backdrop.grab().toImage();
        const QByteArray dir = qgetenv("ORVANTA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
        return image;
    }

    // Some pixel in `rect` is far from black.
    static bool hasInk(const QImage& image, const QRect& rect, int threshold = 90) {
        // QRect's bottom() and right() are the last row and column inside it, hence <=. The
        // rectangle must lie within the image, as QImage::pixel() gives no meaningful value
        // outside it.
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (qGray(image.pixel(x, y)) > threshold)
                    return true;
            }
        }
        return false;
    }

    QRect rectIn(QWidget* widget) const { return QRect(widget->mapTo(&backdrop, QPoint()), widget->size()); }

    QWidget backdrop;
    NotchTerminalView* panel;
};

TEST_F(PageLookTest, OneTab) {
    ASSERT_TRUE(QDir::home().mkpath(QStringLiteral("projects/orvanta")));
    ASSERT_TRUE(waitForPrompts());
    widgetOf(tab(0)->focusedPane())->sendText(QStringLiteral("cd ~/projects/orvanta && ls -a\r"));
    // While the directory is unknown the empty fallback fails the suffix test, so the wait goes
    // on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentCwd().value_or(QString()).endsWith("orvanta"); },
                                test::uiDeadlineMs));
    QTest::qWait(500); // the chip's pulse settles
    const QImage image = look(QStringLiteral("terminal-one-tab"));
    EXPECT_EQ(image.size(), QSize(1100, 700));
    CWDButton* chip = panel->page()->bottomToolbar()->cwdButton();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->shownText(), QStringLiteral("~/projects/orvanta"));
    EXPECT_TRUE(hasInk(image, rectIn(chip)));
    EXPECT_TRUE(hasInk(image, rectIn(widgetOf(tab(0)->focusedPane())))) << "the prompt shows";
    // Columns 920 to 1069 start 20 beyond the panel's right edge at 900.
    EXPECT_FALSE(hasInk(image, QRect(920, 0, 150, 700))) << "nothing beyond the panel";
}

TEST_F(PageLookTest, TwoByTwoSplit) {
    model->splitPane(SplitAxis::horizontal);
    // Taken before the further splits: splitPane() acts on the focused pane, and these two ids let
    // each half be focused and split in turn, whatever the tree looks like by then.
    const auto top = tab(0)->allPanes();
    tab(0)->setFocusedPaneId(top[0]->id());
    model->splitPane(SplitAxis::vertical);
    tab(0)->setFocusedPaneId(top[1]->id());
    model->splitPane(SplitAxis::vertical);
    ASSERT_EQ(tab(0)->allPanes().size(), 4u);
    ASSERT_TRUE(waitForPrompts());
    const QImage image = look(QStringLiteral("terminal-split-2x2"));
    SplitContainerView* outer = panel->page()->terminalArea()->splitViewFor(tab(0)->id())->containerView();
    ASSERT_NE(outer, nullptr);
    const QRect divider = rectIn(outer->divider());
    EXPECT_EQ(divider.width(), 8);
    // The resting grip is white at 0.2 opacity, about 51 of 255 over black, so the default
    // threshold of 90 would miss it.
    EXPECT_TRUE(hasInk(image, QRect(divider.center() - QPoint(2, 6), QSize(4, 12)), 30)) << "the grip";
    for (const auto& pane : tab(0)->allPanes())
        EXPECT_TRUE(hasInk(image, rectIn(widgetOf(pane))));
}

TEST_F(PageLookTest, ResizeInProgress) {
    model->splitPane(SplitAxis::horizontal);
    tab(0)->focusedPane()->setCwd(QStringLiteral("/usr/share/doc"));
    ASSERT_TRUE(waitForPrompts());
    ResizerButton* handle = panel->resizer();
    const int firstBefore =
        panel->page()->terminalArea()->splitViewFor(tab(0)->id())->containerView()->firstView()->width();
    // The steps are offsets from the press point, not from each other: the last one alone turns
    // 900 × 520 into 1020 × 610. The final false keeps the button down, so the resize is still in
    // progress for the picture.
    test::drag(handle, QPointF(8, 8), {{40, 30}, {120, 90}}, false);
    EXPECT_TRUE(model->isTerminalResizing());
    EXPECT_EQ(panel->size(), QSize(1020, 610));
    const QImage image = look(QStringLiteral("terminal-resizing"));
    EXPECT_EQ(panel->page()->terminalArea()->splitViewFor(tab(0)->id())->containerView()->firstView()->width(),
              firstBefore)
        << "panes keep their extents while the panel is resized";
    EXPECT_TRUE(hasInk(image, rectIn(handle)));
    // The position is mapped from where the handle lies now, after the drag, and the release ends
    // the resize.
    test::sendMouse(handle, QEvent::MouseButtonRelease, handle->mapToGlobal(QPointF(8, 8)), Qt::LeftButton,
                    Qt::NoButton);
    EXPECT_FALSE(model->isTerminalResizing());
    look(QStringLiteral("terminal-resized"));
}

TEST_F(PageLookTest, AssistiveTerminalOverTheSplit) {
    // The assistive frame is 500 high and sits 40 above the bottom of the area, so it needs 540,
    // more than the default 520 of this fixture.
    model->appSettings()->setNotchTerminalHeight(690);
    model->splitPane(SplitAxis::horizontal);
    ASSERT_TRUE(waitForPrompts());
    model->setIsShowAssistiveTerminal(true);
    QWidget* overlay = panel->page()->assistanceOverlay()->view();
    ASSERT_NE(overlay, nullptr);
    const QImage image = look(QStringLiteral("terminal-assistive"));
    EXPECT_TRUE(hasInk(image, rectIn(overlay)));
}

TEST_F(PageLookTest, AHiddenTabShowsItsScreenAgain) {
    ASSERT_TRUE(waitForPrompts());
    NotchTerminal* first = widgetOf(tab(0)->focusedPane());
    first->sendText(QStringLiteral("echo kept-on-screen\r"));
    // Row 0 holds the prompt with the typed command, row 1 its output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->screen()->lineText(1).isEmpty(); }, test::uiDeadlineMs));
    model->addNewSession();
    ASSERT_TRUE(waitForPrompts());
    EXPECT_FALSE(first->isVisible());
    model->setSelectedSessionIndex(0);
    ASSERT_TRUE(first->isVisible());
    const QImage image = look(QStringLiteral("terminal-tab-back"));
    const QRect shown = rectIn(first);
    const int rowHeight = int(first->cellSize().height());
    // Looks at the left half of row 1 alone, so ink in the prompt line above cannot satisfy the
    // check.
    EXPECT_TRUE(hasInk(image, QRect(shown.left(), shown.top() + rowHeight, shown.width() / 2, rowHeight)))
        << "the output line";
    EXPECT_EQ(first->screen()->lineText(1), QStringLiteral("kept-on-screen"));
}

} // namespace
