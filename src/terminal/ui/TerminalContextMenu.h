#pragma once
// The terminal page's own block of the notch's context menu, between "About Orvanta" and the notch's
// pickers: the tab, pane and editing commands with their shortcuts, the analysis commands while the
// assistant is enabled, and the shells' colour-scheme picker. Built each time the menu opens, so enabled
// states, shortcuts and check marks are those of that moment. A shortcut setting that gives no key shows
// the entry's own default.
#include <QString>

class QMenu;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

void addTerminalPageCommands(QMenu& menu, notch::NotchModel* model);

// A menu entry's text with its shortcut after a tab, where the menu shows shortcuts: `shortcut`, or `fallback`
// when it names no key, as overlay::presentingShortcut shows them ("Super+T"), an "&" in it drawn as one.
QString menuEntryText(const QString& title, const QString& shortcut, const QString& fallback = {});

} // namespace orvanta::terminal::ui
