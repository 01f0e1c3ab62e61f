// The shortcut recorder on a real X server: keys pressed with xdotool, the notch's real global hot keys, and a
// window manager that binds no keys of its own (openbox's default binds Super+D and Alt+Tab).
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "notch/PageHotkeys.h"
#include "overlay/GlobalHotkey.h"
#include "overlay/NotchWindow.h"
#include "settings/AppSettings.h"
#include "settings/page/NotchSettingsView.h"
#include "settings/page/ShortcutInputView.h"
#include "support/ForeignWindow.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::test {
namespace {

using settings::page::NotchSettingsView;
using settings::page::ShortcutInputView;
using Section = NotchSettingsView::SettingsSection;
constexpr int deadline = 20000;

bool xdotool(const QStringList& arguments) {
    return ForeignWindow::run(arguments);
}

class RecorderX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A window manager without key bindings replaces the one the runner started.
        s_config = new QTemporaryDir;
        const QString rc = s_config->filePath(QStringLiteral("rc.xml"));
        QFile file(rc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                   "<keyboard></keyboard><mouse></mouse></openbox_config>\n");
        file.close();
        s_wm = new QProcess;
        s_wm->start(QStringLiteral("openbox"), {QStringLiteral("--replace"), QStringLiteral("--config-file"), rc,
                                                QStringLiteral("--sm-disable")});
        ASSERT_TRUE(s_wm->waitForStarted());
        QTest::qWait(1500);

        overlay::GlobalHotkey::setup();
        settings::page::registerSettingsPage();
        s_window = new overlay::NotchWindow(&notch::notchModel());
        s_window->setupWindow([&] { return new notch::NotchView(&notch::notchModel()); });
    }
    static void TearDownTestSuite() {
        delete s_window;
        s_window = nullptr;
        if (s_wm) {
            s_wm->terminate();
            s_wm->waitForFinished(3000);
            delete s_wm;
            s_wm = nullptr;
        }
        delete s_config;
        s_config = nullptr;
    }

    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        settings().setToggleShortcut(QStringLiteral("Control+Escape"));
        settings().setAgentToggleShortcut(QStringLiteral("Control+Shift+Escape"));
        notch::toggleHotkey().registerFor(settings().toggleShortcut());
        notch::agentHotkey().registerFor(settings().agentToggleShortcut());
        model().expand(notch::NotchPage::settings);
        ASSERT_TRUE(QTest::qWaitFor([&] { return (page = s_window->window()->findChild<NotchSettingsView*>()); },
                                    deadline));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isAnimating(); }, deadline));
        QTest::qWait(300);
        page->window()->activateWindow();
        xdotool({"windowactivate", "--sync", QString::number(page->window()->winId())});
        QTest::qWait(200);
    }
    void TearDown() override {
        model().collapse(false, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model().isExpanded() && !model().isAnimating(); }, deadline));
        QTest::qWait(200);
    }

    static notch::NotchModel& model() { return notch::notchModel(); }
    static settings::AppSettings& settings() { return *model().appSettings(); }

    ShortcutInputView* recorder(const QString& label) {
        for (QLabel* l : page->sectionPage()->findChildren<QLabel*>())
            if (l->text() == label)
                if (auto* r = l->parentWidget()->findChild<ShortcutInputView*>())
                    return r;
        return nullptr;
    }
    static bool clickOn(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        // Without --sync: it waits for a motion, and there is none when the pointer is already there.
        if (!xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y())}))
            return false;
        QTest::qWait(100);
        return xdotool({"click", "1"});
    }
    void openSection(Section section) {
        page->setOpenSection(section);
        QTest::qWait(300);
    }

    NotchSettingsView* page = nullptr;
    static inline QTemporaryDir* s_config = nullptr;
    static inline QProcess* s_wm = nullptr;
    static inline overlay::NotchWindow* s_window = nullptr;
};

TEST_F(RecorderX11, RealKeysRecordTheirNames) {
    struct Case {
        const char* name;
        QStringList before; // xdotool steps before the click
        QStringList keys;   // xdotool arguments after the click
        QStringList after;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"control+shift+tab", {}, {"key", "ctrl+shift+Tab"}, {}, QStringLiteral("Control+Shift+Tab")},
        {"super+d", {}, {"key", "super+d"}, {}, QStringLiteral("Command+D")},
        {"escape", {}, {"key", "Escape"}, {}, QStringLiteral("Escape")},
        {"alt+tab", {}, {"key", "alt+Tab"}, {}, QStringLiteral("Option+Tab")},
        {"no name, no text", {}, {"key", "F20"}, {}, QString()},
        {"control held before the click", {"keydown", "ctrl"}, {"key", "t"}, {"keyup", "ctrl"}, QStringLiteral("T")},
    };
    openSection(Section::search);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setSearchShortcut(QStringLiteral("Command+F"));
        ShortcutInputView* field = recorder(QStringLiteral("Find:"));
        ASSERT_TRUE(field);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(xdotool(c.before));
        }
        ASSERT_TRUE(clickOn(field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->isListening(); }, deadline));
        ASSERT_TRUE(xdotool(c.keys));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
        if (!c.after.isEmpty()) {
            ASSERT_TRUE(xdotool(c.after));
        }
        EXPECT_EQ(settings().searchShortcut(), c.expected);
        EXPECT_FALSE(model().isShortcutInputFocused());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(field->displayText(), QStringLiteral("Click to set shortcut"));
        }
    }
    // Two clicks: unchanged, flag false.
    ShortcutInputView* field = recorder(QStringLiteral("Find:"));
    settings().setSearchShortcut(QStringLiteral("Command+F"));
    ASSERT_TRUE(clickOn(field));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isListening(); }, deadline));
    QTest::qWait(300); // no double click
    ASSERT_TRUE(clickOn(field));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
    EXPECT_EQ(settings().searchShortcut(), QStringLiteral("Command+F"));
    EXPECT_FALSE(model().isShortcutInputFocused());
}

TEST_F(RecorderX11, TheRegisteredToggleIsRecordedAndTheNewOneWorksAfterwards) {
    openSection(Section::general);
    ASSERT_TRUE(notch::toggleHotkey().isRegistered());
    ShortcutInputView* agent = recorder(QStringLiteral("Tavrin Chat Shortcut:"));
    ASSERT_TRUE(agent);
    ASSERT_TRUE(clickOn(agent));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isShortcutInputFocused(); }, deadline));
    EXPECT_FALSE(notch::toggleHotkey().isRegistered());
    ASSERT_TRUE(xdotool({"key", "ctrl+Escape"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !agent->isListening(); }, deadline));
    EXPECT_EQ(settings().agentToggleShortcut(), QStringLiteral("Control+Escape"));
    QTest::qWait(500);
    EXPECT_TRUE(model().isExpanded());
    EXPECT_EQ(model().page(), notch::NotchPage::settings); // the toggle did not fire
    settings().setAgentToggleShortcut(QStringLiteral("Control+Shift+Escape"));

    // Switching section while listening removes the filter and clears the flag.
    ShortcutInputView* toggle = recorder(QStringLiteral("Quick Terminal Shortcut:"));
    ASSERT_TRUE(clickOn(toggle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isShortcutInputFocused(); }, deadline));
    openSection(Section::appearance);
    EXPECT_FALSE(model().isShortcutInputFocused());
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    QTest::qWait(300);
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Escape"));

    // A newly recorded toggle is the hot key from then on.
    openSection(Section::general);
    toggle = recorder(QStringLiteral("Quick Terminal Shortcut:"));
    ASSERT_TRUE(clickOn(toggle));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggle->isListening(); }, deadline));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+y"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle->isListening(); }, deadline));
    EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Shift+Y"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notch::toggleHotkey().isRegistered(); }, deadline));
    EXPECT_EQ(notch::toggleHotkey().shortcut(), QStringLiteral("Control+Shift+Y"));
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+y"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model().page() == notch::NotchPage::terminal; }, deadline));
}

} // namespace
} // namespace orvanta::test
