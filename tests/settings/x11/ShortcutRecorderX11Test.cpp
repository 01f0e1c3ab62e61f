// The shortcut recorder on a real X server: keys pressed with xdotool, the notch's real global hot keys, and a
// window manager that binds no keys of its own (openbox's default binds Super+D and Alt+Tab).
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "notch/PageHotkeys.h"
#include "overlay/GlobalHotkey.h"
#include "overlay/NotchWindow.h"
#include "platform/KeyCodes.h"
#include "platform/KeyGrabber.h"
#include "settings/AppSettings.h"
#include "settings/ShortcutString.h"
#include "settings/page/NotchSettingsView.h"
#include "settings/page/ShortcutInputView.h"
#include "support/FakeKeyboard.h"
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

#include <array>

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
        openSettings();
    }
    void openSettings() {
        page = nullptr;
        model().expand(notch::NotchPage::settings);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                page = s_window->window()->findChild<NotchSettingsView*>();
                return page && page->isVisible();
            },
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
    // Opens the settings on the General page and makes the terminal hot key's recorder listen.
    ShortcutInputView* listeningToggleRecorder() {
        openSettings();
        if (HasFatalFailure() || !page)
            return nullptr;
        openSection(Section::general);
        ShortcutInputView* field = recorder(QStringLiteral("Quick Terminal Shortcut:"));
        if (!field || !clickOn(field) || !QTest::qWaitFor([&] { return field->isListening(); }, deadline))
            return nullptr;
        return field;
    }

    NotchSettingsView* page = nullptr;
    static inline QTemporaryDir* s_config = nullptr;
    static inline QProcess* s_wm = nullptr;
    static inline overlay::NotchWindow* s_window = nullptr;
};

TEST_F(RecorderX11, RealKeysLeaveAShortcutThatRegisters) {
    struct Case {
        const char* name;
        QStringList before; // xdotool steps before the click
        QStringList keys;   // xdotool arguments after the click
        QStringList after;
        QString expected;    // empty: the old shortcut stays
        bool keepsListening; // the press was refused and the field still waits for a key
    };
    const std::vector<Case> cases = {
        {"control+a", {}, {"key", "ctrl+a"}, {}, QStringLiteral("Control+A"), false},
        {"control+F5", {}, {"key", "ctrl+F5"}, {}, QStringLiteral("Control+F5"), false},
        {"F5 alone", {}, {"key", "F5"}, {}, QStringLiteral("F5"), false},
        {"control+home", {}, {"key", "ctrl+Home"}, {}, QStringLiteral("Control+Home"), false},
        {"control+keypad plus", {}, {"key", "ctrl+KP_Add"}, {}, QStringLiteral("Control+Keypad Plus"), false},
        {"escape alone cancels", {}, {"key", "Escape"}, {}, QString(), false},
        {"a bare letter", {}, {"key", "a"}, {}, QString(), true},
        {"control+shift+F12", {}, {"key", "ctrl+shift+F12"}, {}, QStringLiteral("Control+Shift+F12"), false},
        {"alt+page down", {}, {"key", "alt+Next"}, {}, QStringLiteral("Option+Page Down"), false},
        {"control+shift+tab", {}, {"key", "ctrl+shift+Tab"}, {}, QStringLiteral("Control+Shift+Tab"), false},
        {"super+d", {}, {"key", "super+d"}, {}, QStringLiteral("Command+D"), false},
        {"a key with neither name nor text", {}, {"key", "ctrl+Menu"}, {}, QString(), true},
        // Shift alone leaves a key typing or editing text; with a function key, or with Control, it is taken.
        {"shift+a", {}, {"key", "shift+a"}, {}, QString(), true},
        {"shift+space", {}, {"key", "shift+space"}, {}, QString(), true},
        {"shift+return", {}, {"key", "shift+Return"}, {}, QString(), true},
        {"shift+home", {}, {"key", "shift+Home"}, {}, QString(), true},
        {"shift+F5", {}, {"key", "shift+F5"}, {}, QStringLiteral("Shift+F5"), false},
        {"control+shift+a", {}, {"key", "ctrl+shift+a"}, {}, QStringLiteral("Control+Shift+A"), false},
        {"control held before the click is not seen",
         {"keydown", "ctrl"},
         {"key", "t"},
         {"keyup", "ctrl"},
         QString(),
         true},
    };
    const QString old = QStringLiteral("Control+Escape");
    openSection(Section::general);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setToggleShortcut(old);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notch::toggleHotkey().isRegistered(); }, deadline));
        ShortcutInputView* field = recorder(QStringLiteral("Quick Terminal Shortcut:"));
        ASSERT_TRUE(field);
        if (!c.before.isEmpty()) {
            ASSERT_TRUE(xdotool(c.before));
        }
        ASSERT_TRUE(clickOn(field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->isListening(); }, deadline));
        ASSERT_TRUE(xdotool(c.keys));
        if (c.keepsListening) {
            QTest::qWait(300);
            EXPECT_TRUE(field->isListening());
            EXPECT_EQ(field->displayText(), QStringLiteral("Listening for shortcut..."));
        } else {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
        }
        if (!c.after.isEmpty()) {
            ASSERT_TRUE(xdotool(c.after));
        }
        if (field->isListening()) {
            QTest::qWait(300); // no double click
            ASSERT_TRUE(clickOn(field));
            EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
        }
        const QString stored = c.expected.isEmpty() ? old : c.expected;
        EXPECT_EQ(settings().toggleShortcut().toStdString(), stored.toStdString());
        EXPECT_EQ(field->displayText(), overlay::presentingShortcut(stored));
        EXPECT_FALSE(model().isShortcutInputFocused());
        EXPECT_TRUE(QTest::qWaitFor([&] { return notch::toggleHotkey().isRegistered(); }, deadline));
        EXPECT_EQ(notch::toggleHotkey().shortcut().value_or(QString()).toStdString(), stored.toStdString());
    }
    settings().setToggleShortcut(old);

    // Two clicks: unchanged, flag false.
    openSection(Section::search);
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

// Ctrl+Z, Ctrl+A and Ctrl+M recorded with real keys on US, German and French layouts: the field shows the letter the
// key typed, and the toggle then fires on the key pressed, in another application's window, while the keys that
// type Y, Q and W there stay with that application.
TEST_F(RecorderX11, ShortcutsRecordedOnAnyLayoutFireOnTheKeysPressed) {
    struct Key {
        const char* press;
        const char* stored;
        const char* otherPress;
    };
    const Key keys[] = {
        {"ctrl+z", "Control+Z", "ctrl+y"}, {"ctrl+a", "Control+A", "ctrl+q"}, {"ctrl+m", "Control+M", "ctrl+w"}};
    struct Layout {
        const char* name;
        const char* typedByUsY;                 // by the key in the US Y position, once the layout is in force
        std::array<xcb_keycode_t, 3> otherKeys; // X key codes that type y, q and w
    };
    const Layout layouts[] = {{"us", "Y", {29, 24, 25}}, {"de", "Z", {52, 24, 25}}, {"fr", "Y", {29, 38, 52}}};
    struct UsLayoutAtTheEnd {
        ~UsLayoutAtTheEnd() { EXPECT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0); }
    } restore;

    int fired = 0;
    QObject counting;
    QObject::connect(overlay::GlobalHotkey::keyGrabber(), &platform::KeyGrabber::pressed, &counting,
                     [&](quint32 id) { fired += id == notch::toggleHotkey().hotkeyId(); });
    ForeignWindow other("Other");
    const quint32 usY = 21 + platform::xKeyCodeOffset;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout.name)}), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShortcutInputView::keyName(usY) == QLatin1String(layout.typedByUsY); },
                                    deadline));
        for (size_t i = 0; i < std::size(keys); ++i) {
            const Key& key = keys[i];
            SCOPED_TRACE(key.press);
            ShortcutInputView* field = listeningToggleRecorder();
            ASSERT_TRUE(field);
            ASSERT_TRUE(xdotool({"key", QString::fromLatin1(key.press)}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
            EXPECT_EQ(settings().toggleShortcut().toStdString(), key.stored);
            EXPECT_EQ(field->displayText().toStdString(),
                      overlay::presentingShortcut(QLatin1String(key.stored)).toStdString());
            ASSERT_TRUE(QTest::qWaitFor([&] { return notch::toggleHotkey().isRegistered(); }, deadline));

            ASSERT_TRUE(other.activate());
            QTest::qWait(200);
            fired = 0;
            other.takeKeys();
            ASSERT_TRUE(xdotool({"key", QString::fromLatin1(key.otherPress)}));
            EXPECT_TRUE(other.waitForKey(layout.otherKeys[i]))
                << key.otherPress << " did not reach the other application";
            EXPECT_EQ(fired, 0) << key.otherPress << " fired the hot key";
            ASSERT_TRUE(xdotool({"key", QString::fromLatin1(key.press)}));
            EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, deadline));
            QTest::qWait(200);
            EXPECT_EQ(fired, 1);
            const std::optional<quint16> code = settings::parseShortcut(QLatin1String(key.stored)).keyCode;
            ASSERT_TRUE(code);
            const auto grabbed = xcb_keycode_t(*platform::evdevFromCarbonKeyCode(*code) + platform::xKeyCodeOffset);
            EXPECT_FALSE(other.takeKeys().contains(grabbed)) << "the hot key's press reached the other application";
        }
    }
}

// Recorded on layouts where the key pressed is not the first that types its character, or where Escape is not in
// its usual place: the toggle then fires on the key pressed (and on every other key that types the character),
// while keys that type something else, the keypad's slash among them, stay with the other application.
TEST_F(RecorderX11, ShortcutsRecordedOnKeysThatShareOrMoveTheirCharacterFireThere) {
    struct Case {
        const char* name;
        QStringList layout;
        xcb_keycode_t press; // with Control
        const char* stored;
        std::vector<xcb_keycode_t> firing; // with Control
        std::vector<xcb_keycode_t> notFiring;
        xcb_keycode_t escape = 9; // the key that types Escape: alone, it cancels the recording
    };
    const std::vector<Case> cases = {
        {"us(intl)", {"-layout", "us", "-variant", "intl"}, 51, "Control+\\", {51, 94}, {61}},
        {"jp", {"-layout", "jp"}, 97, "Control+\\", {97, 132}, {51}},
        {"br(abnt2)", {"-layout", "br", "-variant", "abnt2"}, 97, "Control+/", {97}, {106, 61}},
        {"dvorak", {"-layout", "us", "-variant", "dvorak"}, 61, "Control+Z", {61}, {52}},
        {"caps:swapescape", {"-layout", "us", "-option", "caps:swapescape"}, 66, "Control+Escape", {66}, {}, 66},
    };
    struct UsLayoutAtTheEnd {
        ~UsLayoutAtTheEnd() {
            EXPECT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {"-layout", "us", "-option", ""}), 0);
        }
    } restore;
    constexpr xcb_keycode_t control = 37;

    int fired = 0;
    QObject counting;
    QObject::connect(overlay::GlobalHotkey::keyGrabber(), &platform::KeyGrabber::pressed, &counting,
                     [&](quint32 id) { fired += id == notch::toggleHotkey().hotkeyId(); });
    ForeignWindow other("Other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setToggleShortcut(QStringLiteral("Control+Shift+Y"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), QStringList{"-option", ""} + c.layout), 0);
        QTest::qWait(500);
        ShortcutInputView* field = listeningToggleRecorder();
        ASSERT_TRUE(field);
        ASSERT_TRUE(typeKeys({c.escape}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline)) << "Escape did not cancel";
        EXPECT_EQ(settings().toggleShortcut(), QStringLiteral("Control+Shift+Y"));
        QTest::qWait(300); // no double click
        ASSERT_TRUE(clickOn(field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->isListening(); }, deadline));
        ASSERT_TRUE(typeKeys({control, c.press}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
        EXPECT_EQ(settings().toggleShortcut().toStdString(), c.stored);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notch::toggleHotkey().isRegistered(); }, deadline));

        ASSERT_TRUE(other.activate());
        QTest::qWait(200);
        for (xcb_keycode_t key : c.firing) {
            fired = 0;
            other.takeKeys();
            ASSERT_TRUE(typeKeys({control, key}));
            EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, deadline)) << "Control with " << int(key);
            QTest::qWait(150);
            EXPECT_EQ(fired, 1) << int(key);
            EXPECT_FALSE(other.takeKeys().contains(key)) << int(key) << " reached the other application";
            // The notch opened on the terminal page: close it again for the next press.
            model().collapse(false, true);
            QTest::qWait(300);
            ASSERT_TRUE(other.activate());
        }
        for (xcb_keycode_t key : c.notFiring) {
            fired = 0;
            other.takeKeys();
            ASSERT_TRUE(typeKeys({control, key}));
            EXPECT_TRUE(other.waitForKey(key)) << int(key) << " did not reach the other application";
            EXPECT_EQ(fired, 0) << int(key);
        }
    }
}

// Every key of the server's layout that the recorder names comes back as the same key when the name is parsed:
// keypad keys are not the digits and signs they type, and nothing gives "+" as a key.
TEST_F(RecorderX11, EveryNamedKeyOfTheLayoutParsesBackToItself) {
    int named = 0;
    for (int evdev = 1; evdev < 256; ++evdev) {
        const QString name = ShortcutInputView::keyName(quint32(evdev + platform::xKeyCodeOffset));
        if (name.isEmpty())
            continue;
        ++named;
        const QString shortcut = QStringLiteral("Control+") + name;
        EXPECT_EQ(settings::shortcutFault(shortcut), std::nullopt) << shortcut.toStdString();
        const std::optional<quint16> code = settings::parseShortcut(shortcut).keyCode;
        EXPECT_TRUE(code && platform::evdevFromCarbonKeyCode(*code) == evdev)
            << shortcut.toStdString() << " pressed on evdev " << evdev;
    }
    EXPECT_GT(named, 100); // the layout was there
}

TEST_F(RecorderX11, TheRegisteredTogglesKeysReachTheRecorderAndTheNewOneWorksAfterwards) {
    openSection(Section::general);
    ASSERT_TRUE(notch::toggleHotkey().isRegistered());
    ShortcutInputView* agent = recorder(QStringLiteral("Tavrin Chat Shortcut:"));
    ASSERT_TRUE(agent);
    ASSERT_TRUE(clickOn(agent));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isShortcutInputFocused(); }, deadline));
    EXPECT_FALSE(notch::toggleHotkey().isRegistered());
    // The toggle's combination reaches the recorder, which refuses it for the assistant and says whose it is.
    ASSERT_TRUE(xdotool({"key", "ctrl+Escape"}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return agent->displayText() == QLatin1String("Used by Quick Terminal"); }, deadline));
    EXPECT_TRUE(agent->isListening());
    EXPECT_EQ(settings().agentToggleShortcut(), QStringLiteral("Control+Shift+Escape"));
    QTest::qWait(500);
    EXPECT_TRUE(model().isExpanded());
    EXPECT_EQ(model().page(), notch::NotchPage::settings); // the toggle did not fire
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+F9"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !agent->isListening(); }, deadline));
    EXPECT_EQ(settings().agentToggleShortcut(), QStringLiteral("Control+Shift+F9"));
    EXPECT_EQ(agent->displayText(), QStringLiteral("Ctrl+Shift+F9"));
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
