/*
 * Gives text fields their Super-key edits through an event filter. commandKeyEdit turns a key
 * event into an edit, a swallowed key or no claim at all, and CommandKeyEditor acts on that
 * answer. A key can reach the filter twice, first as a ShortcutOverride that claims it for the
 * field and then as the KeyPress that performs the edit, and both go through the same function so
 * that they agree.
 */
#include "platform/CommandKeyEditing.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace orvanta::platform {

std::optional<EditCommand> commandKeyEdit(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (!(modifiers & Qt::MetaModifier) || (modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        return std::nullopt;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (event.key()) {
    case Qt::Key_C:
        return shift ? EditCommand::nothing : EditCommand::copy;
    case Qt::Key_V:
        return shift ? EditCommand::nothing : EditCommand::paste;
    case Qt::Key_X:
        return shift ? EditCommand::nothing : EditCommand::cut;
    case Qt::Key_A:
        return shift ? EditCommand::nothing : EditCommand::selectAll;
    case Qt::Key_Z:
        return shift ? EditCommand::redo : EditCommand::undo;
    default:
        break;
    }
    // Super+B carries the text "b" and is swallowed; Super+Return carries a control character,
    // which is not printable, so it passes on.
    if (!event.text().isEmpty() && event.text().front().isPrint())
        return EditCommand::nothing;
    return std::nullopt; // Super with arrows, Return and the like: the field's own handling
}

namespace {

// A template because the two field classes offer these methods under the same names but share no
// base class that declares them.
template <typename Field> void perform(Field* field, EditCommand command) {
    switch (command) {
    case EditCommand::copy:
        field->copy();
        break;
    case EditCommand::paste:
        field->paste();
        break;
    case EditCommand::cut:
        field->cut();
        break;
    case EditCommand::selectAll:
        field->selectAll();
        break;
    case EditCommand::undo:
        field->undo();
        break;
    case EditCommand::redo:
        field->redo();
        break;
    case EditCommand::nothing:
        break;
    }
}

class CommandKeyEditor : public QObject {
  public:
    explicit CommandKeyEditor(QWidget* field) : QObject(field) { field->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::KeyPress;
        if (!press && event->type() != QEvent::ShortcutOverride)
            return false;
        // The cast holds because both event types let through above are delivered as QKeyEvent.
        const std::optional<EditCommand> command = commandKeyEdit(*static_cast<QKeyEvent*>(event));
        if (!command)
            return false;
        if (!press) {
            event->accept(); // the field's, before any shortcut of the window
            return true;
        }
        if (auto* line = qobject_cast<QLineEdit*>(watched))
            perform(line, *command);
        else if (auto* text = qobject_cast<QPlainTextEdit*>(watched))
            perform(text, *command);
        // Also reached for EditCommand::nothing: stopping the event here is what keeps the letter
        // out of the field.
        return true;
    }
};

} // namespace

void enableCommandKeyEditing(QWidget* field) {
    // Not leaked: the field is the QObject parent and deletes it.
    new CommandKeyEditor(field);
}

} // namespace orvanta::platform
