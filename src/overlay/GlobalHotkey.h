#pragma once
// System-wide hot keys given as shortcut strings (settings/ShortcutString.h).
#include "platform/KeyGrabber.h"
#include "settings/ShortcutString.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvanta::overlay {

using settings::ParsedShortcut;

class GlobalHotkey {
  public:
    using Action = std::function<qint32()>;

    // "ORVT" as a big-endian four-character code.
    static constexpr quint32 hotkeyType = (quint32('O') << 24) | (quint32('R') << 16) | (quint32('V') << 8) | 'T';

    GlobalHotkey(std::optional<QString> shortcut, Action action);
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    // Registers the shortcut (none: the stored one), replacing this hot key's earlier registration: on every key
    // that types its key in the layout in force. A shortcut that cannot serve (settings::shortcutFault) is not
    // registered, nor one whose keys a hot key created before this one takes (settings::sharesKeys): a press could
    // run only one of them. Until unregister(), the hot key follows the keyboard layout: when other keys come to
    // type its key, it is registered again on those; when the earlier hot key no longer takes its keys, or after
    // another client held one of them, it is tried again.
    void registerFor(const std::optional<QString>& shortcut = std::nullopt);
    void unregister();

    std::optional<QString> shortcut() const { return m_shortcut; }
    quint32 hotkeyId() const { return m_hotkeyId; }
    bool isRegistered() const { return m_registered; }
    friend bool operator==(const GlobalHotkey& a, const GlobalHotkey& b) { return a.m_hotkeyId == b.m_hotkeyId; }

    // Installs the one handler of hot-key presses (with the window system's key grabber unless one is given) and
    // the one follower of keyboard layout changes.
    static void setup(std::unique_ptr<platform::KeyGrabber> grabber = {});
    static platform::KeyGrabber* keyGrabber();
    // The handler: runs the registered hot key with this id and signature; 0 when there is none.
    static qint32 handleHotkeyEvent(quint32 signature, quint32 id);
    static const QHash<quint32, GlobalHotkey*>& hotkeys() { return s_hotkeys; }

    static ParsedShortcut parseShortcut(const QString& shortcut) { return settings::parseShortcut(shortcut); }
    static std::optional<quint16> keyCodeForCharacter(const QString& character) {
        return settings::keyCodeForCharacter(character);
    }
    static std::optional<quint16> keyCodeForCharacterDynamic(const QString& character) {
        return settings::keyCodeForCharacterDynamic(character);
    }

  private:
    // Registers the shortcut as it reads now, unless `holder` takes its keys.
    void apply(const ParsedShortcut& parsed, const GlobalHotkey* holder);
    // Brings the following hot keys in line with their shortcuts, in creation order: `asked` always, the others
    // where their keys or the hot key taking them changed, or, with `retry`, where another client held a key.
    static void settle(GlobalHotkey* asked, bool retry = false);
    static void followLayout();

    std::optional<QString> m_shortcut;
    Action m_action;
    bool m_registered = false;
    quint32 m_hotkeyId;
    std::optional<std::pair<quint32, quint32>> m_eventHotkeyId;
    QList<platform::KeyGrabber::Key> m_keys; // the keys the shortcut named when last registered
    quint32 m_yieldsTo = 0;                  // the id of the hot key that took its keys then, 0: none
    bool m_grabFailed = false;               // another client held a key then

    static inline qint64 s_hotkeyIdI = 0;
    static inline QHash<quint32, GlobalHotkey*> s_hotkeys;
    // Hot keys asked to be registered and not unregistered since: registered or not, they follow the layout.
    static inline QHash<quint32, GlobalHotkey*> s_following;
};

using settings::presentingShortcut;

} // namespace orvanta::overlay
