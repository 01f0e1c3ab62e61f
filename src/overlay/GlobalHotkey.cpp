#include "overlay/GlobalHotkey.h"

#include "platform/KeyCodes.h"
#include "platform/KeyGrabber.h"
#include "platform/KeyboardLayout.h"
#include "platform/Logging.h"

#include <QObject>

namespace orvanta::overlay {

namespace {

std::unique_ptr<platform::KeyGrabber>& grabberSlot() {
    // Never destroyed: hot keys may outlive static destruction order.
    static auto* grabber = new std::unique_ptr<platform::KeyGrabber>;
    return *grabber;
}

unsigned carbonModifiers(Qt::KeyboardModifiers modifiers) {
    unsigned bits = 0;
    if (modifiers & Qt::MetaModifier)
        bits |= platform::carbonCmdKey;
    if (modifiers & Qt::AltModifier)
        bits |= platform::carbonOptionKey;
    if (modifiers & Qt::ControlModifier)
        bits |= platform::carbonControlKey;
    if (modifiers & Qt::ShiftModifier)
        bits |= platform::carbonShiftKey;
    return bits;
}

// Trims blanks and tabs only; line breaks stay.
QString trimBlanks(const QString& piece) {
    qsizetype begin = 0;
    qsizetype end = piece.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(piece.at(begin)))
        ++begin;
    while (end > begin && blank(piece.at(end - 1)))
        --end;
    return piece.mid(begin, end - begin);
}

} // namespace

GlobalHotkey::GlobalHotkey(std::optional<QString> shortcut, Action action)
    : m_shortcut(std::move(shortcut)), m_action(std::move(action)), m_hotkeyId(quint32(++s_hotkeyIdI)) {}

GlobalHotkey::~GlobalHotkey() {
    if (m_registered) {
        if (platform::KeyGrabber* grabber = keyGrabber())
            grabber->ungrab(m_hotkeyId);
        s_hotkeys.remove(m_hotkeyId);
    }
}

void GlobalHotkey::setup(std::unique_ptr<platform::KeyGrabber> grabber) {
    auto& slot = grabberSlot();
    if (!grabber)
        grabber = platform::KeyGrabber::create();
    slot = std::move(grabber);
    QObject::connect(slot.get(), &platform::KeyGrabber::pressed, slot.get(),
                     [](quint32 id) { handleHotkeyEvent(hotkeyType, id); });
    qCInfo(lcHotkey, "Successfully installed global event handler");
}

platform::KeyGrabber* GlobalHotkey::keyGrabber() {
    return grabberSlot().get();
}

qint32 GlobalHotkey::handleHotkeyEvent(quint32 signature, quint32 id) {
    GlobalHotkey* hotkey = s_hotkeys.value(id);
    if (!hotkey) {
        qCInfo(lcHotkey, "No matching hotkey found for event");
        return 0;
    }
    if (signature != hotkeyType)
        return 0;
    return hotkey->m_action ? hotkey->m_action() : 0;
}

void GlobalHotkey::registerFor(const std::optional<QString>& shortcut) {
    if (shortcut)
        m_shortcut = shortcut;
    if (!m_shortcut) {
        qCWarning(lcHotkey, "No shortcut provided for registration");
        return;
    }
    platform::KeyGrabber* grabber = keyGrabber();
    if (m_registered) {
        if (grabber)
            grabber->ungrab(m_hotkeyId);
        s_hotkeys.remove(m_hotkeyId);
        m_registered = false;
        qCInfo(lcHotkey, "Unregistered old hotkey with status: %d", 0);
    }
    const ParsedShortcut parsed = parseShortcut(*m_shortcut);
    if (!parsed.keyCode) {
        qCWarning(lcHotkey, "Invalid key in shortcut: %s", qUtf8Printable(*m_shortcut));
        return;
    }
    m_eventHotkeyId = std::make_pair(hotkeyType, m_hotkeyId);
    const bool ok = grabber && grabber->grab(m_hotkeyId, *parsed.keyCode, carbonModifiers(parsed.modifiers));
    if (!ok) {
        // The design's status for a combination another application holds (eventHotKeyExistsErr).
        qCWarning(lcHotkey, "Failed to register hotkey: %d", -9878);
        return;
    }
    m_registered = true;
    s_hotkeys.insert(m_hotkeyId, this);
    qCInfo(lcHotkey, "Successfully registered hotkey: %s", qUtf8Printable(*m_shortcut));
}

void GlobalHotkey::unregister() {
    if (!m_registered) {
        qCWarning(lcHotkey, "No hotkey to unregister");
        return;
    }
    if (platform::KeyGrabber* grabber = keyGrabber())
        grabber->ungrab(m_hotkeyId);
    m_registered = false;
    s_hotkeys.remove(m_hotkeyId);
    qCInfo(lcHotkey, "Unregistered hotkey with status: %d", 0);
}

ParsedShortcut GlobalHotkey::parseShortcut(const QString& shortcut) {
    ParsedShortcut result;
    const QStringList pieces = shortcut.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    struct Named {
        const char* word;
        const char* key;
        quint16 code;
    };
    static const Named named[] = {
        {"tab", "tab", 48},          {"return", "return", 36}, {"enter", "return", 36}, {"delete", "delete", 51},
        {"backspace", "delete", 51}, {"escape", "escape", 53}, {"esc", "escape", 53},   {"space", "space", 49},
        {"left", "left", 123},       {"right", "right", 124},  {"down", "down", 125},   {"up", "up", 126},
    };
    for (const QString& raw : pieces) {
        const QString piece = trimBlanks(raw);
        const QString lower = piece.toLower();
        if (lower == QLatin1String("command") || lower == QLatin1String("cmd")) {
            result.modifiers |= Qt::MetaModifier;
        } else if (lower == QLatin1String("option") || lower == QLatin1String("alt")) {
            result.modifiers |= Qt::AltModifier;
        } else if (lower == QLatin1String("control") || lower == QLatin1String("ctrl")) {
            result.modifiers |= Qt::ControlModifier;
        } else if (lower == QLatin1String("shift")) {
            result.modifiers |= Qt::ShiftModifier;
        } else {
            bool matched = false;
            for (const Named& n : named) {
                if (lower == QLatin1String(n.word)) {
                    result.key = QString::fromLatin1(n.key);
                    result.keyCode = n.code;
                    matched = true;
                    break;
                }
            }
            // One character (one code point); any longer word that is not a name is ignored.
            if (!matched && piece.toUcs4().size() == 1) {
                result.key = piece.toUpper();
                result.keyCode = keyCodeForCharacter(piece);
            }
        }
    }
    return result;
}

std::optional<quint16> GlobalHotkey::keyCodeForCharacter(const QString& character) {
    const QList<uint> codePoints = character.toLower().toUcs4();
    if (codePoints.isEmpty())
        return std::nullopt;
    static const QHash<uint, quint16> table = {
        {'1', 18},  {'2', 19}, {'3', 20},  {'4', 21}, {'5', 23}, {'6', 22}, {'7', 26}, {'8', 28}, {'9', 25}, {'0', 29},
        {'q', 12},  {'w', 13}, {'e', 14},  {'r', 15}, {'t', 17}, {'y', 16}, {'u', 32}, {'i', 34}, {'o', 31}, {'p', 35},
        {'a', 0},   {'s', 1},  {'d', 2},   {'f', 3},  {'g', 5},  {'h', 4},  {'j', 38}, {'k', 40}, {'l', 37}, {'z', 6},
        {'x', 7},   {'c', 8},  {'v', 9},   {'b', 11}, {'n', 45}, {'m', 46}, {'-', 27}, {'=', 24}, {'[', 33}, {']', 30},
        {'\\', 42}, {';', 41}, {'\'', 39}, {',', 43}, {'.', 47}, {'/', 44}, {'`', 50},
    };
    const auto it = table.constFind(codePoints.first());
    if (it != table.constEnd())
        return *it;
    return keyCodeForCharacterDynamic(QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), 1));
}

std::optional<quint16> GlobalHotkey::keyCodeForCharacterDynamic(const QString& character) {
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

QString presentingShortcut(const QString& shortcut) {
    QString text = shortcut;
    text.replace(QStringLiteral("Command"), QStringLiteral("⌘"));
    text.replace(QStringLiteral("Control"), QStringLiteral("⌃"));
    text.replace(QStringLiteral("Option"), QStringLiteral("⌥"));
    text.replace(QStringLiteral("Shift"), QStringLiteral("⇧"));
    text.replace(QStringLiteral("+"), QStringLiteral(" + "));
    return text;
}

} // namespace orvanta::overlay
