// The toolbar's buttons and the page's context menu as state tables: what shows, what is enabled, the
// tooltips and shortcuts they carry, and what a choice does.
#include "terminal/ui/PageFixture.h"

#include "settings/AppSettings.h"
#include "settings/UserData.h"
#include "support/MenuInk.h"
#include "support/ShownToolTip.h"
#include "terminal/ui/CircleIconButton.h"
#include "terminal/ui/SessionTerminalView.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"
#include "terminal/ui/TerminalToolbarButtons.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;
using Button = TerminalToolbarButtons::Button;

namespace {

// Drives the toolbar row, the page's context menu and a tab button's menu against one model and
// compares what they show with literal lists. The toolbar row is built once per test and has to
// follow later changes of the model, while menus are built afresh whenever the state they should
// reflect has changed. Two helpers flatten buttons and menu entries into strings, so order,
// enabled state and shortcuts are checked in a single comparison. Choices are made with click()
// and trigger(), and their effect is read back from the model, the page or the settings file.
class ToolbarAndMenuTest : public test::PageFixture {
  protected:
    ToolbarAndMenuTest() {
        resetModel("/bin/sh");
        showOnTerminalPage();
    }
};

// Lists the shown buttons in row order, with a disabled one marked "(off)"; a hidden button is
// simply missing from the list.
QStringList shownSymbols(const TerminalToolbarButtons& row) {
    QStringList symbols;
    for (CircleIconButton* b : row.shownButtons())
        symbols << b->symbolName() + (b->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return symbols;
}

// The menu's entries as "title shortcut" with "(off)" for disabled ones and "---" for dividers; submenus by
// title.
QStringList entries(QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("---");
            continue;
        }
        // Qt keeps the title and the shortcut in one text with a tab between them. The replacement
        // works on a copy, so the menu's own entry is not changed.
        QString entry = QString(action->text()).replace('\t', ' ');
        if (!action->isEnabled())
            entry += QStringLiteral(" (off)");
        if (!entry.isEmpty())
            out << entry;
    }
    return out;
}

TEST_F(ToolbarAndMenuTest, ToolbarButtonsFollowSettingsAndState) {
    TerminalToolbarButtons row(model.get());
    // The full row in display order. Each case below expects either this list, a shorter one where
    // buttons are hidden, or the same buttons with some disabled.
    const QStringList all{"square.split.1x2", "square.split.2x1", "magnifyingglass", "eye.trianglebadge.exclamationmark",
                          "bubble.left.and.text.bubble.right", "rectangle.3.group.bubble", "music.note", "gearshape"};
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList shown;
    };
    const auto off = [](const char* symbol) -> QString { return QString::fromLatin1(symbol) + QStringLiteral(" (off)"); };
    // Settings hide buttons, whereas passing states only disable them. A running analysis turns
    // off just the analyse button and the one after it; a screenshot leaves only the two split
    // buttons usable.
    const Case cases[] = {
        {"assistant on, music on", [] {}, all},
        {"assistant off", [&] { model->appSettings()->setEnableAI(false); },
         {"square.split.1x2", "square.split.2x1", "magnifyingglass", "gearshape"}},
        {"music off", [&] { model->appSettings()->setEnableAppleMusicIntegration(false); },
         {"square.split.1x2", "square.split.2x1", "magnifyingglass", "eye.trianglebadge.exclamationmark",
          "bubble.left.and.text.bubble.right", "rectangle.3.group.bubble", "gearshape"}},
        {"screenshot in progress", [&] { model->setIsScreenshotInProgress(true); },
         {"square.split.1x2", "square.split.2x1", off("magnifyingglass"), off("eye.trianglebadge.exclamationmark"),
          off("bubble.left.and.text.bubble.right"), off("rectangle.3.group.bubble"), off("music.note"),
          off("gearshape")}},
        {"analysing", [&] { model->setIsAnalyzing(true); },
         {"square.split.1x2", "square.split.2x1", "magnifyingglass", off("eye.trianglebadge.exclamationmark"),
          off("bubble.left.and.text.bubble.right"), "rectangle.3.group.bubble", "music.note", "gearshape"}},
    };
    for (const Case& c : cases) {
        // Every case starts from both features on and nothing in progress, so arrange is the only
        // difference. The row is not rebuilt in between: it must pick up each change by itself.
        model->appSettings()->setEnableAI(true);
        model->appSettings()->setEnableAppleMusicIntegration(true);
        model->setIsScreenshotInProgress(false);
        model->setIsAnalyzing(false);
        c.arrange();
        EXPECT_EQ(shownSymbols(row), c.shown) << c.name;
        // Each shown button takes 24 pixels, with one gap fewer than there are buttons and 4
        // pixels more for the row. Eight buttons give 8 * 24 + 7 * spacing + 4; with the assistant
        // off, four give 4 * 24 + 3 * spacing + 4. Disabled buttons still take their place, hidden
        // ones leave no gap.
        EXPECT_EQ(row.sizeHint().width(),
                  int(c.shown.size()) * 24 + (int(c.shown.size()) - 1) * TerminalToolbarButtons::spacing + 4)
            << c.name;
    }

    // Tooltips carry the shortcut as a Linux keyboard labels it; an empty one leaves the parentheses empty.
    model->appSettings()->setSplitVerticalShortcut(QStringLiteral("Command+Shift+D"));
    // An empty setting is a valid value here and does not bring back a default, unlike Close Tab
    // in the context menu.
    model->appSettings()->setSearchShortcut(QString());
    EXPECT_EQ(row.button(Button::splitVertical)->toolTip(), QStringLiteral("Split Pane Vertical (Super+Shift+D)"));
    EXPECT_EQ(row.button(Button::search)->toolTip(), QStringLiteral("Search ()"));
    EXPECT_EQ(row.button(Button::agent)->toolTip(), QStringLiteral("Tavrin Agent (Ctrl+Shift+Esc)"));
    EXPECT_EQ(row.button(Button::music)->toolTip(), QStringLiteral("Music"));

    // The analyse symbol: orange with findings (not while analysing), the accent with the panel shown.
    model->setIsAnalyzing(false);
    // The plain colour, taken before there are any findings, serves as the reference for the
    // checks that follow.
    const QColor white = row.button(Button::analyze)->symbolColor();
    analysis::AnalysisResult result;
    result.hasWarnings = true;
    model->setAnalysisResult(result);
    const QColor findings = row.button(Button::analyze)->symbolColor();
    EXPECT_NE(findings, white);
    // Only the balance of red and blue is compared, which tells the orange from the accent without
    // fixing exact shades.
    EXPECT_GT(findings.red(), findings.blue());
    model->setIsAnalyzing(true);
    EXPECT_EQ(row.button(Button::analyze)->symbolColor(), white);
    model->setIsAnalyzing(false);
    // The findings are removed first, so the colour read next can come only from the panel being
    // shown.
    model->setAnalysisResult(std::nullopt);
    model->setIsShowAnalysis(true);
    EXPECT_GT(row.button(Button::analyze)->symbolColor().blue(), row.button(Button::analyze)->symbolColor().red());
}

// One model is carried through all the clicks, so each step starts from the state the previous one
// left.
TEST_F(ToolbarAndMenuTest, ToolbarActions) {
    TerminalToolbarButtons row(model.get());
    row.button(Button::splitHorizontal)->click();
    EXPECT_EQ(tab(0)->allPanes().size(), 2u);
    row.button(Button::search)->click();
    EXPECT_TRUE(model->isTerminalSearching());

    // Analyse with the panel hidden: shows it and closes the bubble; again: hides it.
    model->setShowAnalysisBubbles(true);
    // The bubble was switched on beforehand; otherwise its being closed afterwards would prove
    // nothing.
    row.button(Button::analyze)->click();
    EXPECT_TRUE(model->isShowAnalysis());
    EXPECT_FALSE(model->showAnalysisBubbles());
    // The button takes no clicks while the analysis it started runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isAnalyzing(); }, 10000));
    row.button(Button::analyze)->click();
    EXPECT_FALSE(model->isShowAnalysis());

    row.button(Button::assistive)->click();
    EXPECT_TRUE(model->isShowAssistiveTerminal());
    row.button(Button::assistive)->click();
    EXPECT_FALSE(model->isShowAssistiveTerminal());

    row.button(Button::settings)->click();
    EXPECT_EQ(model->page(), notch::NotchPage::settings);
    // The settings button left the terminal page, so the page is restored before the next button
    // is tried.
    showOnTerminalPage();
    row.button(Button::agent)->click();
    EXPECT_EQ(model->page(), notch::NotchPage::agent);
}

TEST_F(ToolbarAndMenuTest, MenuEntriesByTabsPanesAndAssistant) {
    QWidget window;
    auto* page = new SessionTerminalView(model.get(), nullptr, &window);
    // Builds a new menu on each call, since the entries are compared for the state at that moment,
    // and deletes it once they are read.
    const auto entriesNow = [&] {
        std::unique_ptr<QMenu> menu(page->makeContextMenu());
        return entries(menu.get());
    };
    // With a single tab there is nowhere to switch to and nothing that may be closed, so Previous,
    // Next and Close Tab are off; a single pane turns Close Pane off in the same way. Submenus
    // appear by title only, as entries() does not descend into them.
    const QStringList expectedOneTab{
        QStringLiteral("---"), "About Orvanta", "---",
        "New Tab Super+T",
        "Previous Tab Ctrl+Shift+Tab (off)",
        "Next Tab Ctrl+Tab (off)",
        "Close Tab Super+W (off)",
        "Rename Tab Super+R", "---",
        "Split Horizontally Super+D",
        "Split Vertically Super+Shift+D",
        "Close Pane Super+Shift+W (off)", "---",
        "Copy Super+C", "Paste Super+V", "---",
        "Select All Super+A", "Clear Super+K",
        "Find Super+F", "---",
        "Analyze Terminal Super+Shift+A",
        "Tavrin Assistance Super+Shift+G", "---",
        "Shell Color Scheme", "---", "Notch Icon", "Notch Effect", "Notch Background", "---", "Settings", "---",
        "Quit"};
    model->appSettings()->setEnableAI(true);
    EXPECT_EQ(entriesNow(), expectedOneTab);
    // Without the assistant its two entries and their divider are gone, the rest as it was.
    model->appSettings()->setEnableAI(false);
    QStringList withoutAssistant = expectedOneTab;
    const qsizetype analyze =
        withoutAssistant.indexOf("Analyze Terminal Super+Shift+A");
    ASSERT_GE(analyze, 0);
    // Removes three items from the expectation: the two assistant entries and the divider after
    // them. The assertion above makes sure the position was found, as indexOf gives -1 for a
    // missing entry.
    withoutAssistant.remove(analyze, 3);
    EXPECT_EQ(entriesNow(), withoutAssistant);
    model->appSettings()->setEnableAI(true);

    // Two tabs and two panes enable their entries; the assistant off removes its block; analysing disables it.
    model->addNewSession();
    // Splits the pane of the newly added tab, which is the current one, so its Close Pane entry
    // becomes available.
    model->splitPane(SplitAxis::horizontal);
    QStringList two = entriesNow();
    EXPECT_TRUE(two.contains("Close Tab Super+W"));
    EXPECT_TRUE(two.contains("Close Pane Super+Shift+W"));
    model->setIsAnalyzing(true);
    EXPECT_TRUE(entriesNow().contains("Tavrin Assistance Super+Shift+G (off)"));
    // Analysis is still marked as running here, so this also shows that the assistant setting
    // removes the entries even while they would be disabled.
    model->appSettings()->setEnableAI(false);
    two = entriesNow();
    const QRegularExpression assistantEntry(QStringLiteral("^(Analyze Terminal|Tavrin Assistance)\\b"));
    EXPECT_TRUE(two.filter(assistantEntry).isEmpty()) << two.join(QLatin1Char('|')).toStdString();
    // A distance of 2 leaves room for exactly one divider between Find and the colour schemes; a
    // divider left behind by the removed block would make it 3.
    EXPECT_EQ(two.indexOf(QStringLiteral("Shell Color Scheme")), two.indexOf("Find Super+F") + 2);

    // Shortcut settings as a Linux keyboard labels them, the fallback for one that names no key; Find never
    // follows the search setting.
    model->appSettings()->setNewTabShortcut(QStringLiteral("Command+Left"));
    model->appSettings()->setNextTabShortcut(QStringLiteral("Shift+Tab"));
    // The empty shortcut is the one that falls back, here to Super+W. The search shortcut is
    // changed as well, yet Find has to keep Super+F.
    model->appSettings()->setCloseTabShortcut(QString());
    model->appSettings()->setSearchShortcut(QStringLiteral("Command+J"));
    two = entriesNow();
    EXPECT_TRUE(two.contains("New Tab Super+Left"));
    EXPECT_TRUE(two.contains("Next Tab Shift+Tab"));
    EXPECT_TRUE(two.contains("Close Tab Super+W"));
    EXPECT_TRUE(two.contains("Find Super+F"));
}

// A recorded "&" (Control with the key that types it on a French keyboard) is drawn whole: a menu reads "&" as the
// mark of an access key and draws nothing of it. Each entry's drawing is set against the same entry without it.
TEST_F(ToolbarAndMenuTest, AnAmpersandInAShortcutIsDrawnWhole) {
    const QString ampersand = QStringLiteral("Control+&");
    // Each of the three settings appears in a different place: New Tab in the page's menu, Close
    // in the tab button's own menu and the vertical split in a toolbar tooltip.
    model->appSettings()->setNewTabShortcut(ampersand);
    model->appSettings()->setCloseTabShortcut(ampersand);
    model->appSettings()->setSplitVerticalShortcut(ampersand);
    QWidget window;
    auto* page = new SessionTerminalView(model.get(), nullptr, &window);
    TerminalTabButtonView tabButton(model.get(), tab(0), 0, true, false, {});
    const std::pair<std::unique_ptr<QMenu>, QString> menus[] = {
        {std::unique_ptr<QMenu>(page->makeContextMenu()), QStringLiteral("New Tab")},
        {std::unique_ptr<QMenu>(tabButton.makeContextMenu(nullptr)), QStringLiteral("Close")}};
    for (const auto& [menu, title] : menus) {
        SCOPED_TRACE(title.toStdString());
        QAction* entry = nullptr;
        // Matches the part before the tab character, because the text after it is the shortcut
        // under test.
        for (QAction* a : menu->actions())
            if (a->text().section(QLatin1Char('\t'), 0, 0) == title)
                entry = a;
        ASSERT_NE(entry, nullptr);
        // Must be measured before the next line rewrites the entry, since the same entry then
        // serves as its own baseline.
        const int drawn = test::shortcutInk(*menu, entry);
        // The baseline is the same title with "Ctrl+" and nothing after it. If the & were
        // swallowed, both drawings would have the same ink; the margin of 10 keeps tiny drawing
        // differences from passing as a character.
        entry->setText(title + QStringLiteral("\tCtrl+"));
        EXPECT_GT(drawn, test::shortcutInk(*menu, entry) + 10) << "the & is not drawn";
    }
    TerminalToolbarButtons row(model.get());
    row.show();
    EXPECT_EQ(test::shownToolTip(row.button(Button::splitVertical)), QStringLiteral("Split Pane Vertical (Ctrl+&)"));
}

TEST_F(ToolbarAndMenuTest, MenuChoicesActAndSave) {
    QWidget window;
    auto* page = new SessionTerminalView(model.get(), nullptr, &window);
    std::unique_ptr<QMenu> menu(page->makeContextMenu());
    // Returns null when no entry has that title. Most callers below use the result directly, so
    // the titles must match the menu exactly.
    const auto find = [](QMenu* m, const QString& title) -> QAction* {
        for (QAction* a : m->actions()) {
            if (a->text().section(QLatin1Char('\t'), 0, 0) == title) // the title, before the shortcut
                return a;
        }
        return nullptr;
    };
    QAction* schemes = find(menu.get(), QStringLiteral("Shell Color Scheme"));
    ASSERT_NE(schemes, nullptr);
    QStringList rows;
    // A row's icon is its check mark, so the list compared next shows both the order of the
    // schemes and which one is selected.
    for (QAction* a : schemes->menu()->actions())
        rows << a->text() + (a->icon().isNull() ? QString() : QStringLiteral(" ✓"));
    EXPECT_EQ(rows, QStringList({"Catppuccin Mocha", "Default ✓", "Dracula", "Gruvbox Dark", "Monokai", "Nord",
                                 "One Dark", "Solarized Dark", "Tokyo Night"}));
    find(schemes->menu(), QStringLiteral("Nord"))->trigger();
    // The setting stores the scheme's key, "nord", and not the title shown in the menu.
    EXPECT_EQ(model->appSettings()->terminalColorScheme(), QStringLiteral("nord"));
    // The file is read straight after the choice, without waiting, so the setting must have been
    // saved by the time trigger() returns.
    QFile file(model->appSettings()->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("terminalColorScheme")).toString(),
              QStringLiteral("nord"));

    // A key no row has: no check mark.
    model->appSettings()->setTerminalColorScheme(QStringLiteral("no-such-scheme"));
    // The old menu is deleted here and its submenu entries with it, so schemes must not be used
    // after this; the loop looks the submenu up again in the new menu.
    menu.reset(page->makeContextMenu());
    for (QAction* a : find(menu.get(), QStringLiteral("Shell Color Scheme"))->menu()->actions())
        EXPECT_TRUE(a->icon().isNull()) << a->text().toStdString();

    // The selected tab's button answers the request with its popover.
    find(menu.get(), QStringLiteral("Rename Tab"))->trigger();
    // The menu only raises a request on the model. The tab's button takes it up by opening the
    // popover and clears the flag, which the next check confirms.
    EXPECT_NE(page->tabBar()->tabButtons().at(0)->renamePopover(), nullptr);
    EXPECT_FALSE(model->isRenamingCurrentTab());
    find(menu.get(), QStringLiteral("Find"))->trigger();
    EXPECT_TRUE(model->isTerminalSearching());
    // Comes before New Tab, while the first tab is still the current one; a split made afterwards
    // would go to the new tab and leave tab(0) with one pane.
    find(menu.get(), QStringLiteral("Split Vertically"))->trigger();
    EXPECT_EQ(tab(0)->allPanes().size(), 2u);
    find(menu.get(), QStringLiteral("New Tab"))->trigger();
    EXPECT_EQ(model->terminalSessions().size(), 2);
}

} // namespace
