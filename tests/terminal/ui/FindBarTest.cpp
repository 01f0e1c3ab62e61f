// The find bar on the page: every edit searches, the counter and chevrons follow the matches, Return does
// nothing, and closing gives the keyboard back to the terminal.
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include "terminal/ui/AssistiveTerminalPanel.h"
#include "terminal/ui/OverlaySlot.h"
#include "terminal/ui/SessionTerminalView.h"
#include "terminal/ui/TerminalSearchOverlayView.h"

#include <QLabel>
#include <QLineEdit>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

namespace {

class FindBarTest : public test::PageFixture {
  protected:
    FindBarTest() {
        page = new SessionTerminalView(model.get(), nullptr, &window);
        window.resize(1000, 690);
        page->setGeometry(window.rect());
        showOnTerminalPage();
        activate(window);
    }
    TerminalSearchOverlayView* bar() const {
        return qobject_cast<TerminalSearchOverlayView*>(page->searchOverlay()->view());
    }

    QWidget window;
    SessionTerminalView* page;
};

TEST_F(FindBarTest, EditsSearchAndTheCounterFollows) {
    NotchTerminal* widget = widgetOf(tab(0)->focusedPane());
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("for i in $(seq 1 12); do echo \"qz$((i))x line\"; done")));
    model->showTerminalSearch();
    ASSERT_NE(bar(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar()->textField()->hasFocus(); }, test::uiDeadlineMs));
    EXPECT_TRUE(model->isTerminalSearchTextFieldFocused());

    QSignalSpy searches(model.get(), &notch::NotchModel::terminalSearchResultsChanged);
    QTest::keyClicks(bar()->textField(), QStringLiteral("qz1"));
    EXPECT_EQ(model->terminalSearchText(), QStringLiteral("qz1"));
    EXPECT_EQ(searches.size(), 3); // q, qz and qz1 each searched
    EXPECT_EQ(model->terminalSearchResults().size(), 4); // qz1, qz10, qz11, qz12 (the loop reads "qz$")
    QTest::keyClick(bar()->textField(), Qt::Key_Backspace);
    ASSERT_EQ(model->terminalSearchResults().size(), 13); // the twelve lines and the typed command
    EXPECT_TRUE(bar()->counter()->isVisible());
    EXPECT_EQ(bar()->counter()->text(), QStringLiteral("1/13"));
    QTest::mouseClick(bar()->previousButton(), Qt::LeftButton);
    EXPECT_EQ(bar()->counter()->text(), QStringLiteral("13/13"));
    QTest::mouseClick(bar()->nextButton(), Qt::LeftButton);
    EXPECT_EQ(bar()->counter()->text(), QStringLiteral("1/13"));

    // Return neither steps nor closes.
    QTest::keyClick(bar()->textField(), Qt::Key_Return);
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    EXPECT_TRUE(model->isTerminalSearching());

    // Emptied: no matches, no counter, chevrons off, no highlight.
    bar()->textField()->clear();
    EXPECT_TRUE(model->terminalSearchResults().isEmpty());
    EXPECT_FALSE(bar()->counter()->isVisible());
    EXPECT_FALSE(bar()->previousButton()->isEnabled());
    EXPECT_FALSE(bar()->nextButton()->isEnabled());
    EXPECT_FALSE(widget->currentHighlight().has_value());
}

TEST_F(FindBarTest, CloseHandsTheKeyboardBack) {
    NotchTerminal* widget = widgetOf(tab(0)->focusedPane());
    ASSERT_TRUE(test::waitForShell(widget));
    model->showTerminalSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar() && bar()->textField()->hasFocus(); }, test::uiDeadlineMs));
    QTest::keyClicks(bar()->textField(), QStringLiteral("x"));
    QTest::mouseClick(bar()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isTerminalSearching());
    EXPECT_TRUE(model->terminalSearchText().isEmpty());
    clock.advance(0.1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget->hasFocus(); }, test::uiDeadlineMs));
    // The next key reaches the shell.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("echo back-in-terminal"));
    EXPECT_TRUE(test::screenShows(widget, QStringLiteral("echo back-in-terminal")));

    // Reopened, it starts empty and focused again.
    model->showTerminalSearch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar() && bar()->textField()->hasFocus(); }, test::uiDeadlineMs));
    EXPECT_TRUE(bar()->textField()->text().isEmpty());
}

} // namespace
