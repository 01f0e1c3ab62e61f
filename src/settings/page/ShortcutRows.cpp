#include "settings/page/ShortcutRows.h"

#include "notch/NotchModel.h"
#include "platform/Fonts.h"
#include "platform/Logging.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/ShortcutInputView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace orvanta::settings::page {

QWidget* shortcutRow(notch::NotchModel& model, const QString& title, const char* property,
                     std::function<void()> onSave, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(rowLabel(title, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addSpacing(8);
    auto* recorder = new ShortcutInputView(model, property, row);
    recorder->setFixedWidth(200);
    layout->addWidget(recorder, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    AppSettings& settings = *model.appSettings();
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
    label->setFixedWidth(90);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    auto* recorder = new ShortcutInputView(model, property, row);
    recorder->setFixedWidth(160);
    layout->addWidget(recorder, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    AppSettings& settings = *model.appSettings();
    onChange(row, settings, property, [&settings] { saveSettings(settings); });
    return row;
}

QWidget* toggleShortcutRow(notch::NotchModel& model, const QString& title, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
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
