#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "support/AppFakes.h"

#include <QKeyCombination>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <tuple>

using namespace orvanta;
using overlay::GlobalHotkey;

namespace {
struct ParseCase {
    const char* shortcut;
    Qt::KeyboardModifiers modifiers;
    std::optional<quint16> keyCode;
    std::optional<QString> key;
};
} // namespace

TEST(ShortcutString, ParsesModifiersAndKeys) {
    const Qt::KeyboardModifiers none;
    const ParseCase cases[] = {
        {"Control+Escape", Qt::ControlModifier, 53, QStringLiteral("escape")},
        {"Control+Shift+Escape", Qt::ControlModifier | Qt::ShiftModifier, 53, QStringLiteral("escape")},
        // Case and blanks around the pieces do not matter.
        {" command + shift + s ", Qt::MetaModifier | Qt::ShiftModifier, 1, QStringLiteral("S")},
        {"cmd+alt+ctrl+return", Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier, 36, QStringLiteral("return")},
        {"Option+Tab", Qt::AltModifier, 48, QStringLiteral("tab")},
        // The page's own names for the modifiers read back.
        {"Control+Super+F", Qt::ControlModifier | Qt::MetaModifier, 3, QStringLiteral("F")},
        {"super+alt+ctrl+shift+esc", Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier, 53,
         QStringLiteral("escape")},
        {"Control+Enter", Qt::ControlModifier, 36, QStringLiteral("return")},
        {"Command+Backspace", Qt::MetaModifier, 51, QStringLiteral("delete")},
        {"Command+Delete", Qt::MetaModifier, 51, QStringLiteral("delete")},
        {"Control+Esc", Qt::ControlModifier, 53, QStringLiteral("escape")},
        {"Control+Space", Qt::ControlModifier, 49, QStringLiteral("space")},
        {"Control+Left", Qt::ControlModifier, 123, QStringLiteral("left")},
        {"Control+Right", Qt::ControlModifier, 124, QStringLiteral("right")},
        {"Control+Down", Qt::ControlModifier, 125, QStringLiteral("down")},
        {"Control+Up", Qt::ControlModifier, 126, QStringLiteral("up")},
        {"Command+T", Qt::MetaModifier, 17, QStringLiteral("T")},
        {"Command+/", Qt::MetaModifier, 44, QStringLiteral("/")},
        {"Command+`", Qt::MetaModifier, 50, QStringLiteral("`")},
        {"Command+\\", Qt::MetaModifier, 42, QStringLiteral("\\")},
        {"Command+0", Qt::MetaModifier, 29, QStringLiteral("0")},
        // The names the recorder gives keys that type nothing, or that type what another key types.
        {"Command+F1", Qt::MetaModifier, 122, QStringLiteral("f1")},
        {"F12", none, 111, QStringLiteral("f12")},
        {"Control+f20", Qt::ControlModifier, 90, QStringLiteral("f20")},
        {"Control+F24", Qt::ControlModifier, 131, QStringLiteral("f24")},
        {"Control+Home", Qt::ControlModifier, 115, QStringLiteral("home")},
        {"Control+End", Qt::ControlModifier, 119, QStringLiteral("end")},
        {"Option+Page Up", Qt::AltModifier, 116, QStringLiteral("page up")},
        {"Option+page down", Qt::AltModifier, 121, QStringLiteral("page down")},
        {"Control+Insert", Qt::ControlModifier, 114, QStringLiteral("insert")},
        {"Control+Keypad Plus", Qt::ControlModifier, 69, QStringLiteral("keypad plus")},
        {"Control+Keypad 1", Qt::ControlModifier, 83, QStringLiteral("keypad 1")},
        {"Control+Keypad Enter", Qt::ControlModifier, 76, QStringLiteral("keypad enter")},
        // The last key wins; modifiers accumulate.
        {"A+Control+B", Qt::ControlModifier, 11, QStringLiteral("B")},
        {"Escape+Shift+Tab", Qt::ShiftModifier, 48, QStringLiteral("tab")},
        // No key: empty pieces are dropped, long words that are not names are ignored.
        {"Command++", Qt::MetaModifier, std::nullopt, std::nullopt},
        {"Command+F25", Qt::MetaModifier, std::nullopt, std::nullopt},
        {"Control+Page  Down", Qt::ControlModifier, std::nullopt, std::nullopt},
        {"Control+Shift", Qt::ControlModifier | Qt::ShiftModifier, std::nullopt, std::nullopt},
        {"", none, std::nullopt, std::nullopt},
        {"+++", none, std::nullopt, std::nullopt},
        // A line break is not trimmed, so the piece is a longer word and ignored.
        {"Control+\nx", Qt::ControlModifier, std::nullopt, std::nullopt},
    };
    for (const ParseCase& c : cases) {
        const overlay::ParsedShortcut parsed = GlobalHotkey::parseShortcut(QString::fromUtf8(c.shortcut));
        EXPECT_EQ(parsed.modifiers, c.modifiers) << c.shortcut;
        EXPECT_EQ(parsed.keyCode, c.keyCode) << c.shortcut;
        EXPECT_EQ(parsed.key, c.key) << c.shortcut;
    }
}

// A character names the key that types it in the layout in force, the key the recorder saw pressed; where no key
// of the layout types it, the US position.
TEST(ShortcutString, CharactersNameTheKeyThatTypesThemInTheLayout) {
    test::FakeKeyboardLayout layout;
    // German-like: y and z change places (evdev 21 is US Y, 44 US Z); é on the US semicolon key (evdev 39).
    layout.keys = {
        {30, QStringLiteral("a")}, {21, QStringLiteral("z")}, {44, QStringLiteral("y")}, {39, QStringLiteral("é")}};
    platform::KeyboardLayout::setCurrent(&layout);
    // q and 1 are on no key of this layout: their US positions; ß has none. evdev 39 is the US semicolon key,
    // design code 41.
    const std::pair<const char*, std::optional<quint16>> cases[] = {
        {"z", 16}, {"Z", 16},           {"y", 6},           {"a", 0},  {"q", 12},
        {"1", 18}, {"ß", std::nullopt}, {"", std::nullopt}, {"é", 41}, {"É", 41}};
    for (const auto& [character, code] : cases)
        EXPECT_EQ(GlobalHotkey::keyCodeForCharacter(QString::fromUtf8(character)), code) << character;
    EXPECT_EQ(GlobalHotkey::parseShortcut(QStringLiteral("Control+Z")).keyCode, 16);
    EXPECT_EQ(GlobalHotkey::parseShortcut(QStringLiteral("Command+é")).keyCode, 41);
    EXPECT_EQ(GlobalHotkey::parseShortcut(QStringLiteral("Command+é")).key, QStringLiteral("É"));
    platform::KeyboardLayout::setCurrent(nullptr);

    // Every key that types the character; a keypad key only where no other does. A named key is every key that
    // gives its keysym, else its US place. Evdev 43 and 86 are design codes 42 and 10, the keypad's slash (98)
    // 75, evdev 58 (Caps Lock's place) 57.
    test::FakeKeyboardLayout international;
    international.keys = {{43, QStringLiteral("\\")},
                          {86, QStringLiteral("\\")},
                          {53, QStringLiteral("/")},
                          {98, QStringLiteral("/")},
                          {55, QStringLiteral("*")}};
    international.keysyms = {{58, 0xff1b}};
    platform::KeyboardLayout::setCurrent(&international);
    const std::pair<const char*, QList<quint16>> keys[] = {{"Control+\\", {10, 42}}, {"Control+/", {44}},
                                                           {"Control+*", {67}},      {"Control+Escape", {57}},
                                                           {"Control+Tab", {48}},    {"Control+Keypad Divide", {75}}};
    for (const auto& [shortcut, codes] : keys) {
        const overlay::ParsedShortcut parsed = GlobalHotkey::parseShortcut(QString::fromUtf8(shortcut));
        EXPECT_EQ(parsed.keyCodes, codes) << shortcut;
        EXPECT_EQ(parsed.keyCode, codes.first()) << shortcut;
    }
    platform::KeyboardLayout::setCurrent(nullptr);
    // Without a layout (no X server here): the US positions; such a character has no key.
    EXPECT_EQ(GlobalHotkey::keyCodeForCharacter(QStringLiteral("z")), 6);
    EXPECT_EQ(GlobalHotkey::keyCodeForCharacter(QStringLiteral("é")), std::nullopt);
}

// Keys as a Linux keyboard labels them; the pieces stay in their order, words that name nothing stay as written.
TEST(ShortcutString, DisplayText) {
    const std::pair<const char*, const char*> cases[] = {
        {"Control+Shift+Escape", "Ctrl+Shift+Esc"},
        {"Control+Escape", "Ctrl+Esc"},
        {"Option+Tab", "Alt+Tab"},
        {"Command+Shift+D", "Super+Shift+D"},
        {"Command+T", "Super+T"},
        {" cmd + alt + ctrl + esc ", "Super+Alt+Ctrl+Esc"},
        {"ctrl+x", "Ctrl+X"},
        {"Control+Return", "Ctrl+Enter"},
        {"Command+Delete", "Super+Backspace"},
        {"Control+Space", "Ctrl+Space"},
        {"Option+Page Down", "Alt+Page Down"},
        {"Shift+F5", "Shift+F5"},
        {"Control+Keypad Plus", "Ctrl+Keypad Plus"},
        {"Command+\u00E9", "Super+\u00C9"},
        {"Control+\u00DF", "Ctrl+\u00DF"}, // its capital is two letters
        {"Control+\u0131", "Ctrl+\u0131"}, // the capital of the dotless i would read as the dotted one
        {"Control+i", "Ctrl+I"},
        {"Command+\u03C2", "Super+\u03C2"}, // the capital of the final sigma would read as the other sigma
        {"Control+F25", "Ctrl+F25"},
        {"Command", "Super"},
        {"", ""},
    };
    for (const auto& [shortcut, shown] : cases)
        EXPECT_EQ(overlay::presentingShortcut(QString::fromUtf8(shortcut)).toStdString(), shown) << shortcut;
}

// What the page shows reads back as the keys it was shown for, on a layout where the dotless and the dotted i, and
// the two sigmas, are keys of their own (evdev 23 and 40, 17 and 31).
TEST(ShortcutString, EveryShownNameReadsBackAsItsKey) {
    test::FakeKeyboardLayout layout;
    layout.keys = {{23, QString::fromUtf8("\u0131")},
                   {40, QStringLiteral("i")},
                   {17, QString::fromUtf8("\u03C2")},
                   {31, QString::fromUtf8("\u03C3")},
                   {30, QStringLiteral("a")}};
    platform::KeyboardLayout::setCurrent(&layout);
    struct RestoreLayout {
        ~RestoreLayout() { platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;
    const char* shortcuts[] = {"Command+Option+Control+Shift+Escape",
                               "Control+Return",
                               "Command+Delete",
                               "Option+Tab",
                               "Control+Space",
                               "Control+Keypad Plus",
                               "Option+Page Down",
                               "Shift+F5",
                               "Command+A",
                               "Control+\u0131",
                               "Control+I",
                               "Control+\u03C2",
                               "Control+\u03C3",
                               "Control+\u00DF"};
    for (const char* written : shortcuts) {
        const QString shortcut = QString::fromUtf8(written);
        const QString shown = overlay::presentingShortcut(shortcut);
        SCOPED_TRACE(shown.toStdString());
        const overlay::ParsedShortcut original = GlobalHotkey::parseShortcut(shortcut);
        const overlay::ParsedShortcut readBack = GlobalHotkey::parseShortcut(shown);
        EXPECT_EQ(readBack.modifiers, original.modifiers);
        EXPECT_EQ(readBack.keyCodes, original.keyCodes);
        EXPECT_EQ(settings::shortcutFault(shown), settings::shortcutFault(shortcut));
        EXPECT_TRUE(settings::sharesKeys(readBack, original));
    }
    // The two i and the two sigmas stay apart.
    EXPECT_FALSE(settings::shortcutsShareKeys(QString::fromUtf8("Control+\u0131"), QStringLiteral("Control+I")));
    EXPECT_FALSE(
        settings::shortcutsShareKeys(QString::fromUtf8("Control+\u03C2"), QString::fromUtf8("Control+\u03C3")));
}

// A character's key is shown as its cap reads in the layout in force: what the key types with Shift, where that
// reads back as the character. On a Turkish layout the i's key (evdev 40) gives İ and the dotless ı's key (23)
// gives I, which would read as the i: that one keeps its own letter, as ß keeps its own and a digit its own.
// Every name shown reads back as the key it was shown for.
TEST(ShortcutString, CharacterKeysAreShownAsTheirCapsRead) {
    test::FakeKeyboardLayout layout;
    layout.keys = {{23, QString::fromUtf8("\u0131")},
                   {40, QStringLiteral("i")},
                   {30, QStringLiteral("a")},
                   {12, QString::fromUtf8("\u00DF")},
                   {2, QStringLiteral("1")}};
    layout.shifted = {{23, QStringLiteral("I")},
                      {40, QString::fromUtf8("\u0130")},
                      {30, QStringLiteral("A")},
                      {12, QStringLiteral("?")},
                      {2, QStringLiteral("!")}};
    platform::KeyboardLayout::setCurrent(&layout);
    struct RestoreLayout {
        ~RestoreLayout() { platform::KeyboardLayout::setCurrent(nullptr); }
    } restore;
    const std::pair<const char*, const char*> cases[] = {
        {"Control+I", "Ctrl+\u0130"},      {"Control+i", "Ctrl+\u0130"},      {"Control+\u0130", "Ctrl+\u0130"},
        {"Control+\u0131", "Ctrl+\u0131"}, {"Command+a", "Super+A"},          {"Control+\u00DF", "Ctrl+\u00DF"},
        {"Control+1", "Ctrl+1"},           {"Control+\u00F6", "Ctrl+\u00D6"}, // on no key: its capital
    };
    for (const auto& [written, shown] : cases) {
        const QString shortcut = QString::fromUtf8(written);
        SCOPED_TRACE(written);
        EXPECT_EQ(overlay::presentingShortcut(shortcut).toStdString(), shown);
        EXPECT_EQ(GlobalHotkey::parseShortcut(QString::fromUtf8(shown)).keyCodes,
                  GlobalHotkey::parseShortcut(shortcut).keyCodes);
        EXPECT_TRUE(settings::sameShortcut(QString::fromUtf8(shown), shortcut));
    }
    EXPECT_EQ(settings::keyLabelForCharacter(QStringLiteral("i")), QString::fromUtf8("\u0130"));
    EXPECT_FALSE(settings::sameShortcut(QStringLiteral("Control+I"), QString::fromUtf8("Control+\u0131")));

    // Where no layout answers, the character's own capital.
    platform::KeyboardLayout::setCurrent(nullptr);
    EXPECT_EQ(overlay::presentingShortcut(QStringLiteral("Control+i")), QStringLiteral("Ctrl+I"));
}

TEST(ShortcutString, MatchesKeyEvents) {
    using notch::NotchModel;
    struct Case {
        Qt::KeyboardModifiers modifiers;
        std::optional<int> keyCode;
        const char* characters;
        const char* shortcut;
        bool matches;
    };
    const Case cases[] = {
        {Qt::MetaModifier | Qt::ShiftModifier, 1, "S", "Command+Shift+S", true},
        // Other modifier states (keypad) do not count; caps lock never reaches the modifiers.
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::KeypadModifier, 1, "s", "Command+Shift+S", true},
        {Qt::MetaModifier | Qt::AltModifier, 17, "t", "Command+T", false},
        {Qt::MetaModifier, 17, "t", "Command+T", true},
        {Qt::MetaModifier, 16, "t", "Command+T", false},
        {Qt::ControlModifier, 53, "", "Control+Escape", true},
        // No key code in the shortcut: the characters decide, ignoring case.
        {Qt::MetaModifier, std::nullopt, "é", "Command+é", true},
        {Qt::MetaModifier, std::nullopt, "", "Command+é", false},
        {Qt::MetaModifier, std::nullopt, "e", "Command+é", false},
        // No key at all never matches.
        {Qt::ControlModifier | Qt::ShiftModifier, 1, "s", "Control+Shift", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotchModel::matchesShortcut(c.modifiers, c.keyCode, QString::fromUtf8(c.characters),
                                              QString::fromUtf8(c.shortcut)),
                  c.matches)
            << c.shortcut << " / " << c.characters;

    // Every key that types the character matches, and the key that gives Escape wherever the layout puts it
    // (design codes 42 and 10 both type a backslash; Escape is on 57, Caps Lock's place).
    test::FakeKeyboardLayout layout;
    layout.keys = {{43, QStringLiteral("\\")}, {86, QStringLiteral("\\")}};
    layout.keysyms = {{58, 0xff1b}};
    platform::KeyboardLayout::setCurrent(&layout);
    for (const auto& [keyCode, shortcut, matches] :
         {std::tuple{42, "Control+\\", true}, std::tuple{10, "Control+\\", true}, std::tuple{44, "Control+\\", false},
          std::tuple{57, "Control+Escape", true}, std::tuple{53, "Control+Escape", false}})
        EXPECT_EQ(NotchModel::matchesShortcut(Qt::ControlModifier, keyCode, QString(), QString::fromUtf8(shortcut)),
                  matches)
            << shortcut << " on " << keyCode;
    platform::KeyboardLayout::setCurrent(nullptr);

    // From a key event: the X key code (evdev + 8) of the S key is 39.
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::MetaModifier | Qt::ShiftModifier, 39, 0, 0,
                          QStringLiteral("S"));
    test::FakeWorkspace workspace;
    notch::NotchModel::Environment environment;
    environment.workspace = &workspace;
    notch::NotchModel model(nullptr, environment);
    EXPECT_TRUE(model.matchesShortcut(press, QStringLiteral("Command+Shift+S")));
    EXPECT_FALSE(model.matchesShortcut(press, QStringLiteral("Command+S")));

    // The press's X state says which modifiers are down: one that no shortcut names (AltGr on Mod5, another on
    // Mod3) makes it another press; the locks (Lock, Num Lock on Mod2) are none.
    constexpr quint32 shiftSuper = 0x01 | 0x40;
    for (const auto& [xState, matches] :
         {std::pair{shiftSuper, true}, std::pair{shiftSuper | 0x80, false}, std::pair{shiftSuper | 0x20, false},
          std::pair{shiftSuper | 0x02 | 0x10, true}}) {
        const QKeyEvent held(QEvent::KeyPress, Qt::Key_S, Qt::MetaModifier | Qt::ShiftModifier, 39, 0, xState,
                             QStringLiteral("S"));
        EXPECT_EQ(model.matchesShortcut(held, QStringLiteral("Command+Shift+S")), matches) << xState;
    }
}

TEST(ShortcutString, ConvertsToViewShortcuts) {
    using notch::NotchModel;
    const std::pair<const char*, std::optional<QKeyCombination>> cases[] = {
        {"Control+Esc", QKeyCombination(Qt::ControlModifier, Qt::Key_Escape)},
        {"Command+T", QKeyCombination(Qt::MetaModifier, Qt::Key_T)},
        {"Command+Shift+G", QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_G)},
        {"Option+Tab", QKeyCombination(Qt::AltModifier, Qt::Key_Tab)},
        {"Command+Return", QKeyCombination(Qt::MetaModifier, Qt::Key_Return)},
        {"Command+Backspace", QKeyCombination(Qt::MetaModifier, Qt::Key_Backspace)},
        {"Control+Space", QKeyCombination(Qt::ControlModifier, Qt::Key_Space)},
        {"Command+/", QKeyCombination(Qt::MetaModifier, Qt::Key_Slash)},
        // Arrows parse but have no key equivalent; no key gives nothing.
        {"Control+Left", std::nullopt},
        {"Control+Up", std::nullopt},
        {"Control+Shift", std::nullopt},
    };
    for (const auto& [shortcut, expected] : cases)
        EXPECT_EQ(NotchModel::convertToViewShortcut(QString::fromUtf8(shortcut)), expected) << shortcut;
}
