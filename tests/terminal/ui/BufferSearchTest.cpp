// The find bar's search on real bash panes: stepping with wrap-around, one match and none, a search that
// never follows the user into another tab or pane, and rows that stay on their lines while a full
// scrollback drops old ones.
#include "terminal/ui/PageFixture.h"
#include "terminal/ui/ShellPane.h"

#include "platform/KeyboardLayout.h"
#include "support/AppFakes.h"
#include "terminal/ui/SessionTerminalView.h"
#include "terminal/ui/TerminalKeyMonitor.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QKeyEvent>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;

namespace {

class BufferSearchTest : public test::PageFixture {
  protected:
    BufferSearchTest() { showOnTerminalPage(); }

    NotchTerminal* focused(int index = 0) const { return widgetOf(tab(index)->focusedPane()); }
    // The text of the line the highlight sits on, from the highlight's own row.
    QString highlightedLine(NotchTerminal* widget) const {
        const std::optional<int> row = widget->highlightRow();
        return row ? widget->screen()->lineText(*row) : QString();
    }
    // The terminal page in `window`, on screen, with three tabs.
    SessionTerminalView* showPageWithThreeTabs(QWidget& window) {
        auto* page = new SessionTerminalView(model.get(), nullptr, &window);
        window.resize(1000, 690);
        page->setGeometry(window.rect());
        window.show();
        model->addNewSession();
        model->addNewSession();
        return page;
    }
    void search(const QString& text) {
        model->showTerminalSearch();
        model->setTerminalSearchText(text);
        model->performTerminalSearch();
    }
};

TEST_F(BufferSearchTest, StepsWrapAroundAndStayOnMatches) {
    NotchTerminal* widget = focused();
    // The command line itself must not hold the text: tr makes it.
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("echo 'alpha hXt|beta|gamma HXT|hXt delta' | tr 'X|' 'i\\n'")));
    search(QStringLiteral("hIt"));
    const auto& results = model->terminalSearchResults();
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    EXPECT_EQ(results.last().col, 0);
    EXPECT_EQ(results.last().length, 3);
    EXPECT_EQ(highlightedLine(widget), QStringLiteral("alpha hit"));
    EXPECT_EQ(widget->displayOffset(), results.first().row);

    model->terminalSearchPrevious();
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 2);
    EXPECT_EQ(highlightedLine(widget), QStringLiteral("hit delta"));
    model->terminalSearchNext();
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    model->terminalSearchNext();
    model->terminalSearchNext();
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 2);

    search(QStringLiteral("gamma"));
    ASSERT_EQ(model->terminalSearchResults().size(), 2); // the command line and the output line
    search(QStringLiteral("GAMMA HIT"));
    ASSERT_EQ(model->terminalSearchResults().size(), 1);
    model->terminalSearchNext();
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    EXPECT_EQ(highlightedLine(widget), QStringLiteral("gamma HiT"));

    search(QStringLiteral("nowhere to be seen"));
    EXPECT_TRUE(model->terminalSearchResults().isEmpty());
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    EXPECT_FALSE(widget->currentHighlight().has_value());
    model->terminalSearchNext();
    EXPECT_FALSE(widget->currentHighlight().has_value());
}

TEST_F(BufferSearchTest, AnotherTabClosesTheSearchWhereverTheSelectionComesFrom) {
    QWidget window;
    SessionTerminalView* page = showPageWithThreeTabs(window);
    model->setSelectedSessionIndex(0);
    NotchTerminal* first = focused(0);
    ASSERT_TRUE(test::runInPane(*model, first, QStringLiteral("echo findme")));

    test::FakeKeyboardLayout layout;
    layout.keys.insert(3, QStringLiteral("2")); // evdev 3: the 2 key
    platform::KeyboardLayout::setCurrent(&layout);
    TerminalKeyMonitor monitor(model.get());
    const QKeyEvent commandTwo(QEvent::KeyPress, Qt::Key_2, Qt::MetaModifier, 3 + 8, 0, 0x40);

    struct Way {
        const char* name;
        std::function<void()> select;
        int selected;
    };
    const Way ways[] = {
        {"a click on the tab", [&] {
             TerminalTabButtonView* button = page->tabBar()->tabButtons().at(1);
             QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
         }, 1},
        {"Super+2", [&] { EXPECT_TRUE(monitor.handleKeyDown(commandTwo)); }, 1},
        {"next tab", [&] { model->nextTab(); }, 1},
    };
    for (const Way& way : ways) {
        model->setSelectedSessionIndex(0);
        search(QStringLiteral("findme"));
        ASSERT_FALSE(model->terminalSearchResults().isEmpty()) << way.name;
        ASSERT_TRUE(first->currentHighlight().has_value()) << way.name;
        way.select();
        EXPECT_EQ(model->selectedSessionIndex(), way.selected) << way.name;
        EXPECT_FALSE(model->isTerminalSearching()) << way.name;
        EXPECT_TRUE(model->terminalSearchResults().isEmpty()) << way.name;
        EXPECT_FALSE(first->currentHighlight().has_value()) << way.name;
        model->terminalSearchNext();
        EXPECT_FALSE(focused(1)->currentHighlight().has_value()) << way.name;
    }
    platform::KeyboardLayout::setCurrent(nullptr);
}

// Reordering is no change of tab: dragging the selected tab, or another one across it, keeps the find bar,
// its matches and the highlight, and whoever hears of the new selection finds the same tab there.
TEST_F(BufferSearchTest, ReorderingTabsKeepsTheSearch) {
    QWidget window;
    SessionTerminalView* page = showPageWithThreeTabs(window);
    model->setSelectedSessionIndex(1);
    const TerminalSessionPtr searched = tab(1);
    NotchTerminal* widget = focused(1);
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("echo findme")));
    search(QStringLiteral("findme"));
    const QList<TerminalSearchResult> results = model->terminalSearchResults();
    ASSERT_EQ(results.size(), 2);
    model->terminalSearchNext();

    QList<TerminalSessionPtr> seen; // the tab at the selected index whenever the index is announced
    QObject::connect(model.get(), &notch::NotchModel::selectedSessionIndexChanged,
                     [&](int index) { seen.append(model->terminalSessions().at(index)); });
    TerminalTabBarView* bar = page->tabBar();
    // Drags a tab's button so that the pointer ends over gap `gap` of the strip.
    const auto dragToGap = [&](const TerminalSessionPtr& session, int gap) {
        TerminalTabButtonView* button = nullptr;
        for (TerminalTabButtonView* b : bar->tabButtons())
            button = b->session() == session ? b : button;
        ASSERT_NE(button, nullptr);
        const QPointF press = button->rect().center();
        const double dx = TerminalTabBarView::leadingInset + gap * TerminalTabBarView::slotWidth -
                          button->mapTo(bar->strip(), press.toPoint()).x();
        test::drag(button, press, {QPointF(dx / 2, 0), QPointF(dx, 0)});
    };
    const struct {
        const char* name;
        TerminalSessionPtr dragged;
        int gap;
        int selectedAfter;
    } cases[] = {
        {"the selected tab to the end", searched, 3, 2},
        {"another tab across the selected one", tab(0), 3, 1},
        {"that tab back across it", tab(0), 0, 2},
    };
    for (const auto& c : cases) {
        seen.clear();
        dragToGap(c.dragged, c.gap);
        ASSERT_EQ(model->currentTerminalSession(), searched) << c.name;
        ASSERT_EQ(model->selectedSessionIndex(), c.selectedAfter) << c.name;
        EXPECT_EQ(seen, QList<TerminalSessionPtr>{searched}) << c.name;
        EXPECT_TRUE(model->isTerminalSearching()) << c.name;
        EXPECT_EQ(model->terminalSearchResults(), results) << c.name;
        EXPECT_EQ(model->terminalCurrentSearchIndex(), 1) << c.name;
        EXPECT_TRUE(widget->currentHighlight().has_value()) << c.name;
    }
    model->terminalSearchNext();
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    EXPECT_EQ(widget->currentHighlight()->row, results.first().row);
}

// A Clear blanks the screen and empties the scrollback; a full reset blanks the screen and keeps the
// scrollback. Matches on blanked rows go at once (the counter follows), and a step never boxes a blank row.
TEST_F(BufferSearchTest, MatchesOnClearedRowsGo) {
    NotchTerminal* widget = focused();
    widget->screen()->setScrollbackCapacity(1000);
    // One match scrolled into the scrollback, two on the screen (the typed line holds none).
    ASSERT_TRUE(
        test::runInPane(*model, widget, QStringLiteral("echo find''me; seq 1 60; echo find''me; echo find''me")));
    QStringList counters;
    QObject::connect(model.get(), &notch::NotchModel::terminalSearchResultsChanged, [&] {
        counters << QString::number(model->terminalSearchResults().size());
    });

    search(QStringLiteral("findme"));
    ASSERT_EQ(model->terminalSearchResults().size(), 3);
    ASSERT_LT(model->terminalSearchResults().at(0).row, widget->screen()->scrollBase());
    model->terminalSearchNext(); // onto the screen
    ASSERT_GE(widget->currentHighlight()->row, widget->screen()->scrollBase());
    counters.clear();
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("printf '\\033c'"))); // a full reset
    ASSERT_EQ(model->terminalSearchResults().size(), 1);
    EXPECT_EQ(counters, QStringList{QStringLiteral("1")});
    EXPECT_FALSE(widget->currentHighlight().has_value());
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    for (int step = 0; step < 2; ++step) {
        model->terminalSearchNext();
        ASSERT_TRUE(widget->currentHighlight().has_value());
        EXPECT_EQ(widget->screen()->lineText(widget->currentHighlight()->row), QStringLiteral("findme"));
    }

    model->clearTerminal();
    EXPECT_TRUE(model->terminalSearchResults().isEmpty());
    EXPECT_FALSE(widget->currentHighlight().has_value());
    model->terminalSearchNext();
    model->terminalSearchPrevious();
    EXPECT_FALSE(widget->currentHighlight().has_value());
    EXPECT_TRUE(model->isTerminalSearching());
}

TEST_F(BufferSearchTest, AnotherPaneSearchesThatPane) {
    NotchTerminal* left = focused();
    ASSERT_TRUE(test::runInPane(*model, left, QStringLiteral("echo one-needle; echo two-needle")));
    model->splitPane(SplitAxis::horizontal);
    NotchTerminal* right = focused();
    ASSERT_NE(left, right);
    ASSERT_TRUE(test::runInPane(*model, right, QStringLiteral("echo right-needle")));
    search(QStringLiteral("needle"));
    ASSERT_EQ(model->terminalSearchResults().size(), 2); // typed line and output of the right pane
    ASSERT_TRUE(right->currentHighlight().has_value());

    tab(0)->setFocusedPaneId(left->pane()->id());
    EXPECT_TRUE(model->isTerminalSearching());
    EXPECT_FALSE(right->currentHighlight().has_value());
    ASSERT_EQ(model->terminalSearchResults().size(), 4); // the left pane's own: two typed, two printed
    for (int i = 0; i < 4; ++i) {
        model->terminalSearchNext();
        EXPECT_TRUE(highlightedLine(left).contains(QStringLiteral("needle")));
        EXPECT_FALSE(right->currentHighlight().has_value());
    }
}

TEST_F(BufferSearchTest, RowsFollowTheirLinesWhileAFullScrollbackDropsOldOnes) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("seq 1 30000")));
    ASSERT_GT(widget->screen()->droppedLineCount(), 0);
    search(QStringLiteral("2999"));
    const qsizetype before = model->terminalSearchResults().size();
    ASSERT_GE(before, 11); // 2999 and 29990…29999
    ASSERT_TRUE(highlightedLine(widget).contains(QStringLiteral("2999")));

    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("seq 1 700")));
    // The first match's line shifted up the buffer; the highlight moved with it.
    EXPECT_TRUE(highlightedLine(widget).contains(QStringLiteral("2999")));
    for (qsizetype i = 0; i < before + 2; ++i) {
        model->terminalSearchNext();
        const int index = model->terminalCurrentSearchIndex();
        const TerminalSearchResult& result = model->terminalSearchResults().at(index);
        EXPECT_TRUE(widget->screen()->lineText(result.row).contains(QStringLiteral("2999"))) << i;
        EXPECT_TRUE(highlightedLine(widget).contains(QStringLiteral("2999"))) << i;
    }
}

TEST_F(BufferSearchTest, MatchesWhoseLinesDroppedAreForgotten) {
    NotchTerminal* widget = focused();
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("echo gone-soon; seq 1 9500")));
    search(QStringLiteral("gone-soon"));
    ASSERT_EQ(model->terminalSearchResults().size(), 2);
    ASSERT_TRUE(test::runInPane(*model, widget, QStringLiteral("seq 1 2000")));
    model->terminalSearchNext();
    EXPECT_TRUE(model->terminalSearchResults().isEmpty());
    EXPECT_EQ(model->terminalCurrentSearchIndex(), 0);
    EXPECT_FALSE(widget->currentHighlight().has_value());
}

} // namespace
