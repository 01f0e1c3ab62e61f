/*
 * Builds the notch's dark right-click menu and carries out its choices. makeNotchContextMenu adds
 * the rows from top to bottom, and its three pickers turn their row tables into entries through
 * addPickerRow, which marks the entry equal to the current setting. Choosing an entry runs a small
 * setter that writes to AppSettings and then saves. The handlers hold the model and its settings
 * as bare pointers, so both must outlive the menu.
 */
#include "notch/NotchContextMenu.h"

#include "notch/NotchModel.h"
#include "notch/NotchViewRegistry.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

namespace orvanta::notch {

using settings::SpecialEffect;

// The list is built on the first call and then shared, so the returned reference stays valid. The
// symbol is what gets stored and compared for the check mark: if an id changes here, a setting
// that still holds the old one matches no row.
const QList<NotchIconRow>& notchIconRows() {
    static const QList<NotchIconRow> rows{
        {QStringLiteral("Random"), QStringLiteral("random")},
        {QStringLiteral("UFO"), QStringLiteral("ufo")},
        {QStringLiteral("Blinking Eye"), QStringLiteral("blinkingeye")},
        {QStringLiteral("Nyan Cat"), QStringLiteral("nyancat")},
        {QStringLiteral("Fire"), QStringLiteral("fireflame")},
        {QStringLiteral("Trans Flag"), QStringLiteral("transflag")},
        {QStringLiteral("LGBT Flag"), QStringLiteral("lgbtflag")},
        {QStringLiteral("Femboy Flag"), QStringLiteral("femboyflag")},
        {QStringLiteral("Lesbian Flag"), QStringLiteral("lesbianflag")},
        {QStringLiteral("Terminal"), QStringLiteral("terminal")},
        {QStringLiteral("Cat"), QStringLiteral("cat")},
        {QStringLiteral("Star"), QStringLiteral("star")},
        {QStringLiteral("Heart"), QStringLiteral("heart")},
    };
    return rows;
}

// The enum value is compared and stored, not the label, so a label can be reworded without
// touching saved settings.
const QList<NotchEffectRow>& notchEffectRows() {
    static const QList<NotchEffectRow> rows{
        {QStringLiteral("None"), SpecialEffect::none},
        {QStringLiteral("Stars"), SpecialEffect::stars},
        {QStringLiteral("Matrix Rain"), SpecialEffect::matrix},
        {QStringLiteral("Fireflies"), SpecialEffect::fireflies},
        {QStringLiteral("Snow"), SpecialEffect::snow},
        {QStringLiteral("Sakura"), SpecialEffect::sakura},
        {QStringLiteral("Interstellar Travel"), SpecialEffect::interstellar},
    };
    return rows;
}

// Joins the plain rows, which are the same in each copy, with animated rows in the copy's own
// order. The result depends on `copy`, so it is built per call and returned by value.
QList<NotchBackgroundRow> notchBackgroundRows(NotchMenuCopy copy) {
    const NotchBackgroundRow interstellar{QStringLiteral("Interstellar Travel"), QStringLiteral("interstellar")};
    const NotchBackgroundRow digitalRain{QStringLiteral("Digital Rain"), QStringLiteral("digitalRain")};
    const NotchBackgroundRow cyberGrid{QStringLiteral("Cyber Grid"), QStringLiteral("cyberGrid")};
    const NotchBackgroundRow pulseWave{QStringLiteral("Pulse Wave"), QStringLiteral("pulseWave")};
    const NotchBackgroundRow rainbow{QStringLiteral("Rainbow Shimmer"), QStringLiteral("rainbow")};
    const NotchBackgroundRow nebula{QStringLiteral("Nebula"), QStringLiteral("nebula")};
    const NotchBackgroundRow plasma{QStringLiteral("Plasma"), QStringLiteral("plasma")};
    const NotchBackgroundRow lavaLamp{QStringLiteral("Lava Lamp"), QStringLiteral("lavaLamp")};
    // These rows must come first and number exactly plainBackgroundRowCount: the menu puts its
    // divider before index 6, whatever row stands there.
    QList<NotchBackgroundRow> rows{
        {QStringLiteral("Semi-Transparent"), QStringLiteral("transparent")},
        {QStringLiteral("Glass"), QStringLiteral("glass")},
        {QStringLiteral("Pure Black"), QStringLiteral("black")},
        {QStringLiteral("Charcoal"), QStringLiteral("charcoal")},
        {QStringLiteral("Dark Gray"), QStringLiteral("darkGray")},
        {QStringLiteral("Gradient"), QStringLiteral("gradient")},
    };
    switch (copy) {
    case NotchMenuCopy::general:
        rows << interstellar << digitalRain << cyberGrid << pulseWave << rainbow << nebula << plasma << lavaLamp;
        break;
    // This copy has no interstellar row, so it ends with 6 + 7 = 13 rows where the other two have
    // 14. While that background is set, no row of this submenu carries a check mark.
    case NotchMenuCopy::music:
        rows << rainbow << nebula << plasma << pulseWave << lavaLamp << cyberGrid << digitalRain;
        break;
    case NotchMenuCopy::terminal:
        rows << interstellar << digitalRain << pulseWave << cyberGrid << rainbow << nebula << plasma << lavaLamp;
        break;
    }
    return rows;
}

// Reads the version at each call, so it must be set on the application before the menu is built;
// "1.2.3" gives "Orvanta v1.2.3".
QString notchVersionLabel() {
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Orvanta v") + (version.isEmpty() ? QStringLiteral("0.0.0") : version);
}

// Here and in the three setters below, the value is set before save(), so that the save includes
// it.
void setNotchIcon(settings::AppSettings& settings, const QString& id) {
    settings.setNotchIcon(id);
    settings.save();
}

void setBackground(settings::AppSettings& settings, const QString& id) {
    settings.setNotchBackground(id);
    settings.save();
}

void setSpecialEffect(settings::AppSettings& settings, SpecialEffect effect) {
    settings.setSpecialEffect(effect);
    settings.save();
}

void setExtremelyMinimal(settings::AppSettings& settings, bool on) {
    settings.setExtremelyMinimalNotch(on);
    settings.save();
}

namespace {

QColor menuTextColour() {
    return platform::systemColor(platform::SystemColor::label);
}

// The version line: a label in the footnote size and the secondary colour; choosing it does nothing.
QWidgetAction* versionAction(QMenu* menu) {
    // The menu is the action's parent and so deletes it; adding an action to a menu does not by
    // itself pass on ownership.
    auto* action = new QWidgetAction(menu);
    auto* label = new QWidget;
    auto* layout = new QHBoxLayout(label);
    layout->setContentsMargins(8, 3, 12, 3);
    layout->setSpacing(6);
    const QColor secondary = platform::systemColor(platform::SystemColor::secondaryLabel);
    auto* icon = new QLabel;
    // The pixmap is made for the menu's pixel ratio, so the symbol stays sharp on a scaled screen.
    icon->setPixmap(platform::symbolPixmap("info.circle", 11, secondary, QFont::Normal, menu->devicePixelRatioF()));
    auto* text = new QLabel(notchVersionLabel());
    QFont font = text->font();
    font.setPixelSize(11);
    text->setFont(font);
    // A changed copy of the palette is set back on this label, so only its text takes the
    // secondary colour.
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, secondary);
    text->setPalette(palette);
    layout->addWidget(icon);
    layout->addWidget(text);
    layout->addStretch();
    // The action takes over the widget, and the widget holds the layout and both labels, so
    // deleting the menu frees the whole row.
    action->setDefaultWidget(label);
    return action;
}

} // namespace

// The mark is an icon set once from `current`, not a checkable state, so choosing another row does
// not move it within the same menu.
QAction* addPickerRow(QMenu* menu, const QString& label, bool current, std::function<void()> action) {
    QAction* row = menu->addAction(label);
    if (current)
        row->setIcon(platform::symbolIcon("checkmark", menuTextColour()));
    // The menu is the context of the connection, so the handler goes away with the menu. `action`
    // is moved into the connection and lives there.
    QObject::connect(row, &QAction::triggered, menu, std::move(action));
    return row;
}

// setStyleSheet replaces any sheet the menu already had, so rules of a caller's own have to be
// combined with these rather than set before.
void styleNotchMenu(QMenu* menu) {
    menu->setStyleSheet(
        QStringLiteral("QMenu { background-color: #2a2a2c; color: rgba(255,255,255,0.9); border: 1px solid #48484a;"
                       " padding: 4px 0px; font-size: 13px; }"
                       "QMenu::item { padding: 4px 22px 4px 8px; margin: 0px 4px; border-radius: 4px; }"
                       "QMenu::item:selected { background-color: #0a84ff; color: white; }"
                       "QMenu::item:disabled { color: rgba(255,255,255,0.35); }"
                       "QMenu::separator { height: 1px; background: rgba(255,255,255,0.12); margin: 4px 10px; }"
                       "QMenu::icon { padding-left: 4px; }"
                       "QMenu::right-arrow { width: 8px; height: 8px; }"));
}

QMenu* makeNotchContextMenu(NotchModel* model, NotchMenuCopy copy, QWidget* parent,
                            const std::function<void(QMenu*)>& pageCommands) {
    settings::AppSettings* settings = model->appSettings();
    auto* menu = new QMenu(parent);
    styleNotchMenu(menu);
    menu->addAction(versionAction(menu));
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("About Orvanta")), &QAction::triggered, menu, [model] {
        // The notch is told to collapse before the panel is asked for.
        model->collapse(false, true);
        NotchViewRegistry::shared().showAboutPanel();
    });
    menu->addSeparator();
    // Calling an empty std::function throws, and the default argument is empty, so it is tested
    // first.
    if (pageCommands)
        pageCommands(menu);

    // Each handler copies its row's id or effect and holds the settings pointer, so it needs
    // nothing from this function once the menu is returned.
    QMenu* icons = menu->addMenu(QStringLiteral("Notch Icon"));
    for (const NotchIconRow& row : notchIconRows())
        addPickerRow(icons, row.name, row.symbol == settings->notchIcon(),
               [settings, id = row.symbol] { setNotchIcon(*settings, id); });

    QMenu* effects = menu->addMenu(QStringLiteral("Notch Effect"));
    for (const NotchEffectRow& row : notchEffectRows())
        addPickerRow(effects, row.label, row.effect == settings->specialEffect(),
               [settings, effect = row.effect] { setSpecialEffect(*settings, effect); });

    QMenu* backgrounds = menu->addMenu(QStringLiteral("Notch Background"));
    // Kept in a local because the function returns a new list; the list is gone by the time a row
    // is chosen, hence the copied id in each handler.
    const QList<NotchBackgroundRow> rows = notchBackgroundRows(copy);
    for (int i = 0; i < rows.size(); ++i) {
        // Runs before the row at index 6 is added, so the divider lands between the sixth and
        // seventh rows.
        if (i == plainBackgroundRowCount)
            backgrounds->addSeparator();
        addPickerRow(backgrounds, rows.at(i).label, rows.at(i).id == settings->notchBackground(),
               [settings, id = rows.at(i).id] { setBackground(*settings, id); });
    }
    for (QMenu* submenu : {icons, effects, backgrounds})
        styleNotchMenu(submenu);

    if (copy == NotchMenuCopy::general) {
        QAction* minimal = menu->addAction(QStringLiteral("Extremely Minimal"));
        minimal->setCheckable(true);
        // Set before the signal is connected: setChecked(true) emits toggled, which would
        // otherwise store and save the setting each time the menu is built.
        minimal->setChecked(settings->extremelyMinimalNotch());
        QObject::connect(minimal, &QAction::toggled, menu, [settings](bool on) { setExtremelyMinimal(*settings, on); });
    }
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Settings")), &QAction::triggered, menu,
                     [model] { model->expand(NotchPage::settings, false, 3.0, false); });
    menu->addSeparator();
    QObject::connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, menu,
                     [] { QCoreApplication::quit(); });
    return menu;
}

} // namespace orvanta::notch
