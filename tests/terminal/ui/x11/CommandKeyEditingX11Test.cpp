// The Super editing keys typed through the X server into the text fields: the terminal page's find field (the
// page's key monitor lets them through), the rename popover's field and the assistant's prompt editor. Each
// copies, pastes, cuts, selects all and undoes; none types its letter.
#include "terminal/ui/x11/TerminalPageX11Fixture.h"

#include "agent/ui/AgentPromptEditor.h"
#include "terminal/ui/OverlaySlot.h"
#include "terminal/ui/RenamePopoverView.h"
#include "terminal/ui/TerminalSearchOverlayView.h"
#include "terminal/ui/TerminalTabBarView.h"
#include "terminal/ui/TerminalTabButtonView.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using namespace orvanta::terminal::ui;

namespace {

bool xdotool(const QStringList& arguments) {
    return test::ForeignWindow::run(arguments);
}

bool clipboardIs(const QString& text) {
    return QTest::qWaitFor([&] { return QApplication::clipboard()->text() == text; }, test::x11DeadlineMs);
}

// The keys in order, on a field that holds "abc" and has the keyboard; `text` and `selection` read it.
void editWithSuperKeys(const std::function<QString()>& text, const std::function<QString()>& selection,
                       const char* field) {
    QApplication::clipboard()->setText(QStringLiteral("-pasted"));
    ASSERT_TRUE(xdotool({"key", "End"}));
    ASSERT_TRUE(xdotool({"key", "super+v"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == QStringLiteral("abc-pasted"); }, test::x11DeadlineMs))
        << field << ": " << text().toStdString();
    ASSERT_TRUE(xdotool({"key", "super+a"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection() == QStringLiteral("abc-pasted"); }, test::x11DeadlineMs))
        << field;
    QApplication::clipboard()->setText(QStringLiteral("other"));
    ASSERT_TRUE(xdotool({"key", "super+c"}));
    EXPECT_TRUE(clipboardIs(QStringLiteral("abc-pasted"))) << field;
    QApplication::clipboard()->setText(QStringLiteral("other"));
    ASSERT_TRUE(xdotool({"key", "super+x"}));
    EXPECT_TRUE(clipboardIs(QStringLiteral("abc-pasted"))) << field;
    EXPECT_EQ(text(), QString()) << field;
    ASSERT_TRUE(xdotool({"key", "super+z"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == QStringLiteral("abc-pasted"); }, test::x11DeadlineMs))
        << field << ": " << text().toStdString();
    ASSERT_TRUE(xdotool({"key", "super+shift+z"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text().isEmpty(); }, test::x11DeadlineMs))
        << field << ": " << text().toStdString();
    // Keys that are no edit type nothing; a plain key after them shows they all went through.
    ASSERT_TRUE(xdotool({"key", "super+k", "super+q", "super+shift+v", "x"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text().isEmpty(); }, test::x11DeadlineMs)) << field;
    EXPECT_EQ(text(), QStringLiteral("x")) << field;
}

class CommandKeyEditingX11Test : public test::TerminalPageX11Fixture {
  protected:
    void SetUp() override {
        TerminalPageX11Fixture::SetUp();
        ASSERT_TRUE(waitForPrompts());
    }
    void TearDown() override {
        xdotool({"keyup", "super", "shift"});
        TerminalPageX11Fixture::TearDown();
    }
};

TEST_F(CommandKeyEditingX11Test, TheFindField) {
    ASSERT_TRUE(xdotool({"key", "super+f"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTerminalSearching(); }, test::x11DeadlineMs));
    auto* bar = qobject_cast<TerminalSearchOverlayView*>(panel->page()->searchOverlay()->view());
    ASSERT_NE(bar, nullptr);
    QLineEdit* field = bar->textField();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, test::x11DeadlineMs));
    ASSERT_TRUE(xdotool({"type", "abc"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("abc"); }, test::x11DeadlineMs));
    editWithSuperKeys([&] { return field->text(); }, [&] { return field->selectedText(); }, "find field");
    EXPECT_EQ(model->terminalSearchText(), QStringLiteral("x"));
    EXPECT_TRUE(model->isTerminalSearching());
}

TEST_F(CommandKeyEditingX11Test, TheRenameField) {
    model->setIsRenamingCurrentTab(true);
    RenamePopoverView* popover = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            popover = panel->page()->tabBar()->tabButtons().front()->renamePopover();
            return popover && popover->textField()->hasFocus() && popover->isActiveWindow();
        },
        test::x11DeadlineMs));
    QLineEdit* field = popover->textField();
    field->setText(QStringLiteral("abc"));
    editWithSuperKeys([&] { return field->text(); }, [&] { return field->selectedText(); }, "rename field");
}

// On the assistant's page, or in any window without the terminal page's key monitor.
TEST(CommandKeyEditingX11, ThePromptEditor) {
    agent::ui::PromptTextView editor;
    editor.resize(400, 120);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.activateWindow();
    editor.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.hasFocus() && editor.isActiveWindow(); }, test::x11DeadlineMs));
    ASSERT_TRUE(xdotool({"type", "abc"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.toPlainText() == QStringLiteral("abc"); }, test::x11DeadlineMs));
    editWithSuperKeys([&] { return editor.toPlainText(); }, [&] { return editor.textCursor().selectedText(); },
                      "prompt editor");
    xdotool({"keyup", "super", "shift"});
}

} // namespace
