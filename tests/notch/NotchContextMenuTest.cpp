/*
 * Builds the notch's context menu and checks its rows, its marks and what triggering a row does.
 * The fixture's helpers make a menu for one of three copies, find a submenu or row by its text and
 * turn the result into string lists that can be compared whole. Settings changed through the model
 * decide which rows are marked; triggering goes the other way, from a row to AppSettings and on to
 * the file, which the tests read back from disk. Marks are read from a menu built after the
 * setting changed.
 */
#include "notch/NotchContextMenu.h"
#include "notch/NotchModel.h"
#include "notch/NotchViewFixture.h"
#include "notch/NotchViewRegistry.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace orvanta;
using notch::NotchMenuCopy;
using notch::NotchModel;
using settings::SpecialEffect;

namespace {

class ContextMenuTest : public test::NotchViewFixture {
  protected:
    // The menu is made without a parent, so the unique_ptr owns it. block is handed on to the
    // factory, which calls it with the menu so that a caller can add rows of its own.
    std::unique_ptr<QMenu> menu(NotchMenuCopy copy, const std::function<void(QMenu*)>& block = {}) {
        return std::unique_ptr<QMenu>(notch::makeNotchContextMenu(model.get(), copy, nullptr, block));
    }
    // The visible texts of a menu's items, "-" for a divider and "[label]" for the version line.
    static QStringList items(const QMenu& menu) {
        QStringList texts;
        for (QAction* a : menu.actions())
            texts << (a->isSeparator()                  ? QStringLiteral("-")
                      : qobject_cast<QWidgetAction*>(a) ? QStringLiteral("[label]")
                                                        : a->text());
        return texts;
    }
    // Looks among the top-level rows and gives null when no submenu has the title. The pointer
    // must not be used once the menu is gone; a menu made inside an expression lasts until that
    // statement ends.
    static QMenu* submenu(const QMenu& menu, const QString& title) {
        for (QAction* a : menu.actions())
            if (a->menu() && a->text() == title)
                return a->menu();
        return nullptr;
    }
    static QAction* row(QMenu* menu, const QString& label) {
        for (QAction* a : menu->actions())
            if (a->text() == label)
                return a;
        return nullptr;
    }
    // The marked rows of a submenu.
    static QStringList marked(QMenu* menu) {
        // The submenu rows show their check mark as an icon, so a row counts as marked when its
        // icon is not null.
        QStringList rows;
        for (QAction* a : menu->actions())
            if (!a->icon().isNull())
                rows << a->text();
        return rows;
    }
    QJsonObject savedSettings() const {
        QFile file(model->appSettings()->filePath());
        // A file that can't be opened gives an empty object, whose values read as empty strings
        // and false, so the comparisons fail with a message.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

};

TEST_F(ContextMenuTest, TheThreeCopiesAndTheirItems) {
    const QStringList general{
        "[label]",           "-", "About Orvanta", "-", "Notch Icon", "Notch Effect", "Notch Background",
        "Extremely Minimal", "-", "Settings",      "-", "Quit"};
    EXPECT_EQ(items(*menu(NotchMenuCopy::general)), general);
    QStringList music = general;
    music.removeAll(QStringLiteral("Extremely Minimal"));
    EXPECT_EQ(items(*menu(NotchMenuCopy::music)), music);
    const auto terminal = menu(NotchMenuCopy::terminal, [](QMenu* m) {
        m->addAction(QStringLiteral("New Tab"));
        m->addSeparator();
    });
    QStringList expected = music;
    // The caller's rows belong after the divider at index 3, which follows About Orvanta, and
    // before Notch Icon.
    expected.insert(4, QStringLiteral("New Tab"));
    expected.insert(5, QStringLiteral("-"));
    EXPECT_EQ(items(*terminal), expected);

    const auto m = menu(NotchMenuCopy::general);
    QStringList icons;
    for (const notch::NotchIconRow& r : notch::notchIconRows())
        icons << r.name;
    EXPECT_EQ(items(*submenu(*m, QStringLiteral("Notch Icon"))), icons);
    // Pins the count as well, since the expected names come from notchIconRows() itself and would
    // shrink along with it.
    EXPECT_EQ(icons.size(), 13);
    EXPECT_EQ(items(*submenu(*m, QStringLiteral("Notch Effect"))),
              QStringList({"None", "Stars", "Matrix Rain", "Fireflies", "Snow", "Sakura", "Interstellar Travel"}));

    const QStringList plain{"Semi-Transparent", "Glass", "Pure Black", "Charcoal", "Dark Gray", "Gradient", "-"};
    struct Copy {
        NotchMenuCopy copy;
        QStringList animated;
    };
    // The plain part is the same for the three copies. Music has no Interstellar Travel and an
    // order of its own; general and terminal differ in the order of Cyber Grid and Pulse Wave.
    const Copy copies[] = {
        {NotchMenuCopy::general,
         {"Interstellar Travel", "Digital Rain", "Cyber Grid", "Pulse Wave", "Rainbow Shimmer", "Nebula", "Plasma",
          "Lava Lamp"}},
        {NotchMenuCopy::music,
         {"Rainbow Shimmer", "Nebula", "Plasma", "Pulse Wave", "Lava Lamp", "Cyber Grid", "Digital Rain"}},
        {NotchMenuCopy::terminal,
         {"Interstellar Travel", "Digital Rain", "Pulse Wave", "Cyber Grid", "Rainbow Shimmer", "Nebula", "Plasma",
          "Lava Lamp"}},
    };
    for (const Copy& c : copies)
        EXPECT_EQ(items(*submenu(*menu(c.copy), QStringLiteral("Notch Background"))), plain + c.animated);
}

TEST_F(ContextMenuTest, TheCurrentSettingCarriesTheCheckMark) {
    settings::AppSettings* s = model->appSettings();
    s->setNotchIcon(QStringLiteral("terminal"));
    s->setSpecialEffect(SpecialEffect::snow);
    s->setNotchBackground(QStringLiteral("interstellar"));
    auto general = menu(NotchMenuCopy::general);
    EXPECT_EQ(marked(submenu(*general, QStringLiteral("Notch Icon"))), QStringList{"Terminal"});
    EXPECT_EQ(marked(submenu(*general, QStringLiteral("Notch Effect"))), QStringList{"Snow"});
    EXPECT_EQ(marked(submenu(*general, QStringLiteral("Notch Background"))), QStringList{"Interstellar Travel"});
    EXPECT_EQ(marked(submenu(*menu(NotchMenuCopy::terminal), QStringLiteral("Notch Background"))),
              QStringList{"Interstellar Travel"});
    // The music copy has no row for "interstellar", so the chosen background leaves it without a
    // mark.
    EXPECT_TRUE(marked(submenu(*menu(NotchMenuCopy::music), QStringLiteral("Notch Background"))).isEmpty());

    // Ids no row has mark nothing: the menu compares exactly.
    s->setNotchIcon(QStringLiteral("apple.terminal"));
    // notchBackgroundStyle draws "Black" as black, yet Pure Black stays unmarked because its id is
    // "black".
    s->setNotchBackground(QStringLiteral("Black"));
    general = menu(NotchMenuCopy::general);
    EXPECT_TRUE(marked(submenu(*general, QStringLiteral("Notch Icon"))).isEmpty());
    EXPECT_TRUE(marked(submenu(*general, QStringLiteral("Notch Background"))).isEmpty());
    // This row shows its state through isChecked, unlike the submenu rows with their icons.
    EXPECT_FALSE(row(general.get(), QStringLiteral("Extremely Minimal"))->isChecked());
    s->setExtremelyMinimalNotch(true);
    EXPECT_TRUE(row(menu(NotchMenuCopy::general).get(), QStringLiteral("Extremely Minimal"))->isChecked());
}

// Cases on the same setting follow each other with different values, such as "random" and then
// "terminal", so the first trigger must give exactly one change signal. The file is read straight
// after the trigger, without moving a clock, so the save has to be immediate.
TEST_F(ContextMenuTest, AChoiceIsSavedAtOnceEvenWhenUnchanged) {
    settings::AppSettings* s = model->appSettings();
    const QString file = s->filePath();
    struct Case {
        const char* submenu;
        const char* row;
        const char* key;
        const char* stored;
    };
    const Case cases[] = {
        {"Notch Icon", "Random", "notchIcon", "random"},
        {"Notch Icon", "Terminal", "notchIcon", "terminal"},
        {"Notch Effect", "Matrix Rain", "specialEffect", "matrix"},
        {"Notch Background", "Pure Black", "notchBackground", "black"},
        {"Notch Background", "Lava Lamp", "notchBackground", "lavaLamp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto m = menu(NotchMenuCopy::general);
        QSignalSpy icon(s, &settings::AppSettings::notchIconChanged);
        QSignalSpy effect(s, &settings::AppSettings::specialEffectChanged);
        QSignalSpy background(s, &settings::AppSettings::notchBackgroundChanged);
        row(submenu(*m, QString::fromUtf8(c.submenu)), QString::fromUtf8(c.row))->trigger();
        EXPECT_EQ(icon.size() + effect.size() + background.size(), 1);
        EXPECT_EQ(savedSettings().value(QString::fromUtf8(c.key)).toString(), QString::fromUtf8(c.stored));

        // The same row again: nobody is told, the file is written again.
        ASSERT_TRUE(QFile::remove(file));
        row(submenu(*menu(NotchMenuCopy::general), QString::fromUtf8(c.submenu)), QString::fromUtf8(c.row))->trigger();
        EXPECT_EQ(icon.size() + effect.size() + background.size(), 1);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(savedSettings().value(QString::fromUtf8(c.key)).toString(), QString::fromUtf8(c.stored));
    }

    row(menu(NotchMenuCopy::general).get(), QStringLiteral("Extremely Minimal"))->trigger();
    EXPECT_TRUE(s->extremelyMinimalNotch());
    EXPECT_TRUE(savedSettings().value(QStringLiteral("extremelyMinimalNotch")).toBool());
}

TEST_F(ContextMenuTest, AboutCollapsesThenShowsThePanelAndSettingsOpensItsPage) {
    int aboutShown = 0;
    bool collapsedFirst = false;
    // The state is sampled inside the callback, because once trigger() has returned the order of
    // collapse and panel can no longer be told.
    notch::NotchViewRegistry::shared().setShowAboutPanel([&] {
        ++aboutShown;
        collapsedFirst = !model->isExpanded();
    });
    model->expand(notch::NotchPage::terminal);
    row(menu(NotchMenuCopy::general).get(), QStringLiteral("About Orvanta"))->trigger();
    EXPECT_EQ(aboutShown, 1);
    EXPECT_TRUE(collapsedFirst);

    // Without a panel the notch still collapses.
    notch::NotchViewRegistry::shared().clear();
    model->expand(notch::NotchPage::terminal);
    row(menu(NotchMenuCopy::music).get(), QStringLiteral("About Orvanta"))->trigger();
    EXPECT_FALSE(model->isExpanded());

    // Starts from the collapsed state checked above, so the row has to expand the notch as well as
    // pick the page.
    row(menu(NotchMenuCopy::general).get(), QStringLiteral("Settings"))->trigger();
    EXPECT_TRUE(model->isExpanded());
    EXPECT_EQ(model->page(), notch::NotchPage::settings);
}

// The version belongs to the whole application, so it is saved first and put back at the end. An
// unset version is shown as 0.0.0.
TEST_F(ContextMenuTest, VersionLabel) {
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(notch::notchVersionLabel(), QStringLiteral("Orvanta v0.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    EXPECT_EQ(notch::notchVersionLabel(), QStringLiteral("Orvanta v1.4.2"));
    QCoreApplication::setApplicationVersion(version);
}

} // namespace
