/*
 * Assembles two settings pages from shortcut rows: one with the global, tab, find and split
 * shortcuts, one with the find shortcuts alone. The rows handle their own settings, so the code
 * here keeps no state and only chooses order, titles, property names and what is logged. Rows,
 * dividers and columns get a parent inside their page, and the page itself goes to the caller's
 * parent.
 */
#include "notch/NotchModel.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSections.h"
#include "settings/page/ShortcutRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

// The three find rows: saved, never logged.
void addFindRows(notch::NotchModel& model, QVBoxLayout* layout, QWidget* page) {
    // Each call builds new rows on the same three properties, so both pages can exist at once.
    layout->addWidget(shortcutRow(model, QStringLiteral("Find:"), "searchShortcut", {}, page));
    layout->addWidget(shortcutRow(model, QStringLiteral("Find Next:"), "searchNextShortcut", {}, page));
    layout->addWidget(shortcutRow(model, QStringLiteral("Find Previous:"), "searchPreviousShortcut", {}, page));
}

} // namespace

QWidget* terminalShortcutsSection(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* page = new QWidget(parent);
    QVBoxLayout* layout = column(page, 14);
    layout->addWidget(toggleShortcutRow(model, QStringLiteral("Quick Terminal Shortcut:"), page));
    layout->addWidget(agentToggleShortcutRow(model, QStringLiteral("Agent AI Shortcut:"), page));
    layout->addWidget(divider(page));

    // A tab row logs its new value, read back after the save.
    const auto tabRow = [&](const QString& title, const char* property, const char* message) {
        // The inner callback outlives this function, so it copies the two pointers and refers to
        // the settings object itself; model and page are used only while the row is built. The
        // message is a format string and needs exactly one %s.
        return shortcutRow(model, title, property, [&settings, property, message] {
            qCInfo(lcAppSettings, message, qUtf8Printable(readSetting(settings, property).toString()));
        }, page);
    };
    layout->addWidget(tabRow(QStringLiteral("Previous Tab:"), "previousTabShortcut",
                             "Previous tab shortcut updated: %s"));
    layout->addWidget(tabRow(QStringLiteral("Next Tab:"), "nextTabShortcut", "Next tab shortcut updated: %s"));
    layout->addWidget(tabRow(QStringLiteral("New Tab:"), "newTabShortcut", "New tab shortcut updated: %s"));
    layout->addWidget(tabRow(QStringLiteral("Close Tab:"), "closeTabShortcut", "Close tab shortcut updated: %s"));
    layout->addWidget(divider(page));

    addFindRows(model, layout, page);
    layout->addWidget(divider(page));

    auto* split = new QWidget(page);
    QVBoxLayout* splitLayout = column(split, 8);
    splitLayout->addWidget(rowLabel(QStringLiteral("Split Shortcuts:"), split));
    auto* columns = new QWidget(split);
    auto* columnsLayout = new QHBoxLayout(columns);
    columnsLayout->setContentsMargins(0, 0, 0, 0);
    columnsLayout->setSpacing(16);
    auto* left = new QWidget(columns);
    QVBoxLayout* leftLayout = column(left, 8);
    leftLayout->addWidget(compactShortcutRow(model, QStringLiteral("Horizontal:"), "splitHorizontalShortcut", left));
    leftLayout->addWidget(compactShortcutRow(model, QStringLiteral("Next Pane:"), "nextPaneShortcut", left));
    // The left column has two rows and the right three; the stretch takes any spare height below
    // the two, so they keep to the top.
    leftLayout->addStretch(1);
    auto* right = new QWidget(columns);
    QVBoxLayout* rightLayout = column(right, 8);
    rightLayout->addWidget(compactShortcutRow(model, QStringLiteral("Vertical:"), "splitVerticalShortcut", right));
    rightLayout->addWidget(
        compactShortcutRow(model, QStringLiteral("Previous Pane:"), "previousPaneShortcut", right));
    rightLayout->addWidget(compactShortcutRow(model, QStringLiteral("Close Pane:"), "closePaneShortcut", right));
    columnsLayout->addWidget(left, 0, Qt::AlignTop);
    columnsLayout->addWidget(right, 0, Qt::AlignTop);
    // Takes the spare width, so both columns stay together at the left. A compact row needs at
    // least 90 + 6 + 160 = 256, the pair 256 + 16 + 256 = 528.
    columnsLayout->addStretch(1);
    splitLayout->addWidget(columns);
    layout->addWidget(split);
    return page;
}

QWidget* searchShortcutsSection(notch::NotchModel& model, QWidget* parent) {
    auto* page = new QWidget(parent);
    addFindRows(model, column(page, 14), page);
    return page;
}

} // namespace orvanta::settings::page
