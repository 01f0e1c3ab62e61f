#pragma once
// What a menu draws of an entry's shortcut: the pixels of the entry's right half that stand out from the menu's
// background, as the menu paints itself with its style.
class QAction;
class QMenu;

namespace orvanta::test {

int shortcutInk(QMenu& menu, QAction* entry);

} // namespace orvanta::test
