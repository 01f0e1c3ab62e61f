// The shortcut recorder on a real X server: keys pressed with xdotool, the notch's real global hot keys, and a
// window manager that binds no keys of its own (openbox's default binds Super+D and Alt+Tab).
#include "notch/NotchContextMenu.h"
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
#include "settings/page/SettingsRows.h"
#include "settings/page/ShortcutInputView.h"
#include "support/FakeKeyboard.h"
#include "support/ForeignWindow.h"
#include "support/LogCapture.h"
#include "support/MenuInk.h"
#include "terminal/ui/TerminalContextMenu.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <map>

namespace orvanta::test {
namespace {

using settings::page::NotchSettingsView;
using settings::page::ShortcutInputView;
using Section = NotchSettingsView::SettingsSection;
constexpr int deadline = 20000;

bool xdotool(const QStringList& arguments) {
    return ForeignWindow::run(arguments);
}

// The window that holds the selection a window manager owns on the first screen; 0 when none does.
xcb_window_t windowManagerSelectionOwner(xcb_connection_t* connection) {
    static const char name[] = "WM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return 0;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    std::free(atom);
    const xcb_window_t window = owner ? owner->owner : 0;
    std::free(owner);
    return window;
}

// The window the running manager names on the root as its own (it names it once it manages the screen).
xcb_window_t supportingWindowManagerCheck(xcb_connection_t* connection) {
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::free(atom);
    xcb_window_t window = 0;
    if (property && xcb_get_property_value_length(property) == sizeof(xcb_window_t))
        window = *static_cast<xcb_window_t*>(xcb_get_property_value(property));
    std::free(property);
    return window;
}

bool windowExists(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    std::free(reply);
    return reply != nullptr;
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
        // The runner's manager grabs keys until it is gone: wait until the new one holds the manager's selection and
        // names itself on the root, and the old one's selection window (destroyed as it quits) is gone, however
        // long a loaded machine takes.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const xcb_window_t previous = windowManagerSelectionOwner(connection);
        s_wm = new QProcess;
        s_wm->start(QStringLiteral("openbox"), {QStringLiteral("--replace"), QStringLiteral("--config-file"), rc,
                                                QStringLiteral("--sm-disable")});
        ASSERT_TRUE(s_wm->waitForStarted());
        const bool replaced = QTest::qWaitFor(
            [&] {
                const xcb_window_t owner = windowManagerSelectionOwner(connection);
                return owner != 0 && owner != previous && (previous == 0 || !windowExists(connection, previous)) &&
                       supportingWindowManagerCheck(connection) == owner;
            },
            deadline);
        xcb_disconnect(connection);
        ASSERT_TRUE(replaced) << "openbox --replace did not take over";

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
    // The other text of the row with this label: the note beside its shortcut.
    QLabel* noteBeside(const QString& label) {
        for (QLabel* l : page->sectionPage()->findChildren<QLabel*>())
            if (l->text() == label && l->parentWidget()->findChild<ShortcutInputView*>())
                for (QLabel* other : l->parentWidget()->findChildren<QLabel*>())
                    if (other != l)
                        return other;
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

    // A layout of the server and a key that tells it is in force: the text the recorder names that key by.
    struct ServerLayout {
        const char* name;
        quint32 probe; // an X key code
        const char* probeName;
    };
    static constexpr ServerLayout serverLayouts[] = {
        {"us", 29, "Y"}, {"de", 29, "Z"}, {"fr", 24, "A"}, {"tr", 31, "\u0131"}};
    static bool useLayout(const ServerLayout& layout) {
        return QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout.name)}) == 0 &&
               QTest::qWaitFor(
                   [&] { return ShortcutInputView::keyName(layout.probe) == QString::fromUtf8(layout.probeName); },
                   deadline);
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
        // The press says Control is down, held since before the click.
        {"control held before the click",
         {"keydown", "ctrl"},
         {"key", "t"},
         {"keyup", "ctrl"},
         QStringLiteral("Control+T"),
         false},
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

// Every key that the recorder names comes back as the same key when the name is read, and when the text the page
// shows for it is, with each modifier the page names, on US, German, French and Turkish layouts: keypad keys are
// not the digits and signs they type, nothing gives "+" as a key, and the dotless ı is not the I.
TEST_F(RecorderX11, EveryNamedKeyReadsBackToItselfAsRecordedAndAsShown) {
    struct UsLayoutAtTheEnd {
        ~UsLayoutAtTheEnd() { EXPECT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0); }
    } restore;
    for (const ServerLayout& layout : serverLayouts) {
        SCOPED_TRACE(layout.name);
        ASSERT_TRUE(useLayout(layout));
        int named = 0;
        for (int evdev = 1; evdev < 256; ++evdev) {
            const QString name = ShortcutInputView::keyName(quint32(evdev + platform::xKeyCodeOffset));
            if (name.isEmpty())
                continue;
            ++named;
            for (const QString& modifiers :
                 {QStringLiteral("Control+"), QStringLiteral("Command+Option+Control+Shift+")}) {
                const QString recorded = modifiers + name;
                const Qt::KeyboardModifiers held = settings::parseShortcut(modifiers + QStringLiteral("F5")).modifiers;
                for (const QString& text : {recorded, overlay::presentingShortcut(recorded)}) {
                    SCOPED_TRACE(text.toStdString());
                    EXPECT_EQ(settings::shortcutFault(text), std::nullopt);
                    const settings::ParsedShortcut parsed = settings::parseShortcut(text);
                    EXPECT_EQ(parsed.modifiers, held);
                    EXPECT_TRUE(parsed.keyCodes.contains(quint16(*platform::carbonKeyCodeFromEvdev(evdev))))
                        << "pressed on evdev " << evdev;
                }
            }
        }
        EXPECT_GT(named, 100); // the layout was there
    }
}

// Shortcuts given through the settings file or recorded from real key presses, on the layout the row names, and
// then pressed in another application's window. Names the page shows read back as their keys, a word that names
// no key refuses the shortcut, two global hot keys that take one key are refused as two equal texts are, the
// modifiers recorded are those the press carries (AltGr, which no shortcut names, is refused with the reason), a
// key is named as its cap reads, and a recorded "&" shows in the terminal's menu. A file's shortcut whose key the
// layout in force types on no key is kept as written, the page saying it is inactive, and takes its key once a
// layout that types it is in force; a text longer than any shortcut is refused. Every press of a row either runs
// one hot key once and stays with us, or reaches the other application; the plain and Shift presses of a hot
// key's key reach it too. Find's hot key stands for the music page's, registered as it would be.
TEST_F(RecorderX11, ShortcutsAreReadAsShownAndTakenByTheKeysTheyTake) {
    constexpr xcb_keycode_t control = 37, shift = 50, alt = 64, altGr = 108, super = 133, escape = 9, tab = 23, q = 24,
                            t = 28, f = 41, slash = 61, kpMultiply = 63, kpDivide = 106, usOne = 10, usI = 31,
                            usQuote = 48, usSemicolon = 47;
    struct Step {
        enum Kind { press, release, grab, ungrab } kind;
        xcb_keycode_t key = 0;
    };
    struct Press {
        QList<xcb_keycode_t> keys;
        const char* fires; // the setting whose hot key runs; nullptr: the keys reach the other application
    };
    using Settings = std::vector<std::pair<const char*, const char*>>; // property, shortcut
    struct Row {
        const char* name;
        const char* layout;
        Settings given;    // set before, over the defaults
        const char* file;  // the settings file's members; nullptr: recorded
        const char* field; // the recorder's row label
        std::vector<Step> steps;
        Settings expected;
        QString said; // the file's refusal in the log, or the field's text while it still listens; empty: neither
        std::vector<Press> presses;
        const char* menuEntry = nullptr; // a terminal menu entry whose shortcut must be drawn whole
        const char* shown = nullptr;     // what the recorder shows once it has recorded
        Settings notes = {};             // row label, the note beside its shortcut; rows not named have none
        const char* thenLayout = nullptr; // a layout put in force after the presses, when every note is gone
        std::vector<Press> thenPresses = {};
    };
    const auto keys = [](QList<xcb_keycode_t> held, xcb_keycode_t key) {
        std::vector<Step> steps;
        for (xcb_keycode_t k : held)
            steps.push_back({Step::press, k});
        steps.push_back({Step::press, key});
        steps.push_back({Step::release, key});
        for (qsizetype i = held.size() - 1; i >= 0; --i)
            steps.push_back({Step::release, held[i]});
        return steps;
    };
    const auto refused = [](const char* value, const char* key, const char* why, const char* stays) {
        return QStringLiteral("Refused the shortcut \"%1\" for %2: %3; it stays \"%4\"")
            .arg(QString::fromUtf8(value), QLatin1String(key), QString::fromUtf8(why), QLatin1String(stays));
    };
    const QString listening = QStringLiteral("Listening for shortcut...");
    std::string million;
    for (int i = 0; i < 249984; ++i)
        million += "Alt+";
    million += "T";
    const std::string millionFile = "{\"splitVerticalShortcut\": \"" + million + "\"}";
    const std::string millionQuoted = million.substr(0, 100) + "\u2026";
    const std::vector<Row> rows = {
        {"a word that names no key, and the page's own Super",
         "us",
         {},
         "{\"searchShortcut\": \"Control+Super+F\", \"toggleShortcut\": \"Control+Alt\\u200b+Q\"}",
         nullptr,
         {},
         {{"searchShortcut", "Control+Super+F"}, {"toggleShortcut", "Control+Escape"}},
         refused("Control+Alt\u200B+Q", "toggleShortcut", "the word \"Alt<U+200B>\" names no key or modifier",
                 "Control+Escape"),
         {{{control, f}, nullptr},
          {{control, q}, nullptr},
          {{control, super, f}, "searchShortcut"},
          {{control, escape}, "toggleShortcut"}}},
        {"the keypad's multiply under two names",
         "us",
         {},
         "{\"toggleShortcut\": \"Control+Keypad Multiply\", \"searchShortcut\": \"Control+*\"}",
         nullptr,
         {},
         {{"toggleShortcut", "Control+Keypad Multiply"}, {"searchShortcut", "Command+F"}},
         refused("Control+*", "searchShortcut", "toggleShortcut holds it", "Command+F"),
         {{{control, kpMultiply}, "toggleShortcut"}, {{super, f}, "searchShortcut"}}},
        {"equal texts",
         "us",
         {},
         "{\"agentToggleShortcut\": \"ctrl+esc\"}",
         nullptr,
         {},
         {{"agentToggleShortcut", "Control+Shift+Escape"}},
         refused("ctrl+esc", "agentToggleShortcut", "toggleShortcut holds it", "Control+Shift+Escape"),
         {{{control, escape}, "toggleShortcut"}}},
        {"a character typed with Shift only",
         "us",
         {},
         "{\"searchShortcut\": \"Control+?\"}",
         nullptr,
         {},
         {{"searchShortcut", "Control+?"}},
         {},
         {{{control, shift, slash}, nullptr}, {{super, f}, nullptr}},
         nullptr,
         nullptr,
         {{"Find:", "Inactive: no key types ?"}}},
        {"a modifier named twice",
         "us",
         {},
         "{\"toggleShortcut\": \"Control+Ctrl+Q\"}",
         nullptr,
         {},
         {{"toggleShortcut", "Control+Escape"}},
         refused("Control+Ctrl+Q", "toggleShortcut", "it names the modifier \"Ctrl\" twice", "Control+Escape"),
         {{{control, q}, nullptr}, {{control, escape}, "toggleShortcut"}}},
        {"a million characters",
         "us",
         {},
         millionFile.c_str(),
         nullptr,
         {},
         {{"splitVerticalShortcut", "Command+Shift+D"}},
         refused(millionQuoted.c_str(), "splitVerticalShortcut", "it has 999937 characters; a shortcut has at most 100",
                 "Command+Shift+D"),
         {{{alt, t}, nullptr}, {{control, escape}, "toggleShortcut"}}},
        {"shortcuts of another layout wait for it",
         "us",
         {},
         "{\"toggleShortcut\": \"Control+\u00f6\", \"newTabShortcut\": \"Command+\u00df\"}",
         nullptr,
         {},
         {{"toggleShortcut", "Control+\u00f6"}, {"newTabShortcut", "Command+\u00df"}},
         {},
         {{{control, usSemicolon}, nullptr}, {{control, escape}, nullptr}},
         nullptr,
         nullptr,
         {{"Quick Terminal Shortcut:", "Inactive: no key types \u00d6"}, {"New Tab:", "Inactive: no key types \u00df"}},
         "de",
         {{{control, usSemicolon}, "toggleShortcut"}, {{control, escape}, nullptr}}},
        {"AltGr with Control",
         "de",
         {},
         nullptr,
         "Quick Terminal Shortcut:",
         keys({control, altGr}, q),
         {{"toggleShortcut", "Control+Escape"}},
         QStringLiteral("AltGr types; use the left Alt"),
         {{{control, q}, nullptr}, {{control, altGr, q}, nullptr}, {{control, escape}, "toggleShortcut"}}},
        {"the keypad's divide, the only key typing Find's slash",
         "de",
         {{"searchShortcut", "Control+/"}},
         nullptr,
         "Quick Terminal Shortcut:",
         keys({control}, kpDivide),
         {{"toggleShortcut", "Control+Escape"}, {"searchShortcut", "Control+/"}},
         QStringLiteral("Used by Find"),
         {{{control, kpDivide}, "searchShortcut"}, {{control, escape}, "toggleShortcut"}}},
        {"Alt let go while another client had the keyboard",
         "us",
         {},
         nullptr,
         "Quick Terminal Shortcut:",
         {{Step::press, alt},
          {Step::grab},
          {Step::press, tab},
          {Step::release, tab},
          {Step::press, escape},
          {Step::release, escape},
          {Step::release, alt},
          {Step::ungrab},
          {Step::press, t},
          {Step::release, t}},
         {{"toggleShortcut", "Control+Escape"}},
         listening,
         {{{alt, t}, nullptr}, {{control, escape}, "toggleShortcut"}}},
        {"an ampersand",
         "fr",
         {},
         nullptr,
         "New Tab:",
         keys({control}, usOne),
         {{"newTabShortcut", "Control+&"}},
         {},
         {},
         "New Tab"},
        {"the dotless i",
         "tr",
         {{"searchShortcut", "Control+I"}},
         nullptr,
         "Quick Terminal Shortcut:",
         keys({control}, usI),
         {{"toggleShortcut", "Control+\u0131"}},
         {},
         {{{control, usI}, "toggleShortcut"}, {{control, usQuote}, "searchShortcut"}}},
        {"the dotted i beside the dotless one, named as its cap reads",
         "tr",
         {{"toggleShortcut", "Control+\u0131"}},
         nullptr,
         "Find:",
         keys({control}, usQuote),
         {{"searchShortcut", "Control+\u0130"}},
         {},
         {{{control, usI}, "toggleShortcut"}, {{control, usQuote}, "searchShortcut"}},
         nullptr,
         "Ctrl+\u0130"},
        {"the dotted i written as the page shows it",
         "tr",
         {},
         "{\"toggleShortcut\": \"Ctrl+\u0130\", \"searchShortcut\": \"Control+\u0131\"}",
         nullptr,
         {},
         {{"toggleShortcut", "Ctrl+\u0130"}, {"searchShortcut", "Control+\u0131"}},
         {},
         {{{control, usQuote}, "toggleShortcut"}, {{control, usI}, "searchShortcut"}}},
    };
    struct Field {
        const char* label;
        Section section;
        const char* property;
    };
    const Field fields[] = {{"Quick Terminal Shortcut:", Section::general, "toggleShortcut"},
                            {"Find:", Section::search, "searchShortcut"},
                            {"New Tab:", Section::terminalShortcuts, "newTabShortcut"}};
    struct UsLayoutAtTheEnd {
        ~UsLayoutAtTheEnd() { EXPECT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")}), 0); }
    } restore;

    // Find's hot key is registered as the music page's is while that page shows, and follows its setting; the
    // settings page is another page.
    overlay::GlobalHotkey find(std::nullopt, [] { return 0; });
    bool musicPageShown = false;
    const auto showMusicPage = [&](bool shown) {
        musicPageShown = shown;
        if (shown)
            find.registerFor(settings().searchShortcut());
        else if (find.isRegistered())
            find.unregister();
    };
    QObject following;
    QObject::connect(&settings(), &settings::AppSettings::searchShortcutChanged, &following,
                     [&](const QString& shortcut) {
                         if (musicPageShown)
                             find.registerFor(shortcut);
                     });
    std::map<std::string, int> fired;
    QObject::connect(overlay::GlobalHotkey::keyGrabber(), &platform::KeyGrabber::pressed, &following, [&](quint32 id) {
        if (id == notch::toggleHotkey().hotkeyId())
            ++fired["toggleShortcut"];
        else if (id == notch::agentHotkey().hotkeyId())
            ++fired["agentToggleShortcut"];
        else if (id == find.hotkeyId())
            ++fired["searchShortcut"];
    });
    ForeignWindow other("Other");
    ForeignWindow switcher("Switcher", QRect(700, 200, 200, 100));
    // Managed before any press: a window the manager takes on late is given the focus then.
    ASSERT_TRUE(other.waitManaged() && switcher.waitManaged());
    const QString file = settings().filePath();
    // One press: it runs one hot key once and stays with us, or reaches the other application.
    const auto pressOnce = [&](const Press& press) {
        const xcb_keycode_t key = press.keys.last();
        SCOPED_TRACE(int(key));
        fired.clear();
        other.takeKeys();
        ASSERT_TRUE(typeKeys(press.keys));
        if (!press.fires) {
            EXPECT_TRUE(other.waitForKey(key)) << "did not reach the other application";
            QTest::qWait(150);
            EXPECT_TRUE(fired.empty());
            return;
        }
        const std::map<std::string, int> once{{press.fires, 1}};
        EXPECT_TRUE(QTest::qWaitFor([&] { return fired == once; }, deadline));
        QTest::qWait(150);
        EXPECT_EQ(fired, once);
        EXPECT_FALSE(other.takeKeys().contains(key)) << "the hot key's press reached the other application";
        if (model().isExpanded()) { // the terminal's hot key opened the notch
            model().collapse(false, true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isAnimating(); }, deadline));
        }
        ASSERT_TRUE(other.activate());
        QTest::qWait(150);
        for (const QList<xcb_keycode_t>& typed : {QList<xcb_keycode_t>{key}, {shift, key}}) {
            ASSERT_TRUE(typeKeys(typed));
            EXPECT_TRUE(other.waitForKey(key)) << (typed.size() > 1 ? "with Shift" : "plain");
        }
    };
    const ServerLayout* inForce = nullptr;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto layout = std::find_if(std::begin(serverLayouts), std::end(serverLayouts),
                                         [&](const ServerLayout& l) { return qstrcmp(l.name, row.layout) == 0; });
        ASSERT_NE(layout, std::end(serverLayouts));
        if (inForce != layout) {
            ASSERT_TRUE(useLayout(*layout));
            inForce = layout;
        }
        settings().setToggleShortcut(QStringLiteral("Control+Escape"));
        settings().setAgentToggleShortcut(QStringLiteral("Control+Shift+Escape"));
        settings().setSearchShortcut(QStringLiteral("Command+F"));
        settings().setNewTabShortcut(QStringLiteral("Command+T"));
        showMusicPage(false);
        for (const auto& [property, value] : row.given)
            settings::page::writeSetting(settings(), property, QString::fromUtf8(value));

        if (row.file) {
            // Read as at start: a settings object of its own, whose hot-key values then reach the running ones.
            settings().flush();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(row.file);
            out.close();
            test::LogCapture log;
            settings::AppSettings loaded;
            if (row.said.isEmpty())
                EXPECT_FALSE(log.contains(QStringLiteral("Refused"))) << "a shortcut of the file was refused";
            else
                EXPECT_TRUE(log.contains(row.said)) << row.said.toStdString();
            // What is taken is what the next save writes.
            loaded.save();
            QFile saved(file);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
            const QJsonObject written = QJsonDocument::fromJson(saved.readAll()).object();
            for (const auto& [property, value] : row.expected)
                EXPECT_EQ(written.value(QLatin1String(property)).toString().toStdString(), value) << property;
            QList<const char*> properties{"toggleShortcut", "agentToggleShortcut", "searchShortcut"};
            for (const auto& [property, value] : row.expected)
                properties.append(property);
            for (const char* property : properties)
                settings::page::writeSetting(settings(), property, settings::page::readSetting(loaded, property));
        } else {
            const auto where = std::find_if(std::begin(fields), std::end(fields),
                                            [&](const Field& f) { return qstrcmp(f.label, row.field) == 0; });
            ASSERT_NE(where, std::end(fields));
            openSettings();
            ASSERT_TRUE(page);
            openSection(where->section);
            ShortcutInputView* field = recorder(QString::fromLatin1(row.field));
            ASSERT_TRUE(field);
            ASSERT_TRUE(clickOn(field));
            ASSERT_TRUE(QTest::qWaitFor([&] { return field->isListening(); }, deadline));
            QList<xcb_keycode_t> grabbed; // pressed while the switcher had the keyboard
            bool grabbing = false;
            switcher.takeKeys();
            for (const Step& step : row.steps) {
                if (step.kind == Step::grab) {
                    ASSERT_TRUE(switcher.grabKeyboard());
                    grabbing = true;
                } else if (step.kind == Step::ungrab) {
                    switcher.ungrabKeyboard();
                    grabbing = false;
                } else {
                    ASSERT_TRUE(sendKeyEvents({{step.key, step.kind == Step::press}}));
                    if (grabbing && step.kind == Step::press)
                        grabbed.append(step.key);
                }
                QTest::qWait(100); // each event reaches its client before the next
            }
            for (xcb_keycode_t key : grabbed)
                EXPECT_TRUE(switcher.waitForKey(key)) << int(key) << " did not reach the client holding the keyboard";
            if (!row.said.isEmpty()) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return field->displayText() == row.said; }, deadline))
                    << field->displayText().toStdString();
                QTest::qWait(200);
                EXPECT_TRUE(field->isListening());
                ASSERT_TRUE(clickOn(field));
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return !field->isListening(); }, deadline));
            const QString stored = settings::page::readSetting(settings(), where->property).toString();
            EXPECT_EQ(field->displayText().toStdString(), overlay::presentingShortcut(stored).toStdString());
            if (row.shown) {
                EXPECT_EQ(field->displayText().toStdString(), row.shown);
            }
        }
        for (const auto& [property, value] : row.expected)
            EXPECT_EQ(settings::page::readSetting(settings(), property).toString().toStdString(), value) << property;
        if (row.menuEntry) {
            std::unique_ptr<QMenu> menu(new QMenu);
            notch::styleNotchMenu(menu.get());
            terminal::ui::addTerminalPageCommands(*menu, &model());
            QAction* entry = nullptr;
            for (QAction* a : menu->actions())
                if (a->text().section(QLatin1Char('\t'), 0, 0) == QLatin1String(row.menuEntry))
                    entry = a;
            ASSERT_TRUE(entry);
            const int drawn = test::shortcutInk(*menu, entry);
            entry->setText(QLatin1String(row.menuEntry) + QStringLiteral("\tCtrl+"));
            EXPECT_GT(drawn, test::shortcutInk(*menu, entry) + 10) << "the & is not drawn";
        }

        // The notes the Terminal Shortcuts page shows beside the rows named.
        const auto expectNotes = [&](bool shown) {
            openSettings();
            ASSERT_TRUE(page);
            openSection(Section::terminalShortcuts);
            for (const auto& [label, note] : row.notes) {
                SCOPED_TRACE(label);
                const QLabel* beside = noteBeside(QString::fromLatin1(label));
                ASSERT_TRUE(beside);
                EXPECT_EQ(beside->isVisible(), shown);
                if (shown) {
                    EXPECT_EQ(beside->text().toStdString(), note);
                }
            }
        };
        if (!row.notes.empty()) {
            ASSERT_NO_FATAL_FAILURE(expectNotes(true));
        }

        // Pressed in the other application's window, with the notch collapsed and the music page's hot key there.
        const auto pressAll = [&](const std::vector<Press>& presses) {
            model().collapse(false, true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isExpanded() && !model().isAnimating(); }, deadline));
            if (!settings::characterWithoutKey(settings().toggleShortcut())) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return notch::toggleHotkey().isRegistered(); }, deadline));
            }
            showMusicPage(true);
            ASSERT_TRUE(other.activate());
            QTest::qWait(200);
            for (const Press& press : presses)
                ASSERT_NO_FATAL_FAILURE(pressOnce(press));
        };
        ASSERT_NO_FATAL_FAILURE(pressAll(row.presses));
        if (row.thenLayout) {
            SCOPED_TRACE(row.thenLayout);
            const auto later =
                std::find_if(std::begin(serverLayouts), std::end(serverLayouts),
                             [&](const ServerLayout& l) { return qstrcmp(l.name, row.thenLayout) == 0; });
            ASSERT_NE(later, std::end(serverLayouts));
            ASSERT_TRUE(useLayout(*later));
            inForce = later;
            if (!row.notes.empty()) {
                ASSERT_NO_FATAL_FAILURE(expectNotes(false));
            }
            ASSERT_NO_FATAL_FAILURE(pressAll(row.thenPresses));
        }
    }
    settings().setToggleShortcut(QStringLiteral("Control+Escape"));
    settings().setSearchShortcut(QStringLiteral("Command+F"));
    settings().setNewTabShortcut(QStringLiteral("Command+T"));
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
