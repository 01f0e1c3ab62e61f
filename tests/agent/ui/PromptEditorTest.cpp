// The prompt editor driven by keys: its height, submit and line-break keys, history recall, undo and input-method
// composition.
#include "agent/PromptHistory.h"
#include "agent/ui/AgentPromptEditor.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta::agent;
using namespace orvanta::agent::ui;

namespace {

// Owns an editor wired to a history and counts its submit requests, so that a test acts through
// keys and the caret and reads back text, caret and count.
class PromptEditorTest : public ::testing::Test {
  protected:
    PromptEditorTest() {
        editor.resize(400, 30);
        editor.setPromptHistory(&history);
        // Submits are counted and not answered: nothing here clears the editor, so its text can
        // still be read afterwards. The connection has no receiver object and ends with the
        // editor.
        QObject::connect(&editor, &PromptTextView::submitRequested, [this] { ++submits; });
        editor.show();
        QApplication::setActiveWindow(&editor);
        editor.setFocus();
    }
    void type(const QString& text) { QTest::keyClicks(&editor, text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&editor, k, modifiers); }
    int caret() const { return editor.textCursor().position(); }
    // textCursor() returns a copy, so the moved cursor has to be set back. setPosition() takes the
    // anchor along, which drops a selection.
    void caretTo(int position) {
        QTextCursor c = editor.textCursor();
        c.setPosition(position);
        editor.setTextCursor(c);
    }

    // Declared before the editor, which is given its address: members are destroyed in reverse
    // order, so the history outlives the editor.
    PromptHistory history;
    PromptTextView editor;
    int submits = 0;
};

TEST_F(PromptEditorTest, GrowsFromOneLineToSixThenScrolls) {
    const double line = editor.lineHeight();
    std::vector<double> heights;
    // The index into heights is the number of lines: 0 is the empty text, and n lines are joined
    // by n - 1 breaks.
    for (int lines = 0; lines <= 8; ++lines) {
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QStringLiteral("line %1").arg(i);
        editor.setTextFromOutside(text.join(u'\n'));
        heights.push_back(editor.editorHeight());
    }
    // Empty is one line high: the insets and a line.
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_NEAR(heights[1], 16 + line, 1.5);
    for (int lines = 2; lines <= 6; ++lines)
        EXPECT_NEAR(heights[size_t(lines)] - heights[size_t(lines) - 1], line, 1.0) << lines;
    // Six lines is the most: beyond, the text scrolls inside.
    EXPECT_EQ(heights[7], heights[6]);
    EXPECT_EQ(heights[8], heights[6]);
    // Deleting lines shrinks it again.
    editor.setTextFromOutside(QStringLiteral("a\nb"));
    // Two lines again, so entry 2 has to match exactly: the height depends on the text and not on
    // how tall the editor was before.
    EXPECT_EQ(editor.editorHeight(), heights[2]);
}

// The limit itself counts as no change: 30 to 30.5 reports nothing, while 30 to 30.51 reports the
// target as it is. Shrinking follows the same rule.
TEST_F(PromptEditorTest, HeightChangesOfHalfAPointOrLessAreIgnored) {
    struct Case {
        double current, target;
        std::optional<double> reported;
    };
    const Case cases[] = {{30, 30.5, std::nullopt}, {30, 29.5, std::nullopt}, {30, 30.51, 30.51},
                          {30, 29.4, 29.4},         {30, 30, std::nullopt},   {30, 110, 110}};
    for (const Case& c : cases)
        EXPECT_EQ(PromptTextView::nextHeight(c.current, c.target), c.reported) << c.current << " → " << c.target;
}

TEST_F(PromptEditorTest, ReturnSubmitsAndShiftReturnBreaksTheLine) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool submits;
        QString text;
    };
    // Shift with Return, or Enter on the keypad, breaks the line; Alt and Control leave Return a
    // submit. A submit leaves the text as it was.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, true, QStringLiteral("ab")},
        {Qt::Key_Return, Qt::ShiftModifier, false, QStringLiteral("ab\n")},
        {Qt::Key_Return, Qt::AltModifier, true, QStringLiteral("ab")},
        {Qt::Key_Return, Qt::ControlModifier, true, QStringLiteral("ab")},
        {Qt::Key_Enter, Qt::KeypadModifier, false, QStringLiteral("ab\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.key) + int(c.modifiers));
        editor.setTextFromOutside(QStringLiteral("ab"));
        caretTo(2);
        // The rows share one editor and one counter, so each row starts from zero.
        submits = 0;
        key(c.key, c.modifiers);
        EXPECT_EQ(submits, c.submits ? 1 : 0);
        EXPECT_EQ(editor.toPlainText(), c.text);
    }
}

TEST_F(PromptEditorTest, ReturnWhileComposingGoesToTheInputMethod) {
    editor.setTextFromOutside(QString());
    // Preedit text without a commit string starts a composition. Return must then neither submit
    // nor break the line.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(&editor, &composing);
    EXPECT_TRUE(editor.isComposing());
    key(Qt::Key_Return);
    EXPECT_EQ(submits, 0);
    // This event has no preedit text, so its commit string ends the composition, and the next
    // Return submits.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(&editor, &commit);
    EXPECT_FALSE(editor.isComposing());
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("你"));
    key(Qt::Key_Return);
    EXPECT_EQ(submits, 1);
}

TEST_F(PromptEditorTest, UpAndDownWalkTheHistoryOnlyFromTheEnds) {
    history.record(QStringLiteral("older"));
    history.record(QStringLiteral("newer"));
    type(QStringLiteral("draft"));

    // In the middle and at the end, Up is a caret movement.
    caretTo(3);
    key(Qt::Key_Up);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("draft"));
    // No walk is under way, so Down at the end has no newer prompt to go to and changes nothing.
    caretTo(5);
    key(Qt::Key_Down);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("draft"));
    EXPECT_EQ(caret(), 5);
    // Shift+Up at the start selects instead.
    caretTo(0);
    key(Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("draft"));

    caretTo(0);
    key(Qt::Key_Up);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("newer"));
    // Up leaves the caret at the start, so the next Up goes on without a caret movement between
    // them.
    EXPECT_EQ(caret(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("older"));
    key(Qt::Key_Up); // the oldest is shown: nothing older
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("older"));
    // Down walks from the end of the text, hence End first. It then leaves the caret at the end,
    // here 5 for "newer", ready for the next Down.
    key(Qt::Key_End);
    key(Qt::Key_Down);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("newer"));
    EXPECT_EQ(caret(), 5);
    key(Qt::Key_Down);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("draft"));
    key(Qt::Key_Down); // the walk is over
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("draft"));
}

TEST_F(PromptEditorTest, EditingARecalledPromptEndsTheWalk) {
    history.record(QStringLiteral("first"));
    history.record(QStringLiteral("second"));
    // In an empty editor the caret is at the start already, so Up recalls at once.
    key(Qt::Key_Up);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("second"));
    key(Qt::Key_Up);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("first"));
    type(QStringLiteral("x"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("xfirst"));
    // Typing "x" moved the caret to 1, where Up would not recall.
    caretTo(0);
    key(Qt::Key_Up); // starts again from the newest, keeping the edit as the draft
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("second"));
    key(Qt::Key_End);
    key(Qt::Key_Down);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("xfirst"));
}

TEST_F(PromptEditorTest, ReplacingTheTextFromOutsideKeepsTheWalk) {
    history.record(QStringLiteral("one"));
    key(Qt::Key_Up);
    editor.setTextFromOutside(QStringLiteral("one")); // equal: left alone
    key(Qt::Key_End);
    key(Qt::Key_Down);
    // The draft was the empty text from before the walk; getting it back shows that setting an
    // equal text did not end the walk.
    EXPECT_EQ(editor.toPlainText(), QString());
}

// The five typed letters are one undo step: a single undo empties the editor and a single redo
// brings them all back.
TEST_F(PromptEditorTest, UndoAndRedo) {
    type(QStringLiteral("hello"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.toPlainText(), QString());
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("hello"));
}

} // namespace
