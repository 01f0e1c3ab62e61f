#include "overlay/GlobalHotkey.h"

#include "platform/KeyCodes.h"
#include "platform/KeyGrabber.h"
#include "platform/KeyboardLayout.h"
#include "platform/Logging.h"

#include <QObject>

#include <algorithm>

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

// Every key that types the shortcut's key; where none does in the layout in force, its US place, which yields
// to a hot key whose character that key types.
QList<platform::KeyGrabber::Key> keysOf(const ParsedShortcut& parsed) {
    QList<platform::KeyGrabber::Key> keys;
    for (quint16 code : parsed.keyCodes)
        keys.append({code, parsed.keyFromLayout ? 0 : 1});
    return keys;
}

} // namespace

GlobalHotkey::GlobalHotkey(std::optional<QString> shortcut, Action action)
    : m_shortcut(std::move(shortcut)), m_action(std::move(action)), m_hotkeyId(quint32(++s_hotkeyIdI)) {}

GlobalHotkey::~GlobalHotkey() {
    s_following.remove(m_hotkeyId);
    if (m_registered) {
        if (platform::KeyGrabber* grabber = keyGrabber())
            grabber->ungrab(m_hotkeyId);
        s_hotkeys.remove(m_hotkeyId);
    }
    // A hot key that yielded its keys to this one takes them.
    const QList<GlobalHotkey*> following = s_following.values();
    if (std::any_of(following.cbegin(), following.cend(),
                    [this](const GlobalHotkey* h) { return h->m_yieldsTo == m_hotkeyId; }))
        settle(nullptr);
}

void GlobalHotkey::setup(std::unique_ptr<platform::KeyGrabber> grabber) {
    auto& slot = grabberSlot();
    if (!grabber)
        grabber = platform::KeyGrabber::create();
    slot = std::move(grabber);
    QObject::connect(slot.get(), &platform::KeyGrabber::pressed, slot.get(),
                     [](quint32 id) { handleHotkeyEvent(hotkeyType, id); });
    // Tied to the grabber: a later setup replaces both.
    platform::KeyboardLayout::onChange(slot.get(), &GlobalHotkey::followLayout);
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
    s_following.insert(m_hotkeyId, this);
    settle(this);
}

void GlobalHotkey::apply(const ParsedShortcut& parsed, const GlobalHotkey* holder) {
    platform::KeyGrabber* grabber = keyGrabber();
    // The old keys are let go when the new ones are grabbed in their place, so that a key both hold keeps its
    // place among the hot keys holding it; or below, when nothing takes their place.
    if (m_registered) {
        s_hotkeys.remove(m_hotkeyId);
        m_registered = false;
        qCInfo(lcHotkey, "Unregistered old hotkey with status: %d", 0);
    }
    const auto release = [&] {
        if (grabber)
            grabber->ungrab(m_hotkeyId);
    };
    m_keys = keysOf(parsed);
    m_yieldsTo = holder ? holder->m_hotkeyId : 0;
    m_grabFailed = false;
    if (!parsed.keyCode) {
        release();
        qCWarning(lcHotkey, "Invalid key in shortcut: %s", qUtf8Printable(*m_shortcut));
        return;
    }
    // A bare letter, or Shift with it, would be taken from every other program; two keys would silently register
    // the last.
    if (const std::optional<QString> fault = settings::shortcutFault(*m_shortcut)) {
        release();
        qCWarning(lcHotkey, "Refused shortcut %s: %s", qUtf8Printable(*m_shortcut), qUtf8Printable(*fault));
        return;
    }
    if (holder) {
        release();
        qCWarning(lcHotkey, "Refused shortcut %s: %s takes its keys", qUtf8Printable(*m_shortcut),
                  qUtf8Printable(*holder->m_shortcut));
        return;
    }
    m_eventHotkeyId = std::make_pair(hotkeyType, m_hotkeyId);
    // All or nothing: a failed grab leaves nothing held.
    const bool ok = grabber && grabber->grab(m_hotkeyId, m_keys, carbonModifiers(parsed.modifiers));
    if (!ok) {
        m_grabFailed = true;
        // The design's status for a combination another application holds (eventHotKeyExistsErr).
        qCWarning(lcHotkey, "Failed to register hotkey: %d", -9878);
        return;
    }
    m_registered = true;
    s_hotkeys.insert(m_hotkeyId, this);
    qCInfo(lcHotkey, "Successfully registered hotkey: %s", qUtf8Printable(*m_shortcut));
}

void GlobalHotkey::unregister() {
    s_following.remove(m_hotkeyId);
    if (m_registered) {
        if (platform::KeyGrabber* grabber = keyGrabber())
            grabber->ungrab(m_hotkeyId);
        m_registered = false;
        s_hotkeys.remove(m_hotkeyId);
        qCInfo(lcHotkey, "Unregistered hotkey with status: %d", 0);
    } else {
        qCWarning(lcHotkey, "No hotkey to unregister");
    }
    settle(nullptr); // a hot key that yielded its keys to this one takes them
}

void GlobalHotkey::settle(GlobalHotkey* asked, bool retry) {
    QList<GlobalHotkey*> following = s_following.values();
    std::sort(following.begin(), following.end(),
              [](const GlobalHotkey* a, const GlobalHotkey* b) { return a->m_hotkeyId < b->m_hotkeyId; });
    // The hot keys that take their keys, with what their shortcuts read as: a later one yields to them.
    QList<std::pair<const GlobalHotkey*, ParsedShortcut>> standing;
    for (GlobalHotkey* hotkey : following) {
        const ParsedShortcut parsed = parseShortcut(*hotkey->m_shortcut);
        const GlobalHotkey* holder = nullptr;
        const bool usable = parsed.keyCode && !settings::shortcutFault(*hotkey->m_shortcut);
        for (const auto& [other, keys] : standing)
            if (usable && settings::sharesKeys(keys, parsed)) {
                holder = other;
                break;
            }
        if (usable && !holder)
            standing.append({hotkey, parsed});
        const bool moved = keysOf(parsed) != hotkey->m_keys;
        const bool holderChanged = (holder ? holder->m_hotkeyId : 0) != hotkey->m_yieldsTo;
        if (hotkey != asked && !moved && !holderChanged && !(retry && hotkey->m_grabFailed))
            continue;
        if (hotkey != asked && (moved || retry)) // only a new layout moves keys
            qCInfo(lcHotkey, "Keyboard layout changed: registering %s again", qUtf8Printable(*hotkey->m_shortcut));
        hotkey->apply(parsed, holder);
    }
}

void GlobalHotkey::followLayout() {
    settle(nullptr, true);
}

} // namespace orvanta::overlay
