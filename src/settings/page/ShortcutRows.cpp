/*
 * Builds the rows in which a user records one shortcut setting. A row joins a title, a
 * ShortcutInputView and a note, the last two tied to the same property: the recorder writes the
 * setting, and the change then refreshes the note and saves the settings. The property name is
 * passed on as a bare pointer that the recorder and the callbacks keep, so it must outlive the
 * row, as a string literal does.
 */
#include "settings/page/ShortcutRows.h"

#include "notch/NotchModel.h"
#include "platform/Fonts.h"
#include "platform/KeyboardLayout.h"
#include "platform/Logging.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/ShortcutString.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/ShortcutInputView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

// Shown beside a shortcut while no key of the layout in force types its key: it takes no key until a layout that
// types it is in force, when the note goes.
QLabel* inactiveNote(AppSettings& settings, const char* property, QWidget* parent) {
    auto* note = new QLabel(parent);
    note->setFont(captionFont());
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, platform::systemColor(platform::SystemColor::orange));
    note->setPalette(palette);
    const auto refresh = [note, &settings, property] {
        const std::optional<QString> character = characterWithoutKey(readSetting(settings, property).toString());
        note->setText(character ? QStringLiteral("Inactive: no key types ") + keyLabelForCharacter(*character)
                                : QString());
        // The parent has to be a real widget: showing a label without one would open it as a
        // window of its own. While hidden, the note takes no room in the layout.
        note->setVisible(character.has_value());
    };
    refresh();
    onChange(note, settings, property, refresh);
    // A shortcut can gain or lose its key when the keyboard layout changes, with no change to the
    // setting.
    platform::KeyboardLayout::onChange(note, refresh);
    return note;
}

} // namespace

QWidget* shortcutRow(notch::NotchModel& model, const QString& title, const char* property,
                     std::function<void()> onSave, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    AppSettings& settings = *model.appSettings();
    layout->addWidget(rowLabel(title, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // Sits after the stretch, so the note grows into the free space and the recorder stays at the
    // right.
    layout->addWidget(inactiveNote(settings, property, row), 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    auto* recorder = new ShortcutInputView(model, property, row);
    recorder->setFixedWidth(200);
    layout->addWidget(recorder, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    // The save comes first and the action runs after it; an empty action is allowed and skipped.
    onChange(row, settings, property, [&settings, onSave = std::move(onSave)] {
        saveSettings(settings);
        if (onSave)
            onSave();
    });
    return row;
}

QWidget* compactShortcutRow(notch::NotchModel& model, const QString& title, const char* property, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(title, row);
    label->setFont(platform::systemFont(11));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::systemColor(platform::SystemColor::secondaryLabel));
    label->setPalette(palette);
    // Fixed, with the text right-aligned, so the recorders of stacked rows start at the same x: 90
    // + 6 = 96.
    label->setFixedWidth(90);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    // The note goes under the recorder: beside it, a column has no room.
    AppSettings& settings = *model.appSettings();
    auto* field = new QWidget(row);
    QVBoxLayout* fieldLayout = column(field, 2);
    auto* recorder = new ShortcutInputView(model, property, field);
    recorder->setFixedWidth(160);
    fieldLayout->addWidget(recorder);
    fieldLayout->addWidget(inactiveNote(settings, property, field));
    layout->addWidget(field, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    onChange(row, settings, property, [&settings] { saveSettings(settings); });
    return row;
}

QWidget* toggleShortcutRow(notch::NotchModel& model, const QString& title, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    // The value is read when the callback runs, not when the row is built, so the log shows the
    // new shortcut.
    return shortcutRow(model, title, "toggleShortcut", [&settings] {
        qCInfo(lcAppSettings, "Toggle shortcut updated: %s", qUtf8Printable(settings.toggleShortcut()));
    }, parent);
}

QWidget* agentToggleShortcutRow(notch::NotchModel& model, const QString& title, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    return shortcutRow(model, title, "agentToggleShortcut", [&settings] {
        qCInfo(lcAppSettings, "Agent toggle shortcut updated: %s", qUtf8Printable(settings.agentToggleShortcut()));
    }, parent);
}

} // namespace orvanta::settings::page
