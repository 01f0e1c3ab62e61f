#pragma once
// The two shortcut rows: the full row (title, flexible space, a 200 pt recorder with 8 pt at each side) and the
// compact row (an 11 pt title right-aligned in 90 pt, a 160 pt recorder). Both save on every change of their
// setting; the full row then runs its action (where its callers log).
#include <QString>

#include <functional>

class QWidget;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::settings::page {

// `property` names a shortcut setting of the model's settings.
QWidget* shortcutRow(notch::NotchModel& model, const QString& title, const char* property,
                     std::function<void()> onSave = {}, QWidget* parent = nullptr);
QWidget* compactShortcutRow(notch::NotchModel& model, const QString& title, const char* property,
                            QWidget* parent = nullptr);

// The two global hot-key rows, shared by the General and the Terminal Shortcuts pages: saved, then logged.
QWidget* toggleShortcutRow(notch::NotchModel& model, const QString& title, QWidget* parent = nullptr);
QWidget* agentToggleShortcutRow(notch::NotchModel& model, const QString& title, QWidget* parent = nullptr);

} // namespace orvanta::settings::page
