#include "settings/ShortcutString.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QStringList>

namespace orvanta::settings {

namespace {

struct NamedKey {
    const char* name; // as a recorded shortcut writes it; read in any case
    quint16 code;
    bool standsAlone; // a function key: a shortcut of it alone takes no key that types
};

// F21 to F24 have codes past the Carbon range: Macs lack those keys (platform/KeyCodes.cpp maps them).
constexpr NamedKey namedKeys[] = {
    {"Return", 36, false},
    {"Tab", 48, false},
    {"Space", 49, false},
    {"Delete", 51, false},
    {"Escape", 53, false},
    {"Left", 123, false},
    {"Right", 124, false},
    {"Down", 125, false},
    {"Up", 126, false},
    {"Home", 115, false},
    {"End", 119, false},
    {"Page Up", 116, false},
    {"Page Down", 121, false},
    {"Insert", 114, false},
    {"F1", 122, true},
    {"F2", 120, true},
    {"F3", 99, true},
    {"F4", 118, true},
    {"F5", 96, true},
    {"F6", 97, true},
    {"F7", 98, true},
    {"F8", 100, true},
    {"F9", 101, true},
    {"F10", 109, true},
    {"F11", 103, true},
    {"F12", 111, true},
    {"F13", 105, true},
    {"F14", 107, true},
    {"F15", 113, true},
    {"F16", 106, true},
    {"F17", 64, true},
    {"F18", 79, true},
    {"F19", 80, true},
    {"F20", 90, true},
    {"F21", 128, true},
    {"F22", 129, true},
    {"F23", 130, true},
    {"F24", 131, true},
    {"Keypad 0", 82, false},
    {"Keypad 1", 83, false},
    {"Keypad 2", 84, false},
    {"Keypad 3", 85, false},
    {"Keypad 4", 86, false},
    {"Keypad 5", 87, false},
    {"Keypad 6", 88, false},
    {"Keypad 7", 89, false},
    {"Keypad 8", 91, false},
    {"Keypad 9", 92, false},
    {"Keypad Decimal", 65, false},
    {"Keypad Comma", 95, false},
    {"Keypad Plus", 69, false},
    {"Keypad Minus", 78, false},
    {"Keypad Multiply", 67, false},
    {"Keypad Divide", 75, false},
    {"Keypad Equals", 81, false},
    {"Keypad Enter", 76, false},
};

// Other words for named keys that hand-written shortcuts use.
constexpr std::pair<const char*, const char*> keyAliases[] = {
    {"enter", "Return"}, {"backspace", "Delete"}, {"esc", "Escape"}};

const NamedKey* namedKeyOf(const QString& lowerWord) {
    static const QHash<QString, const NamedKey*> byWord = [] {
        QHash<QString, const NamedKey*> words;
        for (const NamedKey& k : namedKeys)
            words.insert(QString::fromLatin1(k.name).toLower(), &k);
        for (const auto& [alias, name] : keyAliases)
            words.insert(QString::fromLatin1(alias), words.value(QString::fromLatin1(name).toLower()));
        return words;
    }();
    return byWord.value(lowerWord);
}

// Trims blanks and tabs only; line breaks stay.
QString trimShortcutBlanks(const QString& piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(piece.at(begin)))
        ++begin;
    while (end > begin && blank(piece.at(end - 1)))
        --end;
    return piece.mid(begin, end - begin);
}

struct ShortcutReading {
    ParsedShortcut parsed;
    int keys = 0;             // key pieces seen; the last one is the key
    bool standsAlone = false; // the last key is a function key
    bool typable = false;     // the last key is a character some layout's key may type
};

ShortcutReading readShortcut(const QString& shortcut) {
    ShortcutReading reading;
    ParsedShortcut& result = reading.parsed;
    for (const QString& raw : shortcut.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString piece = trimShortcutBlanks(raw);
        const QString lower = piece.toLower();
        if (lower == QLatin1String("command") || lower == QLatin1String("cmd")) {
            result.modifiers |= Qt::MetaModifier;
        } else if (lower == QLatin1String("option") || lower == QLatin1String("alt")) {
            result.modifiers |= Qt::AltModifier;
        } else if (lower == QLatin1String("control") || lower == QLatin1String("ctrl")) {
            result.modifiers |= Qt::ControlModifier;
        } else if (lower == QLatin1String("shift")) {
            result.modifiers |= Qt::ShiftModifier;
        } else if (const NamedKey* named = namedKeyOf(lower)) {
            result.key = QString::fromLatin1(named->name).toLower();
            result.keyCode = named->code;
            reading.standsAlone = named->standsAlone;
            reading.typable = false;
            ++reading.keys;
        } else if (piece.toUcs4().size() == 1) {
            // One character (one code point); any longer word that is not a name is ignored.
            result.key = piece.toUpper();
            result.keyCode = keyCodeForCharacter(piece);
            reading.standsAlone = false;
            const char32_t c = piece.toUcs4().first();
            reading.typable = QChar::isLetterOrNumber(c) || QChar::isPunct(c) || QChar::isSymbol(c);
            ++reading.keys;
        }
    }
    return reading;
}

} // namespace

ParsedShortcut parseShortcut(const QString& shortcut) {
    return readShortcut(shortcut).parsed;
}

std::optional<quint16> keyCodeForCharacter(const QString& character) {
    const QList<uint> codePoints = character.toLower().toUcs4();
    if (codePoints.isEmpty())
        return std::nullopt;
    const QString first = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 1);
    // The key that types the character in the layout in force is the one the recorder saw pressed and showed;
    // the US position would be another key wherever the layout moves the character (z and y on German ones).
    if (const std::optional<quint16> typing = keyCodeForCharacterDynamic(first))
        return typing;
    static const QHash<uint, quint16> table = {
        {'1', 18},  {'2', 19}, {'3', 20},  {'4', 21}, {'5', 23}, {'6', 22}, {'7', 26}, {'8', 28}, {'9', 25}, {'0', 29},
        {'q', 12},  {'w', 13}, {'e', 14},  {'r', 15}, {'t', 17}, {'y', 16}, {'u', 32}, {'i', 34}, {'o', 31}, {'p', 35},
        {'a', 0},   {'s', 1},  {'d', 2},   {'f', 3},  {'g', 5},  {'h', 4},  {'j', 38}, {'k', 40}, {'l', 37}, {'z', 6},
        {'x', 7},   {'c', 8},  {'v', 9},   {'b', 11}, {'n', 45}, {'m', 46}, {'-', 27}, {'=', 24}, {'[', 33}, {']', 30},
        {'\\', 42}, {';', 41}, {'\'', 39}, {',', 43}, {'.', 47}, {'/', 44}, {'`', 50},
    };
    // No key of the layout types it (digits on French keyboards, Latin letters on Cyrillic ones): the US
    // position, the key a US keyboard types it with.
    const auto it = table.constFind(codePoints.first());
    if (it != table.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<quint16> keyCodeForCharacterDynamic(const QString& character) {
    const platform::KeyboardLayout* layout = platform::KeyboardLayout::current();
    if (!layout)
        return std::nullopt;
    const QString wanted = character.toLower();
    for (int code = 0; code < 128; ++code) {
        const std::optional<int> evdev = platform::evdevFromCarbonKeyCode(code);
        if (!evdev)
            continue;
        const std::optional<QString> text = layout->unmodifiedText(*evdev);
        if (text && !text->isEmpty() && text->toLower() == wanted)
            return quint16(code);
    }
    return std::nullopt;
}

std::optional<QString> keyNameForKeyCode(quint16 keyCode) {
    for (const NamedKey& k : namedKeys)
        if (k.code == keyCode)
            return QString::fromLatin1(k.name);
    return std::nullopt;
}

std::optional<QString> shortcutFault(const QString& shortcut) {
    const ShortcutReading reading = readShortcut(shortcut);
    if (reading.keys == 0)
        return QStringLiteral("it has no key");
    if (reading.keys > 1)
        return QStringLiteral("it has more than one key");
    // A character the layout in force lacks may be on a key of the next one (ö recorded on a German layout, read
    // under a US one at start-up): it stays, and its hot key registers once a layout types it.
    if (!reading.parsed.keyCode && !reading.typable)
        return QStringLiteral("no key of this keyboard types its key");
    // Shift with a key that types or edits text still types or edits it (a capital, a selection): only Control,
    // Option or Command keep the key from every other program's text.
    constexpr Qt::KeyboardModifiers keepingTheKey = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!reading.standsAlone && !(reading.parsed.modifiers & keepingTheKey))
        return reading.parsed.modifiers ? QStringLiteral("Shift alone leaves its key typing or editing text")
                                        : QStringLiteral("it has no modifier");
    return std::nullopt;
}

} // namespace orvanta::settings
