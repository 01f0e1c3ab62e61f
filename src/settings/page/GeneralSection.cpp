/*
 * Builds the General settings page as one column of titled groups: terminal, music, general and a
 * last group of odds and ends. Most rows join a control to a named property of AppSettings: the
 * control writes the property, and a change callback on the same property saves, logs and, for the
 * music integration, starts or stops the model's observers. The start-at-login row works
 * differently, because its state is read from and written to the settings object's login calls
 * directly. The settings come from the model, which must have them, since the pointer is
 * dereferenced unchecked.
 */
#include "notch/NotchModel.h"
#include "platform/Logging.h"
#include "settings/AppSettings.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSections.h"
#include "settings/page/ShortcutRows.h"

#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

// Takes a finished row, which may already belong to the page, and moves it into a new column above
// its caption. The column then owns both, so hiding or deleting the column takes the row with it.
QWidget* withCaption(QWidget* row, const QString& caption, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    row->setParent(column);
    layout->addWidget(row);
    layout->addWidget(captionLabel(caption, column));
    return column;
}

} // namespace

QWidget* currentLineDisplayRow(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    // The property name is given twice, once to the switch and once to the change callback. Both
    // must stay the same, or the switch would change one setting while the callback waits on
    // another.
    auto* row = labelledRow(QStringLiteral("Enable Terminal Progress Tracker:"),
                            boundSwitch(settings, "enableCurrentLineDisplay"), parent);
    // The notch model already stops the sampling and starts it anew when this setting changes (before the
    // save); the row leaves it at that one restart.
    onChange(row, settings, "enableCurrentLineDisplay", [&settings] {
        // The capture refers to the settings object itself, not to the local reference, so it
        // stays valid after this function returns for as long as the model's settings live.
        saveSettings(settings);
        qCInfo(lcAppSettings, "Current line display setting updated: %s", boolText(settings.enableCurrentLineDisplay()));
    });
    return row;
}

QWidget* generalSection(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* page = new QWidget(parent);
    // Rows appear in the order they are added. No stretch closes the column, because
    // NotchSettingsView::showSection adds one below the whole page.
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    // Captures locals by reference, so call it only while the page is being built and don't store
    // it in a callback.
    const auto switchRow = [&](const QString& label, const char* property, const char* message) {
        return loggedSwitchRow(settings, label, property, message, page);
    };

    layout->addWidget(groupTitle(QStringLiteral("Terminal"), page));
    layout->addWidget(toggleShortcutRow(model, QStringLiteral("Quick Terminal Shortcut:"), page));
    layout->addWidget(agentToggleShortcutRow(model, QStringLiteral("Tavrin Chat Shortcut:"), page));
    layout->addWidget(currentLineDisplayRow(model, page));
    layout->addWidget(divider(page));

    layout->addWidget(groupTitle(QStringLiteral("Music"), page));
    {
        auto* row = labelledRow(QStringLiteral("Enable MPD Integration:"),
                                boundSwitch(settings, "enableAppleMusicIntegration"), page);
        // The stored property keeps a different name from the one in the label and the log. The
        // observers follow the value read back from the settings after the save.
        onChange(row, settings, "enableAppleMusicIntegration", [&settings, &model] {
            saveSettings(settings);
            const bool on = settings.enableAppleMusicIntegration();
            qCInfo(lcAppSettings, "MPD integration setting updated: %s", boolText(on));
            if (on)
                model.setupMusicNotificationObservers();
            else
                model.removeMusicNotificationObservers();
        });
        layout->addWidget(row);
    }
    {
        QList<MenuEntry> entries;
        const QString labels[] = {QStringLiteral("Oscillator & Artwork"),
                                  QStringLiteral("Oscillator & Artwork (Separated)"),
                                  QStringLiteral("Only Oscillator"), QStringLiteral("Only Artwork")};
        // Labels and styles are paired by position: index 2 joins "Only Oscillator" to the third
        // style. A new or reordered style needs the same change in the labels, as the loop runs
        // over the styles and does not check the label count.
        for (size_t i = 0; i < allIdleNotchMusicStyles.size(); ++i)
            entries.append({labels[i], toString(allIdleNotchMusicStyles[i])});
        // The menu deals in the styles' string names. A name that does not parse back to a style
        // leaves the setting as it was, and saving is left to the change callback below.
        auto* menu = boundMenu(
            settings, "idleNotchMusicStyle", entries, [&settings] { return toString(settings.idleNotchMusicStyle()); },
            [&settings](const QString& value) {
                if (const auto style = fromString<IdleNotchMusicStyle>(value))
                    settings.setIdleNotchMusicStyle(*style);
            });
        menu->setFixedWidth(240);
        auto* row = labelledRow(QStringLiteral("Idle Music Style:"), menu, page);
        onChange(row, settings, "idleNotchMusicStyle", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Idle notch music style updated: %s",
                   qUtf8Printable(toString(settings.idleNotchMusicStyle())));
        });
        layout->addWidget(row);
    }
    layout->addWidget(switchRow(QStringLiteral("Show Now Playing Name:"), "showNowPlayingName",
                                "Now playing name display setting updated: %s"));
    layout->addWidget(divider(page));

    layout->addWidget(groupTitle(QStringLiteral("General"), page));
    {
        // Not a stored setting: the switch registers or removes the autostart entry at once and the row only
        // logs the status read back.
        auto* toggle = new SettingsSwitch(page);
        // Set before the signal is connected, so that showing the present state does not write the
        // autostart entry again.
        toggle->setChecked(settings.startAtLogin());
        QObject::connect(toggle, &QAbstractButton::toggled, toggle, [&settings, toggle](bool on) {
            settings.setStartAtLogin(on);
            const bool status = settings.startAtLogin();
            qCInfo(lcAppSettings, "Start at login setting updated: %s", boolText(status));
            // The status read back may differ from the request. If the user switches on and the
            // status is still false, the switch returns to off, and the blocker keeps that from
            // calling this handler again with false.
            const QSignalBlocker blocker(toggle);
            toggle->setChecked(status);
        });
        layout->addWidget(labelledRow(QStringLiteral("Start at Login:"), toggle, page));
    }
    layout->addWidget(withCaption(
        switchRow(QStringLiteral("Reduce CPU & GPU usage when the computer is in power-saver mode:"),
                  "enableLowPowerThrottle", "CPU throttling setting updated: %s"),
        QStringLiteral("Reduces CPU and GPU usage when the notch is collapsed and the computer is in power-saver "
                       "mode to save battery and reduce heat."),
        page));
    layout->addWidget(divider(page));

    layout->addWidget(groupTitle(QStringLiteral("Misciellaneous"), page));
    layout->addWidget(withCaption(switchRow(QStringLiteral("Extremely Minimal Notch:"), "extremelyMinimalNotch",
                                            "Extremely minimal notch setting updated: %s"),
                                  QStringLiteral("When enabled, the idle notch matches the physical notch size with "
                                                 "no icon, oscillator, or artwork visible."),
                                  page));
    return page;
}

} // namespace orvanta::settings::page
