/*
 * Fills a menu the caller supplies with the terminal page's commands, wiring them to NotchModel
 * calls. Labels, enabled states and the check mark are worked out once, while the menu is being
 * filled; the tab index and the assistant's visibility are read again when their entry is
 * triggered. Both addEntry overloads end in the same code, and menuEntryText picks the shortcut to
 * display. The actions hold the model as a bare pointer, so it must outlive the menu.
 */
#include "terminal/ui/TerminalContextMenu.h"

#include "notch/NotchContextMenu.h"
#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "settings/AppSettings.h"
#include "settings/TerminalColorScheme.h"

#include <QMenu>

#include <algorithm>

namespace orvanta::terminal::ui {

using notch::NotchModel;

namespace {

// An entry with its shortcut shown: the setting's, or `fallback` when the setting gives none.
QAction* addEntry(QMenu& menu, const QString& title, const QString& shortcut, const char* fallback, bool enabled,
                  std::function<void()> action) {
    // The fixed-shortcut overload passes a null fallback, which becomes a null QString here.
    QAction* entry = menu.addAction(menuEntryText(title, shortcut, QString::fromLatin1(fallback)));
    entry->setEnabled(enabled);
    // The menu is the connection's context object, so the action cannot run once the menu is
    // destroyed.
    QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

// A fixed entry's shortcut.
QAction* addEntry(QMenu& menu, const QString& title, const char* shortcut, bool enabled, std::function<void()> action) {
    return addEntry(menu, title, QString::fromLatin1(shortcut), nullptr, enabled, std::move(action));
}

} // namespace

// The setting counts as given when parseShortcut finds a key in it; otherwise the fallback is
// shown. Qt draws what follows the tab character in the menu's shortcut column. It is text only:
// no key is bound here.
QString menuEntryText(const QString& title, const QString& shortcut, const QString& fallback) {
    const QString shown = overlay::GlobalHotkey::parseShortcut(shortcut).key ? shortcut : fallback;
    // A menu reads "&" as the mark of the next letter's access key and draws none: a recorded "&" is doubled.
    QString text = overlay::presentingShortcut(shown);
    // Only the shortcut is escaped; an "&" in the title still marks an access key.
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return title + QLatin1Char('\t') + text;
}

void addTerminalPageCommands(QMenu& menu, NotchModel* model) {
    settings::AppSettings& s = *model->appSettings();
    const qsizetype tabs = model->terminalSessions().size();
    const TerminalSessionPtr current = model->currentTerminalSession();
    // Without a current session there are no panes to count, so Close Pane is disabled.
    const bool severalPanes = current && current->allPanes().size() >= 2;

    addEntry(menu, QStringLiteral("New Tab"), s.newTabShortcut(), "Command+T", true,
             [model] { model->addNewSession(); });
    addEntry(menu, QStringLiteral("Previous Tab"), s.previousTabShortcut(), "Control+Shift+Tab", tabs >= 2,
             [model] { model->previousTab(); });
    addEntry(menu, QStringLiteral("Next Tab"), s.nextTabShortcut(), "Control+Tab", tabs >= 2,
             [model] { model->nextTab(); });
    addEntry(menu, QStringLiteral("Close Tab"), s.closeTabShortcut(), "Command+W", tabs >= 2, [model] {
        // The selection can change after the menu is filled, so the index is read and
        // range-checked at the click.
        const int i = model->selectedSessionIndex();
        if (i >= 0 && i < model->terminalSessions().size())
            model->closeSession(i);
    });
    addEntry(menu, QStringLiteral("Rename Tab"), "Command+R", tabs >= 1,
             [model] { model->setIsRenamingCurrentTab(true); });
    menu.addSeparator();
    addEntry(menu, QStringLiteral("Split Horizontally"), s.splitHorizontalShortcut(), "Command+D", true,
             [model] { model->splitPane(SplitAxis::horizontal); });
    addEntry(menu, QStringLiteral("Split Vertically"), s.splitVerticalShortcut(), "Command+Shift+D", true,
             [model] { model->splitPane(SplitAxis::vertical); });
    addEntry(menu, QStringLiteral("Close Pane"), s.closePaneShortcut(), "Command+Shift+W", severalPanes,
             [model] { model->closeFocusedPane(); });
    menu.addSeparator();
    addEntry(menu, QStringLiteral("Copy"), "Command+C", true, [model] { model->copyFromTerminal(); });
    addEntry(menu, QStringLiteral("Paste"), "Command+V", true, [model] { model->pasteToTerminal(); });
    menu.addSeparator();
    addEntry(menu, QStringLiteral("Select All"), "Command+A", true, [model] { model->selectAllInTerminal(); });
    addEntry(menu, QStringLiteral("Clear"), "Command+K", true, [model] { model->clearTerminal(); });
    addEntry(menu, QStringLiteral("Find"), "Command+F", true, [model] { model->showTerminalSearch(); });

    // With the assistant disabled, the separator is left out along with the two entries. While an
    // analysis runs, both are shown greyed.
    if (s.enableAI()) {
        const bool idle = !model->isAnalyzing();
        menu.addSeparator();
        addEntry(menu, QStringLiteral("Analyze Terminal"), s.aiAnalysisShortcut(), "Command+Shift+A", idle, [model] {
            model->analyzeTerminalOutputWithAI();
            model->hideAssistiveTerminal();
            model->showAnalysisPopover();
            model->setShowAnalysisBubbles(false);
        });
        addEntry(menu, QStringLiteral("Tavrin Assistance"), s.assistiveTerminalShortcut(), "Command+Shift+G", idle,
                 [model] {
                     if (model->isShowAssistiveTerminal())
                         model->hideAssistiveTerminal();
                     else
                         model->showAssistiveTerminal();
                 });
    }
    menu.addSeparator();

    QMenu* schemes = menu.addMenu(QStringLiteral("Shell Color Scheme"));
    notch::styleNotchMenu(schemes);
    // keys() returns a list of its own, so it can be sorted in place. Capitals come before small
    // letters: "Zen" sorts ahead of "atom".
    QStringList keys = settings::TerminalColorScheme::schemes().keys();
    std::sort(keys.begin(), keys.end()); // code-point order
    for (const QString& key : std::as_const(keys)) {
        // The iterator is compared with the end taken from another schemes() call, so both calls
        // must return the same container.
        const auto it = settings::TerminalColorScheme::schemes().constFind(key);
        const QString title = it != settings::TerminalColorScheme::schemes().constEnd() ? it->displayName : key;
        // The key is captured by value, because the loop's reference is gone by the time a row is
        // picked. The setting changes before the save and the refresh, so both work from the new
        // scheme.
        notch::addPickerRow(schemes, title, key == s.terminalColorScheme(), [model, key] {
            model->appSettings()->setTerminalColorScheme(key);
            model->appSettings()->save();
            model->refreshTerminalFonts();
        });
    }
    menu.addSeparator();
}

} // namespace orvanta::terminal::ui
