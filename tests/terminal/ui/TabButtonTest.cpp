// A tab button's content by the tab's state, its menu, and the rename popover with its select-all, Return,
// Escape, a click outside, an empty commit, the right tab after the list changed, and one decision per key.
#include "terminal/ui/PageFixture.h"

#include "notch/MarqueeText.h"
#include "settings/AppSettings.h"
#include "terminal/ui/RenamePopoverView.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace orvanta;
using namespace orvanta::terminal;
using namespace orvanta::terminal::ui;
using Kind = TerminalTabButtonView::PaneSection::Kind;

namespace {

// Checks what a tab button shows and offers by changing the session, its panes and the model, then
// reading the button back. One pane gives a name or command label, several give a section for
// each. The assistant's place is a plain value in the fixture, reached through callbacks given to
// the model. Renaming runs from a flag on the model to the selected tab's button, which opens a
// popover, and the popover's decision goes back to that button's own session.
class TabButtonTest : public test::PageFixture {
  protected:
    TabButtonTest() {
        resetModel("/bin/sh");
        showOnTerminalPage();
    }
    // The three callbacks read, clear and set the fixture's value. They capture the fixture
    // itself, so a read made after a later change returns the new value.
    void attach(const std::optional<QUuid>& paneId) {
        attached = paneId;
        model->setAssistantAttachment({[this] { return attached; }, [this] { attached.reset(); },
                                       [this](const QUuid& id) { attached = id; }});
    }
    std::optional<QUuid> attached;
};

// In Qt menus a tab character separates an action's label from its shortcut column; here it
// becomes a space so that entries compare as plain strings.
QStringList menuEntries(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("---") : QString(action->text()).replace('\t', ' '));
    return entries;
}

TEST_F(TabButtonTest, ShowsNameCommandOrPaneSections) {
    const TerminalSessionPtr session = tab(0);
    TerminalTabButtonView button(model.get(), session, 0, true, false, {});
    const TerminalPanePtr first = session->focusedPane();

    EXPECT_FALSE(button.showsCommand());
    EXPECT_EQ(button.singlePaneLabel(), QStringLiteral("Terminal 1"));
    EXPECT_EQ(button.commandMarquee(), nullptr);
    session->setName(QStringLiteral("a very long name that cannot fit in one hundred and twenty points"));
    const int outset = 2 * TerminalTabButtonView::frameOutset;
    // The frame outset on both sides is taken off first. The label's width is held between 60 and
    // 120, with 12 of padding on each side: the long name gives 144, the one-letter name below
    // gives 84.
    EXPECT_EQ(button.sizeHint().width() - outset, 12 + 120 + 12);
    session->setName(QStringLiteral("x"));
    EXPECT_EQ(button.sizeHint().width() - outset, 12 + 60 + 12);

    // Blank lines at the start are skipped and just the first line with text is shown, so the
    // second command does not appear.
    first->setCurrentCommand(QStringLiteral("\n\nmake all\nmake install"));
    EXPECT_TRUE(button.showsCommand());
    EXPECT_EQ(button.singlePaneLabel(), QStringLiteral("make all"));
    ASSERT_NE(button.commandMarquee(), nullptr);
    EXPECT_EQ(button.commandMarquee()->text(), QStringLiteral("make all"));
    // Once the tab counts as renamed, its name stays in front of the command; before, the command
    // stood alone.
    session->setHasBeenRenamed(true);
    EXPECT_EQ(button.singlePaneLabel(), QStringLiteral("x: make all"));
    first->setCurrentCommand(QStringLiteral("\n\n"));
    EXPECT_EQ(button.singlePaneLabel(), QStringLiteral("x: \n\n")); // nothing left after the split: as it is

    // Three panes: the first idle, the second focused and running, the third with a current line.
    first->setCurrentCommand(std::nullopt);
    model->splitPane(SplitAxis::horizontal);
    model->splitPane(SplitAxis::horizontal);
    const auto panes = session->allPanes();
    ASSERT_EQ(panes.size(), 3u);
    session->setFocusedPaneId(panes[1]->id());
    panes[1]->setCurrentCommand(QStringLiteral("tail -f /var/log/syslog"));
    panes[2]->setCurrentLine(QStringLiteral("compiling module 42 of 97"));
    EXPECT_EQ(button.commandMarquee(), nullptr);
    // One section for each pane, in the order of allPanes. The command is cut to 12 characters and
    // the output line to 10, its trailing space included.
    const auto sections = button.paneSections();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].kind, Kind::dot);
    EXPECT_EQ(sections[1].kind, Kind::command);
    EXPECT_EQ(sections[1].text, QStringLiteral("tail -f /var"));
    EXPECT_TRUE(sections[1].isFocused);
    EXPECT_EQ(sections[2].kind, Kind::line);
    EXPECT_EQ(sections[2].text, QStringLiteral("compiling "));
    const int width = button.sizeHint().width() - outset - 24;
    EXPECT_GE(width, 120);
    EXPECT_LE(width, 240);

    // The dot of the pane the assistant is attached to, focused or not; the tab's own outline.
    EXPECT_FALSE(button.isAttachedToAgent());
    // Pane 0 is idle and not the focused one, so its mark can come only from the attachment.
    attach(panes[0]->id());
    model->notifyAssistantAttachmentChanged();
    EXPECT_TRUE(button.paneSections()[0].isAttached);
    EXPECT_TRUE(button.isAttachedToAgent());
}

TEST_F(TabButtonTest, MenuOffersRenameDetachAndClose) {
    model->addNewSession();
    model->splitPane(SplitAxis::horizontal);
    int closed = 0;
    int detached = 0;
    TerminalTabButtonView::Callbacks callbacks;
    callbacks.onClose = [&] { ++closed; };
    callbacks.onDetachAgent = [&] { ++detached; };
    TerminalTabButtonView first(model.get(), tab(0), 0, false, false, callbacks);
    TerminalTabButtonView second(model.get(), tab(1), 1, true, false, callbacks);
    attach(tab(1)->allPanes().back()->id());

    const QString rename = QStringLiteral("Rename Super+R");
    const QString close = QStringLiteral("Close Super+W");
    // Made without a parent, so the pointer here owns the menu, and each reset deletes the one
    // before.
    std::unique_ptr<QMenu> menu(first.makeContextMenu(nullptr));
    EXPECT_EQ(menuEntries(menu.get()), QStringList({rename, close}));
    menu.reset(second.makeContextMenu(nullptr));
    EXPECT_EQ(menuEntries(menu.get()),
              QStringList({rename, QStringLiteral("---"), QStringLiteral("Detach Tavrin"), close}));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(detached, 1);
    menu->actions().at(3)->trigger();
    EXPECT_EQ(closed, 1);

    TerminalTabButtonView noDetach(model.get(), tab(1), 1, true, false, {});
    menu.reset(noDetach.makeContextMenu(nullptr));
    EXPECT_EQ(menu->actions().size(), 2);

    // The close-tab setting as a Linux keyboard labels it; one that names no key shows the default.
    for (const auto& [setting, shown] :
         {std::pair{"Option+Shift+Q", "Close Alt+Shift+Q"}, std::pair{"Command+Left", "Close Super+Left"},
          std::pair{"Control+Shift", "Close Super+W"}}) {
        // A new menu is built after each change of the setting. Option is shown as Alt and Command
        // as Super; Control+Shift has modifiers but no key, so Super+W appears.
        model->appSettings()->setCloseTabShortcut(QString::fromLatin1(setting));
        menu.reset(first.makeContextMenu(nullptr));
        EXPECT_EQ(menuEntries(menu.get()).last().toStdString(), shown);
    }
}

TEST_F(TabButtonTest, RenamePopover) {
    model->addNewSession();
    model->addNewSession();
    model->setSelectedSessionIndex(1);
    QWidget window;
    auto* bar = new TerminalTabBarView(model.get(), &window);
    window.resize(900, 40);
    bar->resize(900, 40);
    activate(window);
    TerminalTabButtonView* button = bar->tabButtons().at(1);
    const TerminalSessionPtr renamed = tab(1);

    // Captures button by reference, so pointing it at another tab later changes which popover this
    // returns. Null is checked with EXPECT because ASSERT cannot be used in a lambda that returns
    // a value; the callers assert instead.
    const auto open = [&] {
        model->setIsRenamingCurrentTab(true);
        EXPECT_FALSE(model->isRenamingCurrentTab()); // answered by the selected tab's button alone
        RenamePopoverView* popover = button->renamePopover();
        EXPECT_NE(popover, nullptr);
        for (TerminalTabButtonView* other : bar->tabButtons()) {
            if (other != button) {
                EXPECT_EQ(other->renamePopover(), nullptr);
            }
        }
        return popover;
    };

    // Opening selects the whole name, so the first key replaces it; Return commits.
    RenamePopoverView* popover = open();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->text(), QStringLiteral("Terminal 2"));
    // The selection may come only after events have run, so the test waits; keys sent sooner could
    // add to the old name instead of replacing it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover->textField()->selectedText() == QStringLiteral("Terminal 2"); },
                                test::uiDeadlineMs));
    QTest::keyClicks(popover->textField(), QStringLiteral("build"));
    QTest::keyClick(popover->textField(), Qt::Key_Return);
    EXPECT_EQ(renamed->name(), QStringLiteral("build"));
    EXPECT_TRUE(renamed->hasBeenRenamed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->renamePopover() == nullptr; }, test::uiDeadlineMs));
    EXPECT_TRUE(model->isExpanded());

    // Escape cancels.
    popover = open();
    ASSERT_NE(popover, nullptr);
    QTest::keyClicks(popover->textField(), QStringLiteral("nope"));
    QTest::keyClick(popover->textField(), Qt::Key_Escape);
    EXPECT_EQ(renamed->name(), QStringLiteral("build"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return button->renamePopover() == nullptr; }, test::uiDeadlineMs));

    // A click outside closes it without a decision.
    popover = open();
    ASSERT_NE(popover, nullptr);
    QTest::keyClicks(popover->textField(), QStringLiteral("outside"));
    // Stands for the outside click: the popover goes away with typed text in its field, and none
    // of it may reach the name.
    popover->close();
    EXPECT_EQ(renamed->name(), QStringLiteral("build"));

    // An empty field commits the tab's own name (and marks it renamed).
    tab(0)->setHasBeenRenamed(false);
    // Selection and button must change together: the request is answered by the selected tab's
    // button, and open reads the popover from button.
    model->setSelectedSessionIndex(0);
    button = bar->tabButtons().at(0);
    popover = open();
    ASSERT_NE(popover, nullptr);
    popover->textField()->clear();
    QTest::mouseClick(popover->renameButton(), Qt::LeftButton);
    EXPECT_EQ(tab(0)->name(), QStringLiteral("Terminal 1"));
    EXPECT_TRUE(tab(0)->hasBeenRenamed());

    // The list changes while the popover is open: the rename reaches the tab the popover belongs to.
    model->setSelectedSessionIndex(2);
    button = bar->tabButtons().at(2);
    const TerminalSessionPtr third = tab(2);
    popover = open();
    ASSERT_NE(popover, nullptr);
    // The order becomes third, Terminal 1, build. A popover that had kept index 2 would now rename
    // build.
    model->moveSession(2, 0);
    popover->textField()->setText(QStringLiteral("moved"));
    QTest::mouseClick(popover->renameButton(), Qt::LeftButton);
    EXPECT_EQ(third->name(), QStringLiteral("moved"));
    EXPECT_EQ(tab(0), third);
    EXPECT_EQ(tab(1)->name(), QStringLiteral("Terminal 1"));
}

// Each decision reaches the presenter once: Return or Enter in the field, a click on Rename, Escape.
TEST_F(TabButtonTest, OneKeyOneDecision) {
    const struct {
        const char* name;
        std::function<void(RenamePopoverView&)> act;
        // Both counts are checked in each case, so a key answered by the field and again by a
        // button would show as 2, and a commit followed by a cancel would show too.
        int commits;
        int cancels;
    } cases[] = {
        {"Return", [](RenamePopoverView& p) { QTest::keyClick(p.textField(), Qt::Key_Return); }, 1, 0},
        {"Enter", [](RenamePopoverView& p) { QTest::keyClick(p.textField(), Qt::Key_Enter); }, 1, 0},
        {"Rename", [](RenamePopoverView& p) { QTest::mouseClick(p.renameButton(), Qt::LeftButton); }, 1, 0},
        {"Escape", [](RenamePopoverView& p) { QTest::keyClick(p.textField(), Qt::Key_Escape); }, 0, 1},
        {"Cancel", [](RenamePopoverView& p) { QTest::mouseClick(p.cancelButton(), Qt::LeftButton); }, 0, 1},
    };
    for (const auto& c : cases) {
        int commits = 0;
        int cancels = 0;
        RenamePopoverView popover(QStringLiteral("Terminal 1"), [&] { ++commits; }, [&] { ++cancels; });
        // The popover lives on the stack, so Qt must not delete it when it closes.
        popover.setAttribute(Qt::WA_DeleteOnClose, false);
        activate(popover);
        c.act(popover);
        EXPECT_EQ(commits, c.commits) << c.name;
        EXPECT_EQ(cancels, c.cancels) << c.name;
    }
}

} // namespace
