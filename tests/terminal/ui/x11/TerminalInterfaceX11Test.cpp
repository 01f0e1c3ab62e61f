// The terminal page's interface on a real X server with a window manager: shortcuts typed through the X
// server (Super+T, Super+F then Escape, Caps Lock with Super+C, AltGr on a German keyboard), a tab dragged with
// the real pointer, the context menu, the find bar and the rename popover in the notch. With
// ORVANTA_SCREENSHOT_DIR set, the screens are written there.
#include "terminal/ui/x11/TerminalPageX11Fixture.h"

#include "support/FakeKeyboard.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "settings/AppSettings.h"
#include "terminal/ui/OverlaySlot.h"
#include "terminal/ui/RenamePopoverView.h"
#include "terminal/ui/TerminalSearchOverlayView.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace orvanta;
using terminal::NotchTerminal;
using namespace orvanta::terminal::ui;

namespace {

class TerminalInterfaceX11Test : public test::TerminalPageX11Fixture {
  protected:
    void SetUp() override {
        TerminalPageX11Fixture::SetUp();
        ASSERT_TRUE(waitForPrompts());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentTerminal()->hasFocus(); }, test::x11DeadlineMs));
    }
    void TearDown() override {
        xdotool({"keyup", "super", "Caps_Lock"});
        TerminalPageX11Fixture::TearDown();
    }
    TerminalTabBarView* tabBar() const { return panel->page()->tabBar(); }
};

TEST_F(TerminalInterfaceX11Test, ShortcutsThroughTheXServer) {
    ASSERT_TRUE(xdotool({"key", "super+t"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->terminalSessions().size() == 2; }, test::x11DeadlineMs));
    EXPECT_EQ(model->selectedSessionIndex(), 1);
    ASSERT_TRUE(waitForPrompts());
    NotchTerminal* terminal = model->currentTerminal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->hasFocus(); }, test::x11DeadlineMs));

    ASSERT_TRUE(xdotool({"type", "--delay", "20", "echo find-me-here"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(xdotool({"key", "super+f"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTerminalSearching(); }, test::x11DeadlineMs));
    auto* bar = qobject_cast<TerminalSearchOverlayView*>(panel->page()->searchOverlay()->view());
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->textField()->hasFocus(); }, test::x11DeadlineMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "find-me"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->terminalSearchResults().size() == 2; }, test::x11DeadlineMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !panel->page()->searchOverlay()->isTransitioning(); }, test::x11DeadlineMs));
    QTest::qWait(1500); // the highlight's entrance settles
    shot(QStringLiteral("x11-find-bar"));
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTerminalSearching(); }, test::x11DeadlineMs));

    // Caps Lock on: Super+C is not Copy and goes on; off: it copies the selection.
    QApplication::clipboard()->setText(QStringLiteral("sentinel"));
    terminal->selectAll();
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    ASSERT_TRUE(xdotool({"key", "super+c"}));
    QTest::qWait(500);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sentinel"));
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    terminal->selectAll();
    ASSERT_TRUE(xdotool({"key", "super+c"}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::clipboard()->text().contains(QStringLiteral("find-me-here")); },
                        test::x11DeadlineMs));
}

// Escape is the key that types it: with Caps Lock and Escape swapped, the key in Caps Lock's place (X 66) closes
// the find bar, and the key in Escape's place (X 9) only types Caps Lock.
TEST_F(TerminalInterfaceX11Test, EscapeIsTheKeyThatTypesIt) {
    const auto options = [](const QString& option) {
        return QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-option"), QStringLiteral(""),
                                                               QStringLiteral("-option"), option}) == 0;
    };
    ASSERT_TRUE(options(QStringLiteral("caps:swapescape")));
    const auto restore = qScopeGuard([&] { options(QString()); });
    QTest::qWait(300); // the new keymap reaches the application
    ASSERT_TRUE(xdotool({"key", "super+f"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTerminalSearching(); }, test::x11DeadlineMs));
    ASSERT_TRUE(test::typeKeys({9}));
    QTest::qWait(500);
    EXPECT_TRUE(model->isTerminalSearching());
    ASSERT_TRUE(test::typeKeys({9})); // Caps Lock off again
    ASSERT_TRUE(test::typeKeys({66}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isTerminalSearching(); }, test::x11DeadlineMs));
}

// On a German keyboard AltGr is the right Alt and Mod5 of the press's X state: a press made with it is another
// press than the one without it. It takes no shortcut of the page by its key, nor the one whose key is the
// character AltGr types (no key types @ without AltGr, so no hot key takes that press either), and reaches the
// terminal; the keys without AltGr still take theirs.
TEST_F(TerminalInterfaceX11Test, APressWithAltGrTakesNoShortcut) {
    constexpr xcb_keycode_t control = 37, shift = 50, altGr = 108, tab = 23, q = 24, sharpS = 20, z = 29;
    enum class Outcome { nextTab, previousTab, find, terminal };
    struct Row {
        const char* find; // Find's shortcut
        QList<xcb_keycode_t> keys;
        Outcome outcome;
    };
    const Row rows[] = {
        {"Control+Q", {control, tab}, Outcome::nextTab},
        {"Control+Q", {control, shift, tab}, Outcome::previousTab},
        {"Control+Q", {control, altGr, tab}, Outcome::terminal},
        {"Control+Q", {control, q}, Outcome::find},
        {"Control+Q", {control, altGr, q}, Outcome::terminal},
        {"Control+Shift+Q", {control, shift, q}, Outcome::find},
        {"Control+Shift+?", {control, shift, sharpS}, Outcome::find}, // ? is Shift+ß
        {"Control+@", {control, altGr, q}, Outcome::terminal},        // @ is AltGr+Q
    };
    const auto restore = qScopeGuard([] { QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}); });
    ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("de")}), 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const platform::KeyboardLayout* layout = platform::KeyboardLayout::current();
            return layout && layout->unmodifiedText(z - platform::xKeyCodeOffset) == QStringLiteral("z");
        },
        test::x11DeadlineMs));
    model->addNewSession();
    model->addNewSession();
    ASSERT_TRUE(waitForPrompts());

    // The key presses that reach a terminal, by X key code.
    struct Reached : QObject {
        QList<quint32> keys;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress)
                keys.append(static_cast<QKeyEvent*>(event)->nativeScanCode());
            return false;
        }
    } reached;
    for (NotchTerminal* terminal : model->terminals())
        terminal->installEventFilter(&reached);

    for (const Row& row : rows) {
        const xcb_keycode_t key = row.keys.last();
        SCOPED_TRACE(::testing::Message() << row.find << ", keys ending in " << int(key));
        model->appSettings()->setSearchShortcut(QString::fromUtf8(row.find));
        model->setSelectedSessionIndex(1);
        model->focusTerminal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->currentTerminal()->hasFocus(); }, test::x11DeadlineMs));
        reached.keys.clear();
        ASSERT_TRUE(test::typeKeys(row.keys));
        switch (row.outcome) {
        case Outcome::nextTab:
        case Outcome::previousTab: {
            const int index = row.outcome == Outcome::nextTab ? 2 : 0;
            EXPECT_TRUE(QTest::qWaitFor([&] { return model->selectedSessionIndex() == index; }, test::x11DeadlineMs));
            break;
        }
        case Outcome::find:
            EXPECT_TRUE(QTest::qWaitFor([&] { return model->isTerminalSearching(); }, test::x11DeadlineMs));
            model->hideTerminalSearch();
            break;
        case Outcome::terminal:
            EXPECT_TRUE(QTest::qWaitFor([&] { return reached.keys.contains(key); }, test::x11DeadlineMs))
                << "did not reach the terminal";
            QTest::qWait(150);
            EXPECT_EQ(model->selectedSessionIndex(), 1);
            EXPECT_FALSE(model->isTerminalSearching());
            break;
        }
        if (row.outcome != Outcome::terminal) {
            EXPECT_FALSE(reached.keys.contains(key)) << "the shortcut's press reached the terminal";
        }
    }
}

TEST_F(TerminalInterfaceX11Test, ATabDraggedWithTheRealPointer) {
    model->addNewSession();
    model->addNewSession();
    ASSERT_TRUE(waitForPrompts());
    model->setSelectedSessionIndex(0);
    QTest::qWait(300);
    shot(QStringLiteral("x11-tab-bar-toolbar"));
    const terminal::TerminalSessionPtr first = model->terminalSessions().front();
    TerminalTabButtonView* button = tabBar()->tabButtons().front();
    const QPoint start = button->mapToGlobal(button->rect().center());
    ASSERT_TRUE(pointerTo(start));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(pointerTo(start + QPoint(30 * i, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabBar()->insertionIndex() == 3; }, test::x11DeadlineMs));
    // The lifted copy and the indicator have come in and the tabs have stepped aside.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return tabBar()->floatingCopyPresence() == 1 && tabBar()->indicatorOpacity() == 1 &&
                   !tabBar()->isLayoutMoving();
        },
        test::x11DeadlineMs));
    shot(QStringLiteral("x11-tab-drag"));
    // A drag held past 3 s is dropped and taken up again by the next movement: on a loaded machine the
    // screenshot may have taken that long.
    ASSERT_TRUE(pointerTo(start + QPoint(241, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabBar()->insertionIndex() == 3; }, test::x11DeadlineMs));
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->terminalSessions().last() == first; }, test::x11DeadlineMs));
    EXPECT_EQ(model->currentTerminalSession(), first);
    EXPECT_FALSE(tabBar()->draggingSessionId().has_value());
}

TEST_F(TerminalInterfaceX11Test, ContextMenuAndRenamePopoverKeepTheNotchOpen) {
    NotchTerminal* terminal = model->currentTerminal();
    ASSERT_TRUE(pointerTo(terminal->mapToGlobal(QPoint(200, 120))));
    ASSERT_TRUE(xdotool({"click", "3"}));
    QMenu* menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                                test::x11DeadlineMs));
    QTest::qWait(300);
    shot(QStringLiteral("x11-context-menu"));
    EXPECT_TRUE(model->isExpanded());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, test::x11DeadlineMs));

    ASSERT_TRUE(xdotool({"key", "super+r"}));
    RenamePopoverView* popover = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (popover = tabBar()->tabButtons().front()->renamePopover()) && popover->isVisible(); },
        test::x11DeadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->textField()->hasSelectedText(); }, test::x11DeadlineMs));
    // Its window belongs to the overlay's, so the notch does not take it for another application's.
    EXPECT_EQ(popover->windowHandle()->transientParent(), window->window()->windowHandle());
    QTest::qWait(300);
    shot(QStringLiteral("x11-rename-popover"));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "logs"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->terminalSessions().front()->name() == QStringLiteral("logs"); },
                                test::x11DeadlineMs));
    EXPECT_TRUE(model->isExpanded());
}

} // namespace
