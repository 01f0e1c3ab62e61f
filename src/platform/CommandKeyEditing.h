#pragma once
// Super stands for the Command key. In a text field Super+C, V, X, A and Z copy, paste, cut, select all and undo,
// and Super+Shift+Z redoes, beside the Ctrl keys Qt already gives the field; no other Super combination types
// its letter (Qt's fields would insert it, as a Command key never does).
#include <optional>

class QKeyEvent;
class QWidget;

namespace orvanta::platform {

enum class EditCommand { copy, paste, cut, selectAll, undo, redo, nothing };

// What a key press means as a Command-key edit: none unless Super is held without Control and Alt; `nothing` for
// a Super combination with text that is none of the edits (it is swallowed, not typed).
std::optional<EditCommand> commandKeyEdit(const QKeyEvent& event);

// Makes `field` (a QLineEdit or a QPlainTextEdit) answer the Super edits. The handler lives as long as the field.
void enableCommandKeyEditing(QWidget* field);

} // namespace orvanta::platform
