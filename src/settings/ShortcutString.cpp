#include "settings/ShortcutString.h"

#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace orvanta::settings {

QStringView shortcutHead(const QString& text) {
    qsizetype end = 0;
    for (qsizetype characters = 0; end < text.size() && characters < longestShortcut; ++characters)
        end += text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate() ? 2 : 1;
    return QStringView(text).left(end);
}

namespace {

struct NamedKey {
    const char* name;  // as a recorded shortcut writes it; read in any case
    const char* label; // as a Linux keyboard labels the key
    quint16 code;      // its place on a US keyboard
    quint32 keysym;    // what it gives unmodified, wherever the layout puts it; 0: a keypad key, named by place
    bool standsAlone;  // a function key: a shortcut of it alone takes no key that types
};

constexpr quint32 keysymF1 = 0xffbe; // F2 to F24 follow

// F21 to F24 have codes past the Carbon range: Macs lack those keys (platform/KeyCodes.cpp maps them).
constexpr NamedKey namedKeys[] = {
    {"Return", "Enter", 36, 0xff0d, false},
    {"Tab", "Tab", 48, 0xff09, false},
    {"Space", "Space", 49, 0x0020, false},
    {"Delete", "Backspace", 51, 0xff08, false},
    {"Escape", "Esc", 53, 0xff1b, false},
    {"Left", "Left", 123, 0xff51, false},
    {"Right", "Right", 124, 0xff53, false},
    {"Down", "Down", 125, 0xff54, false},
    {"Up", "Up", 126, 0xff52, false},
    {"Home", "Home", 115, 0xff50, false},
    {"End", "End", 119, 0xff57, false},
    {"Page Up", "Page Up", 116, 0xff55, false},
    {"Page Down", "Page Down", 121, 0xff56, false},
    {"Insert", "Insert", 114, 0xff63, false},
    {"F1", "F1", 122, keysymF1, true},
    {"F2", "F2", 120, keysymF1 + 1, true},
    {"F3", "F3", 99, keysymF1 + 2, true},
    {"F4", "F4", 118, keysymF1 + 3, true},
    {"F5", "F5", 96, keysymF1 + 4, true},
    {"F6", "F6", 97, keysymF1 + 5, true},
    {"F7", "F7", 98, keysymF1 + 6, true},
    {"F8", "F8", 100, keysymF1 + 7, true},
    {"F9", "F9", 101, keysymF1 + 8, true},
    {"F10", "F10", 109, keysymF1 + 9, true},
    {"F11", "F11", 103, keysymF1 + 10, true},
    {"F12", "F12", 111, keysymF1 + 11, true},
    {"F13", "F13", 105, keysymF1 + 12, true},
    {"F14", "F14", 107, keysymF1 + 13, true},
    {"F15", "F15", 113, keysymF1 + 14, true},
    {"F16", "F16", 106, keysymF1 + 15, true},
    {"F17", "F17", 64, keysymF1 + 16, true},
    {"F18", "F18", 79, keysymF1 + 17, true},
    {"F19", "F19", 80, keysymF1 + 18, true},
    {"F20", "F20", 90, keysymF1 + 19, true},
    {"F21", "F21", 128, keysymF1 + 20, true},
    {"F22", "F22", 129, keysymF1 + 21, true},
    {"F23", "F23", 130, keysymF1 + 22, true},
    {"F24", "F24", 131, keysymF1 + 23, true},
    {"Keypad 0", "Keypad 0", 82, 0, false},
    {"Keypad 1", "Keypad 1", 83, 0, false},
    {"Keypad 2", "Keypad 2", 84, 0, false},
    {"Keypad 3", "Keypad 3", 85, 0, false},
    {"Keypad 4", "Keypad 4", 86, 0, false},
    {"Keypad 5", "Keypad 5", 87, 0, false},
    {"Keypad 6", "Keypad 6", 88, 0, false},
    {"Keypad 7", "Keypad 7", 89, 0, false},
    {"Keypad 8", "Keypad 8", 91, 0, false},
    {"Keypad 9", "Keypad 9", 92, 0, false},
    {"Keypad Decimal", "Keypad Decimal", 65, 0, false},
    {"Keypad Comma", "Keypad Comma", 95, 0, false},
    {"Keypad Plus", "Keypad Plus", 69, 0, false},
    {"Keypad Minus", "Keypad Minus", 78, 0, false},
    {"Keypad Multiply", "Keypad Multiply", 67, 0, false},
    {"Keypad Divide", "Keypad Divide", 75, 0, false},
    {"Keypad Equals", "Keypad Equals", 81, 0, false},
    {"Keypad Enter", "Keypad Enter", 76, 0, false},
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

bool isKeypadCode(quint16 code) {
    for (const NamedKey& k : namedKeys)
        if (k.code == code)
            return k.keysym == 0;
    return false;
}

struct ModifierWord {
    const char* word; // read in any case
    Qt::KeyboardModifier flag;
    const char* label; // as a Linux keyboard labels the key
};

// Every label reads back as its modifier: a shortcut copied from the page is read as shown.
constexpr ModifierWord modifierWords[] = {
    {"command", Qt::MetaModifier, "Super"}, {"cmd", Qt::MetaModifier, "Super"},
    {"super", Qt::MetaModifier, "Super"},   {"option", Qt::AltModifier, "Alt"},
    {"alt", Qt::AltModifier, "Alt"},        {"control", Qt::ControlModifier, "Ctrl"},
    {"ctrl", Qt::ControlModifier, "Ctrl"},  {"shift", Qt::ShiftModifier, "Shift"},
};

const ModifierWord* modifierOf(const QString& lowerWord) {
    for (const ModifierWord& m : modifierWords)
        if (lowerWord == QLatin1String(m.word))
            return &m;
    return nullptr;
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

// The pieces of a shortcut string, trimmed, empty ones dropped.
QStringList shortcutPieces(const QString& shortcut) {
    QStringList pieces;
    for (const QString& raw : shortcut.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        pieces.append(trimShortcutBlanks(raw));
    return pieces;
}

bool isOneCharacter(const QString& piece) {
    return piece.size() == 1 || (piece.size() == 2 && piece.at(0).isHighSurrogate() && piece.at(1).isLowSurrogate());
}

// A word as a log line can show it: characters that draw nothing or look like a blank (a zero-width space, a
// no-break space, a control) as their code points.
QString visibleWord(const QString& word) {
    QString shown;
    for (const char32_t c : word.toUcs4()) {
        const bool plain =
            c == U' ' || QChar::isLetterOrNumber(c) || QChar::isPunct(c) || QChar::isSymbol(c) || QChar::isMark(c);
        if (plain)
            shown += QString::fromUcs4(&c, 1);
        else
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }
    return shown;
}

// The keys with these evdev codes as design key codes, lowest first; keys without one are left out.
QList<quint16> designCodes(const QList<int>& evdevCodes) {
    QList<quint16> codes;
    for (int evdev : evdevCodes)
        if (const std::optional<int> code = platform::carbonKeyCodeFromEvdev(evdev))
            codes.append(quint16(*code));
    std::sort(codes.begin(), codes.end());
    return codes;
}

struct Resolution {
    QList<quint16> codes;
    bool fromLayout = false;
};

// The character a key types for this one: its first lower-case code point ("i" for "İ", whose lower case is two).
QString lowerCharacter(const QString& character) {
    const QList<uint> codePoints = character.toLower().toUcs4();
    return codePoints.isEmpty() ? QString()
                                : QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 1);
}

// Every key that types the character in the layout in force. A keypad key counts only where no other key types
// it: the keypad's keys have names of their own ("Keypad Divide"), which is how the recorder writes them.
Resolution resolveCharacter(const QString& character) {
    const QString first = lowerCharacter(character);
    if (first.isEmpty())
        return {};
    if (const platform::KeyboardLayout* layout = platform::KeyboardLayout::current()) {
        QList<quint16> codes = designCodes(layout->keysTyping(first));
        if (std::any_of(codes.cbegin(), codes.cend(), [](quint16 c) { return !isKeypadCode(c); }))
            codes.removeIf(isKeypadCode);
        if (!codes.isEmpty())
            return {codes, true};
    }
    static const QHash<uint, quint16> table = {
        {'1', 18},  {'2', 19}, {'3', 20},  {'4', 21}, {'5', 23}, {'6', 22}, {'7', 26}, {'8', 28}, {'9', 25}, {'0', 29},
        {'q', 12},  {'w', 13}, {'e', 14},  {'r', 15}, {'t', 17}, {'y', 16}, {'u', 32}, {'i', 34}, {'o', 31}, {'p', 35},
        {'a', 0},   {'s', 1},  {'d', 2},   {'f', 3},  {'g', 5},  {'h', 4},  {'j', 38}, {'k', 40}, {'l', 37}, {'z', 6},
        {'x', 7},   {'c', 8},  {'v', 9},   {'b', 11}, {'n', 45}, {'m', 46}, {'-', 27}, {'=', 24}, {'[', 33}, {']', 30},
        {'\\', 42}, {';', 41}, {'\'', 39}, {',', 43}, {'.', 47}, {'/', 44}, {'`', 50},
    };
    // No key of the layout types it (digits on French keyboards, Latin letters on Cyrillic ones): the US
    // position, the key a US keyboard types it with.
    const auto it = table.constFind(first.toUcs4().first());
    if (it != table.constEnd())
        return {{*it}, false};
    return {};
}

// Every key that gives the named key's keysym in the layout in force (Escape on the Caps Lock key of a layout that
// swaps them), else its US place; a keypad key is its place.
Resolution resolveNamedKey(const NamedKey& named) {
    if (named.keysym != 0) {
        if (const platform::KeyboardLayout* layout = platform::KeyboardLayout::current()) {
            const QList<quint16> codes = designCodes(layout->keysWithKeysym(named.keysym));
            if (!codes.isEmpty())
                return {codes, true};
        }
        return {{named.code}, false};
    }
    return {{named.code}, true};
}

struct ShortcutReading {
    ParsedShortcut parsed;
    bool tooLong = false;     // longer than longestShortcut: nothing else is read
    int keys = 0;             // key pieces seen; the last one is the key
    bool standsAlone = false; // the last key is a function key
    QString character;        // the last key, when it is a character that no key of the layout in force types
    QStringList unknownWords; // longer pieces that name no key and no modifier
    QString repeatedModifier; // the first word naming a modifier named before it
    QString keylessCharacter; // a character that is no letter, digit, punctuation or symbol: no key types it
};

bool namesAKey(const QString& character) {
    const char32_t c = character.toUcs4().first();
    return QChar::isLetterOrNumber(c) || QChar::isPunct(c) || QChar::isSymbol(c);
}

ShortcutReading readShortcut(const QString& shortcut) {
    ShortcutReading reading;
    ParsedShortcut& result = reading.parsed;
    // A text longer than any shortcut is none: reading it would cost each key press and each paint its length.
    reading.tooLong = shortcutHead(shortcut).size() < shortcut.size();
    if (reading.tooLong)
        return reading;
    for (const QString& piece : shortcutPieces(shortcut)) {
        const QString lower = piece.toLower();
        Resolution resolution;
        if (const ModifierWord* modifier = modifierOf(lower)) {
            if (result.modifiers & modifier->flag && reading.repeatedModifier.isEmpty())
                reading.repeatedModifier = piece;
            result.modifiers |= modifier->flag;
            continue;
        }
        if (const NamedKey* named = namedKeyOf(lower)) {
            result.key = QString::fromLatin1(named->name).toLower();
            resolution = resolveNamedKey(*named);
            reading.standsAlone = named->standsAlone;
            reading.character.clear();
        } else if (isOneCharacter(piece)) {
            // Named as the character the key types, so that the capital and the small letter are one key.
            result.key = keyNameForCharacter(lowerCharacter(piece));
            resolution = resolveCharacter(piece);
            reading.standsAlone = false;
            reading.character = resolution.codes.isEmpty() ? piece : QString();
            if (!namesAKey(piece) && reading.keylessCharacter.isEmpty())
                reading.keylessCharacter = piece;
        } else {
            reading.unknownWords.append(piece);
            continue;
        }
        result.keyCodes = resolution.codes;
        result.keyFromLayout = resolution.fromLayout;
        result.keyCode = resolution.codes.isEmpty() ? std::nullopt : std::optional<quint16>(resolution.codes.first());
        ++reading.keys;
    }
    return reading;
}

} // namespace

ParsedShortcut parseShortcut(const QString& shortcut) {
    return readShortcut(shortcut).parsed;
}

std::optional<quint16> keyCodeForCharacter(const QString& character) {
    const Resolution resolution = resolveCharacter(character);
    return resolution.codes.isEmpty() ? std::nullopt : std::optional<quint16>(resolution.codes.first());
}

std::optional<quint16> keyCodeForCharacterDynamic(const QString& character) {
    const Resolution resolution = resolveCharacter(character);
    return resolution.fromLayout ? std::optional<quint16>(resolution.codes.first()) : std::nullopt;
}

QString keyNameForCharacter(const QString& character) {
    const QString upper = character.toUpper();
    if (upper == character)
        return character;
    return isOneCharacter(upper) && upper.toLower() == character.toLower() ? upper : character;
}

QString keyLabelForCharacter(const QString& character) {
    const QString typed = lowerCharacter(character);
    if (const platform::KeyboardLayout* layout = platform::KeyboardLayout::current(); layout && !typed.isEmpty()) {
        for (int evdev : layout->keysTyping(typed)) {
            const std::optional<QString> cap = layout->shiftedText(evdev);
            if (cap && isOneCharacter(*cap) && lowerCharacter(*cap) == typed)
                return *cap;
        }
    }
    return keyNameForCharacter(character);
}

std::optional<QString> keyNameForKeyCode(quint16 keyCode) {
    for (const NamedKey& k : namedKeys)
        if (k.code == keyCode)
            return QString::fromLatin1(k.name);
    return std::nullopt;
}

std::optional<QString> keyNameForKeysym(quint32 keysym) {
    for (const NamedKey& k : namedKeys)
        if (k.keysym == keysym && keysym != 0)
            return QString::fromLatin1(k.name);
    return std::nullopt;
}

bool isKeypadKey(quint16 keyCode) {
    return isKeypadCode(keyCode);
}

std::optional<QString> shortcutFault(const QString& shortcut) {
    const ShortcutReading reading = readShortcut(shortcut);
    if (reading.tooLong) {
        const qsizetype characters = shortcut.size() - std::count_if(shortcut.cbegin(), shortcut.cend(),
                                                                     [](QChar c) { return c.isLowSurrogate(); });
        return QStringLiteral("it has %1 characters; a shortcut has at most %2").arg(characters).arg(longestShortcut);
    }
    // Dropping the word would leave a shortcut of fewer modifiers, taking keys from every other program.
    if (!reading.unknownWords.isEmpty())
        return QStringLiteral("the word \"%1\" names no key or modifier")
            .arg(visibleWord(reading.unknownWords.first()));
    if (!reading.repeatedModifier.isEmpty())
        return QStringLiteral("it names the modifier \"%1\" twice").arg(reading.repeatedModifier);
    if (reading.keys == 0)
        return QStringLiteral("it has no key");
    if (reading.keys > 1)
        return QStringLiteral("it has more than one key");
    // A control, a blank or a format character is on no keyboard's key. Any other character that the layout in
    // force types on no key (ö under a US layout, ? typed with Shift) is no fault: the shortcut waits, taking no
    // key, until a layout that types it is in force (see characterWithoutKey).
    if (!reading.keylessCharacter.isEmpty())
        return QStringLiteral("the character \"%1\" names no key").arg(visibleWord(reading.keylessCharacter));
    // Shift with a key that types or edits text still types or edits it (a capital, a selection): only Control,
    // Option or Command keep the key from every other program's text.
    constexpr Qt::KeyboardModifiers keepingTheKey = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!reading.standsAlone && !(reading.parsed.modifiers & keepingTheKey))
        return reading.parsed.modifiers ? QStringLiteral("Shift alone leaves its key typing or editing text")
                                        : QStringLiteral("it has no modifier");
    return std::nullopt;
}

std::optional<QString> characterWithoutKey(const QString& shortcut) {
    const ShortcutReading reading = readShortcut(shortcut);
    if (reading.character.isEmpty())
        return std::nullopt;
    return reading.character;
}

bool sameShortcut(const QString& a, const QString& b) {
    const ParsedShortcut first = parseShortcut(a);
    const ParsedShortcut second = parseShortcut(b);
    return first.key && second.key && first.modifiers == second.modifiers && first.key == second.key;
}

bool sharesKeys(const ParsedShortcut& a, const ParsedShortcut& b) {
    if (!a.key || !b.key || a.modifiers != b.modifiers)
        return false;
    if (a.key == b.key)
        return true;
    // A US place yields its key to the character the layout types there.
    if (!a.keyFromLayout || !b.keyFromLayout)
        return false;
    return std::any_of(a.keyCodes.cbegin(), a.keyCodes.cend(), [&](quint16 code) { return b.keyCodes.contains(code); });
}

bool shortcutsShareKeys(const QString& a, const QString& b) {
    return sharesKeys(parseShortcut(a), parseShortcut(b));
}

QString presentingShortcut(const QString& shortcut) {
    QStringList labels;
    for (const QString& piece : shortcutPieces(shortcut)) {
        const QString lower = piece.toLower();
        if (const ModifierWord* modifier = modifierOf(lower))
            labels << QString::fromLatin1(modifier->label);
        else if (const NamedKey* named = namedKeyOf(lower))
            labels << QString::fromLatin1(named->label);
        else if (isOneCharacter(piece))
            labels << keyLabelForCharacter(piece);
        else
            labels << piece; // words that name no key stay as written
    }
    return labels.join(QLatin1Char('+'));
}

} // namespace orvanta::settings
