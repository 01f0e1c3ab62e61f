#include "terminal/ui/TerminalContextMenu.h"

#include "notch/NotchContextMenu.h"
#include "notch/NotchModel.h"
#include "settings/AppSettings.h"
#include "settings/TerminalColorScheme.h"

#include <QKeySequence>
#include <QMenu>

#include <algorithm>

namespace orvanta::terminal::ui {

using notch::NotchModel;

namespace {

constexpr auto meta = Qt::MetaModifier;

// An entry with its shortcut shown: the setting's, or `fallback` when the setting gives none.
QAction* addEntry(QMenu& menu, const QString& title, QKeyCombination shortcut, bool enabled,
                  std::function<void()> action) {
    QAction* entry = menu.addAction(title);
    entry->setShortcut(QKeySequence(shortcut));
    entry->setShortcutVisibleInContextMenu(true);
    entry->setEnabled(enabled);
    QObject::connect(entry, &QAction::triggered, &menu, std::move(action));
    return entry;
}

QKeyCombination shortcutOf(const QString& setting, QKeyCombination fallback) {
    return NotchModel::convertToViewShortcut(setting).value_or(fallback);
}

} // namespace

void addTerminalPageCommands(QMenu& menu, NotchModel* model) {
    settings::AppSettings& s = *model->appSettings();
    const qsizetype tabs = model->terminalSessions().size();
    const TerminalSessionPtr current = model->currentTerminalSession();
    const bool severalPanes = current && current->allPanes().size() >= 2;

    addEntry(menu, QStringLiteral("New Tab"), shortcutOf(s.newTabShortcut(), meta | Qt::Key_T), true,
             [model] { model->addNewSession(); });
    addEntry(menu, QStringLiteral("Previous Tab"),
             shortcutOf(s.previousTabShortcut(), Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Tab), tabs >= 2,
             [model] { model->previousTab(); });
    addEntry(menu, QStringLiteral("Next Tab"), shortcutOf(s.nextTabShortcut(), Qt::ControlModifier | Qt::Key_Tab),
             tabs >= 2, [model] { model->nextTab(); });
    addEntry(menu, QStringLiteral("Close Tab"), shortcutOf(s.closeTabShortcut(), meta | Qt::Key_W), tabs >= 2,
             [model] {
                 const int i = model->selectedSessionIndex();
                 if (i >= 0 && i < model->terminalSessions().size())
                     model->closeSession(i);
             });
    addEntry(menu, QStringLiteral("Rename Tab"), meta | Qt::Key_R, tabs >= 1,
             [model] { model->setIsRenamingCurrentTab(true); });
    menu.addSeparator();
    addEntry(menu, QStringLiteral("Split Horizontally"), shortcutOf(s.splitHorizontalShortcut(), meta | Qt::Key_D),
             true, [model] { model->splitPane(SplitAxis::horizontal); });
    addEntry(menu, QStringLiteral("Split Vertically"),
             shortcutOf(s.splitVerticalShortcut(), meta | Qt::ShiftModifier | Qt::Key_D), true,
             [model] { model->splitPane(SplitAxis::vertical); });
    addEntry(menu, QStringLiteral("Close Pane"),
             shortcutOf(s.closePaneShortcut(), meta | Qt::ShiftModifier | Qt::Key_W), severalPanes,
             [model] { model->closeFocusedPane(); });
    menu.addSeparator();
    addEntry(menu, QStringLiteral("Copy"), meta | Qt::Key_C, true, [model] { model->copyFromTerminal(); });
    addEntry(menu, QStringLiteral("Paste"), meta | Qt::Key_V, true, [model] { model->pasteToTerminal(); });
    menu.addSeparator();
    addEntry(menu, QStringLiteral("Select All"), meta | Qt::Key_A, true, [model] { model->selectAllInTerminal(); });
    addEntry(menu, QStringLiteral("Clear"), meta | Qt::Key_K, true, [model] { model->clearTerminal(); });
    addEntry(menu, QStringLiteral("Find"), meta | Qt::Key_F, true, [model] { model->showTerminalSearch(); });

    if (s.enableAI()) {
        const bool idle = !model->isAnalyzing();
        menu.addSeparator();
        addEntry(menu, QStringLiteral("Analyze Terminal"),
                 shortcutOf(s.aiAnalysisShortcut(), meta | Qt::ShiftModifier | Qt::Key_A), idle, [model] {
                     model->analyzeTerminalOutputWithAI();
                     model->hideAssistiveTerminal();
                     model->showAnalysisPopover();
                     model->setShowAnalysisBubbles(false);
                 });
        addEntry(menu, QStringLiteral("Tavrin Assistance"),
                 shortcutOf(s.assistiveTerminalShortcut(), meta | Qt::ShiftModifier | Qt::Key_G), idle, [model] {
                     if (model->isShowAssistiveTerminal())
                         model->hideAssistiveTerminal();
                     else
                         model->showAssistiveTerminal();
                 });
    }
    menu.addSeparator();

    QMenu* schemes = menu.addMenu(QStringLiteral("Shell Color Scheme"));
    notch::styleNotchMenu(schemes);
    QStringList keys = settings::TerminalColorScheme::schemes().keys();
    std::sort(keys.begin(), keys.end()); // code-point order
    for (const QString& key : std::as_const(keys)) {
        const auto it = settings::TerminalColorScheme::schemes().constFind(key);
        const QString title = it != settings::TerminalColorScheme::schemes().constEnd() ? it->displayName : key;
        notch::addPickerRow(schemes, title, key == s.terminalColorScheme(), [model, key] {
            model->appSettings()->setTerminalColorScheme(key);
            model->appSettings()->save();
            model->refreshTerminalFonts();
        });
    }
    menu.addSeparator();
}

} // namespace orvanta::terminal::ui
