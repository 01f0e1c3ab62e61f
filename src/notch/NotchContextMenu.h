#pragma once
// The notch's right-click menu. One design in three copies: the general copy on the notch and most pages, the
// music page's copy and the terminal page's copy (which adds the page's own commands). Built anew each time it
// is shown, so its check marks show the settings of that moment; a choice is stored and saved at once.
#include "settings/AppearanceEnums.h"

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::notch {

class NotchModel;

enum class NotchMenuCopy { general, music, terminal };

struct NotchIconRow {
    QString name;   // the row's label
    QString symbol; // the icon id it stores
};
// The 13 rows of "Notch Icon", in order.
const QList<NotchIconRow>& notchIconRows();

struct NotchEffectRow {
    QString label;
    settings::SpecialEffect effect;
};
// The rows of "Notch Effect": every effect in declaration order.
const QList<NotchEffectRow>& notchEffectRows();

struct NotchBackgroundRow {
    QString label;
    QString id;
};
// The six plain styles come first in every copy, then a divider, then the copy's animated rows.
inline constexpr int plainBackgroundRowCount = 6;
QList<NotchBackgroundRow> notchBackgroundRows(NotchMenuCopy copy);

// "Orvanta v" followed by the application's version, or "0.0.0" when it has none.
QString notchVersionLabel();

// What the menu's rows do to the settings: store the value (observers hear of a real change only) and save
// the settings file, also when the value was already held.
void setNotchIcon(settings::AppSettings& settings, const QString& id);
void setBackground(settings::AppSettings& settings, const QString& id);
void setSpecialEffect(settings::AppSettings& settings, settings::SpecialEffect effect);
void setExtremelyMinimal(settings::AppSettings& settings, bool on);

// Builds a copy of the menu for `model`. `pageCommands` adds a page's own block after "About Orvanta" and its
// divider (the terminal page's copy). The caller owns the menu.
QMenu* makeNotchContextMenu(NotchModel* model, NotchMenuCopy copy, QWidget* parent = nullptr,
                            const std::function<void(QMenu*)>& pageCommands = {});

// The dark look of the notch's menus.
void styleNotchMenu(QMenu* menu);

// A row of a picker submenu: its label, with a check mark when it is the current choice; choosing it runs
// `action`.
QAction* addPickerRow(QMenu* menu, const QString& label, bool current, std::function<void()> action);

} // namespace orvanta::notch
