#pragma once
// Shortcut strings as the settings keep them: modifier words and one key joined by "+" ("Control+Shift+Escape").
// "Command" is the Super key, "Option" Alt, "Control" Ctrl. Key codes are the design's virtual key codes (US-ANSI
// positions, see platform/KeyCodes.h); the platform layer maps them to the keys of this keyboard. A character
// names every key that types it in the keyboard layout in force, and a named key (Escape, Tab, F5) every key that
// gives it there, so a shortcut string keeps its meaning on a US layout and means the key the user pressed on any
// other.
#include <QList>
#include <QString>
#include <QStringView>
#include <Qt>

#include <optional>

namespace orvanta::settings {

struct ParsedShortcut {
    Qt::KeyboardModifiers modifiers; // Meta (Command), Alt (Option), Control, Shift
    std::optional<quint16> keyCode;  // the first of keyCodes
    std::optional<QString> key;
    QList<quint16> keyCodes; // every key that types the key, lowest first
    // The keys are those that type the key in the layout in force (or the keypad key named); false: no key there
    // does, and keyCodes holds its US place.
    bool keyFromLayout = false;
    friend bool operator==(const ParsedShortcut&, const ParsedShortcut&) = default;
};

// The longest text, in characters, that can be a shortcut: the longest one written has less than half as many.
inline constexpr qsizetype longestShortcut = 100;
// The first longestShortcut characters of a text (one beyond the first plane counts once): all of a text that
// can be a shortcut, and what a refusal quotes of a longer one.
QStringView shortcutHead(const QString& text);

// Lenient: a later key replaces an earlier one, and a longer word that names no key is ignored (shortcutFault
// refuses a shortcut with one). Every name presentingShortcut shows reads back as its key or modifier. A text
// longer than longestShortcut is read as nothing.
ParsedShortcut parseShortcut(const QString& shortcut);
// The key code of a character: the first key that types it in the current keyboard layout, else its US-ANSI
// position; the dynamic lookup gives only the first.
std::optional<quint16> keyCodeForCharacter(const QString& character);
std::optional<quint16> keyCodeForCharacterDynamic(const QString& character);

// The name a shortcut string gives the key that types this character: its capital where that reads back as the
// character ("A", "É"), else the character ("ß", whose capital is two letters; the dotless "ı", whose capital
// would read as "i").
QString keyNameForCharacter(const QString& character);
// The name of that key as its cap reads in the layout in force: what the key gives with Shift where that reads
// back as the character ("İ" for the i of a Turkish keyboard, "I" for a US one's), else keyNameForCharacter's.
// The recorder writes it and the page shows it.
QString keyLabelForCharacter(const QString& character);
// The name a shortcut string gives the key with this key code by its place ("Escape", "F5", "Keypad Plus"), and
// the key that gives this keysym ("Escape" for XK_Escape); none for keys named by the character they type.
std::optional<QString> keyNameForKeyCode(quint16 keyCode);
std::optional<QString> keyNameForKeysym(quint32 keysym);
// Keypad keys are named by their place ("Keypad 1"), not by what they type.
bool isKeypadKey(quint16 keyCode);

// Why a shortcut cannot serve as one, whatever the keyboard: it is longer than longestShortcut, a word in it names
// no key or modifier, it names a modifier twice, it has no key, more than one key, a character no key types (a
// control, a blank), or a key other than a function key without Control, Option or Command (a bare key, or one
// with Shift alone, types or edits text and would be taken from every other program). Nothing when it can. The
// settings file, the recorder and the global hot keys all ask this.
std::optional<QString> shortcutFault(const QString& shortcut);
// The character that is the shortcut's key when no key of the layout in force types it and it has no US place to
// fall back to ("ö" under a US layout): the shortcut is inactive, taking no key, until a layout that types it is
// in force. Nothing when its key is on the keyboard.
std::optional<QString> characterWithoutKey(const QString& shortcut);

// Whether two shortcut strings name the same modifiers and key, however written ("ctrl+esc", "Control+Escape").
bool sameShortcut(const QString& a, const QString& b);
// Whether two shortcuts take a press in common in the layout in force: the same modifiers, and the same key or a
// key that types or gives both ("Control+/" and "Control+Keypad Divide" where only the keypad types "/"). A key
// that a character only falls back to (its US place) yields to the character typed there and is not shared.
bool sharesKeys(const ParsedShortcut& a, const ParsedShortcut& b);
bool shortcutsShareKeys(const QString& a, const QString& b);

// The display text of a shortcut string, as a Linux keyboard labels the keys: "Command+Shift+D" shows as
// "Super+Shift+D", "Control+Escape" as "Ctrl+Esc". Every place that shows a shortcut shows this.
QString presentingShortcut(const QString& shortcut);

} // namespace orvanta::settings
