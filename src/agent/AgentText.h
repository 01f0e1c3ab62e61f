#pragma once
// Texts as the agent's rules read them, and as its cards show them.
#include <QString>

namespace orvanta::agent::text {

// Number of pieces of s split at single blanks, empty pieces not counted.
qsizetype wordCount(const QString& s);

// The text with every character that does not show itself made visible, for a card that asks the user to run
// or type it: a line feed as "↵", the other C0 controls and DEL in caret notation ("^M", "^[", "^I", "^?"),
// C1 controls and the characters that reorder or hide text (bidi controls and isolates, zero-width characters,
// the byte-order mark) as "<U+XXXX>". Everything else stays as it is.
QString visibleControls(const QString& s);

} // namespace orvanta::agent::text
