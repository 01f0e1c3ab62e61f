// The current-line rule on the model's clock: a line shows once the output's last line changed three times
// in quick succession, and goes after more than two quiet seconds; slow output, blanks and the alternate
// screen show nothing; the setting and repeated starts.
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include "settings/AppSettings.h"

using namespace orvanta;
using namespace orvanta::terminal;

namespace {

class CurrentLineTest : public test::PageFixture {
  protected:
    CurrentLineTest() {
        widget = widgetOf(tab(0)->focusedPane());
        pane = tab(0)->focusedPane();
    }
    // Waits for the shell's prompt, then lets the pane go quiet (its count back to 0).
    void quietPane() {
        ASSERT_TRUE(test::waitForShell(widget));
        QTest::qWait(300);
        clock.advance(2.5);
        ASSERT_EQ(pane->lineUpdateCount(), 0);
        ASSERT_FALSE(pane->currentLine().has_value());
    }
    // Output of one new last line, as a program would print it.
    void print(const QString& line) { widget->screen()->feed(QByteArray("\r\n" + line.toUtf8())); }

    NotchTerminal* widget;
    TerminalPanePtr pane;
};

TEST_F(CurrentLineTest, QuickChangesShowAtTheThirdAndQuietClears) {
    quietPane();
    // Output faster than the sampling (every 0.5 s): each sample sees a new last line.
    QList<std::optional<QString>> seen;
    for (int i = 1; i <= 5; ++i) {
        clock.advance(0.125);
        print(QStringLiteral("step %1   ").arg(i));
        clock.advance(0.375);
        seen << pane->currentLine();
    }
    EXPECT_FALSE(seen[0].has_value());
    EXPECT_FALSE(seen[1].has_value());
    EXPECT_EQ(seen[2], QStringLiteral("step 3"));
    EXPECT_EQ(pane->currentLine(), QStringLiteral("step 5"));
    // The last change was seen at a sample; 2.0 s later it stays, past 2.0 s it goes.
    const double lastSample = clock.now();
    clock.advance(2.0);
    ASSERT_DOUBLE_EQ(clock.now() - lastSample, 2.0);
    EXPECT_EQ(pane->currentLine(), QStringLiteral("step 5"));
    clock.advance(0.01);
    model->updateCurrentLine();
    EXPECT_FALSE(pane->currentLine().has_value());
    EXPECT_EQ(pane->lineUpdateCount(), 0);
}

TEST_F(CurrentLineTest, SlowOutputBlanksAndTheAlternateScreenShowNothing) {
    quietPane();
    for (int i = 0; i < 5; ++i) {
        print(QStringLiteral("slow %1").arg(i));
        clock.advance(3.0);
        EXPECT_FALSE(pane->currentLine().has_value()) << i;
    }
    // Blanks after the last output and a full-screen program leave the candidate as it was.
    const QString candidate = pane->lastLineContent();
    const int count = pane->lineUpdateCount();
    widget->screen()->feed("    \r\n\r\n   ");
    clock.advance(0.5);
    widget->screen()->feed("\x1b[?1049hFULL SCREEN PROGRAM\r\nmore");
    clock.advance(0.5);
    EXPECT_EQ(pane->lastLineContent(), candidate);
    EXPECT_EQ(pane->lineUpdateCount(), count);
}

TEST_F(CurrentLineTest, TheSettingStopsStartsAndClearsEveryTab) {
    model->addNewSession();
    const auto panes = {tab(0)->focusedPane(), tab(1)->focusedPane()};
    for (const TerminalPanePtr& p : panes) {
        p->setCurrentLine(QStringLiteral("busy"));
        p->setLineUpdateCount(4);
    }
    model->appSettings()->setEnableCurrentLineDisplay(false);
    EXPECT_FALSE(model->isCurrentLineMonitoring());
    for (const TerminalPanePtr& p : panes) {
        EXPECT_FALSE(p->currentLine().has_value());
        EXPECT_EQ(p->lineUpdateCount(), 0);
    }
    model->appSettings()->setEnableCurrentLineDisplay(true);
    EXPECT_TRUE(model->isCurrentLineMonitoring());

    // However often it is started (the setting's own hook and the settings page's call), one pass waits.
    const int pending = clock.pendingCount();
    model->startCurrentLineMonitoring();
    model->stopCurrentLineMonitoring();
    model->startCurrentLineMonitoring();
    model->startCurrentLineMonitoring();
    EXPECT_EQ(clock.pendingCount(), pending);
}

TEST_F(CurrentLineTest, OnlyTheSelectedTabIsSampled) {
    quietPane();
    model->addNewSession();
    ASSERT_TRUE(test::waitForShell(widgetOf(tab(1)->focusedPane())));
    const QString before = pane->lastLineContent();
    print(QStringLiteral("unseen"));
    clock.advance(1.0);
    EXPECT_EQ(pane->lastLineContent(), before);
}

} // namespace
