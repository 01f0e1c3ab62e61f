#include "platform/KeyboardLayout.h"

#include "platform/KeyCodes.h"
#include "platform/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QTimer>

#include <xcb/xcb.h>
// The XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace orvanta::platform {

KeyboardLayout::~KeyboardLayout() = default;

namespace {
// Evdev codes whose X key codes (evdev + 8) fit the core protocol's 8 to 255.
constexpr int lastEvdevCode = 255 - xKeyCodeOffset;
} // namespace

std::optional<quint32> KeyboardLayout::unmodifiedKeysym(int) const {
    return std::nullopt;
}

std::optional<QString> KeyboardLayout::shiftedText(int) const {
    return std::nullopt;
}

QList<int> KeyboardLayout::keysTyping(const QString& text) const {
    const QString wanted = text.toLower();
    QList<int> keys;
    for (int evdev = 1; evdev <= lastEvdevCode; ++evdev) {
        const std::optional<QString> typed = unmodifiedText(evdev);
        if (typed && !typed->isEmpty() && typed->toLower() == wanted)
            keys.append(evdev);
    }
    return keys;
}

QList<int> KeyboardLayout::keysWithKeysym(quint32 keysym) const {
    QList<int> keys;
    for (int evdev = 1; evdev <= lastEvdevCode; ++evdev)
        if (unmodifiedKeysym(evdev) == keysym)
            keys.append(evdev);
    return keys;
}

namespace {

// One keymap kept from lookup to lookup (a lookup is a table read), rebuilt after the server announces a new
// keyboard or mapping; the active group follows the server's state notifications.
class X11KeyboardLayout final : public KeyboardLayout, public QAbstractNativeEventFilter {
  public:
    ~X11KeyboardLayout() override {
        if (m_filtering && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        drop();
    }

    std::optional<QString> unmodifiedText(int evdevCode) const override {
        const std::optional<quint32> keysym = unmodifiedKeysym(evdevCode);
        return keysym ? textOf(*keysym) : std::nullopt;
    }

    std::optional<quint32> unmodifiedKeysym(int evdevCode) const override {
        if (!m_state && !load())
            return std::nullopt;
        const xkb_keycode_t key = xkb_keycode_t(evdevCode + xKeyCodeOffset);
        const xkb_layout_index_t layout = xkb_state_key_get_layout(m_state, key);
        const xkb_keysym_t* syms = nullptr;
        if (layout == XKB_LAYOUT_INVALID || xkb_keymap_key_get_syms_by_level(m_keymap, key, layout, 0, &syms) != 1)
            return std::nullopt;
        return syms[0];
    }

    std::optional<QString> shiftedText(int evdevCode) const override {
        if (!index())
            return std::nullopt;
        const auto it = m_index.shifted.constFind(evdevCode);
        return it == m_index.shifted.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }

    QList<int> keysTyping(const QString& text) const override {
        return index() ? m_index.byText.value(text.toLower()) : QList<int>();
    }
    QList<int> keysWithKeysym(quint32 keysym) const override {
        return index() ? m_index.byKeysym.value(keysym) : QList<int>();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !m_state)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            if (reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD) {
                drop();
                announceChange();
            }
        } else if (m_xkbEvent && type == m_xkbEvent) {
            const auto* any = reinterpret_cast<const XkbAnyEvent*>(event);
            if (any->deviceID == m_device) {
                if (any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) {
                    drop();
                    announceChange();
                } else if (any->xkbType == XCB_XKB_STATE_NOTIFY) {
                    const auto* st = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                    const xkb_state_component changed =
                        xkb_state_update_mask(m_state, st->baseMods, st->latchedMods, st->lockedMods, st->baseGroup,
                                              st->latchedGroup, st->lockedGroup);
                    // Modifier presses come here too; only a switch of group changes what the keys type.
                    if (changed & XKB_STATE_LAYOUT_EFFECTIVE) {
                        m_index.valid = false;
                        announceChange();
                    }
                }
            }
        }
        return false; // Qt reads the same notifications for its own keymap
    }

  private:
    // What each key gives unmodified in the group in force, by text and by keysym, and what it types with Shift:
    // built once per keymap and group, since each key press of the terminal page looks up a dozen shortcuts and
    // each shortcut shown names its key's cap.
    struct Index {
        bool valid = false;
        QHash<QString, QList<int>> byText;
        QHash<quint32, QList<int>> byKeysym;
        QHash<int, QString> shifted;
    };

    static std::optional<QString> textOf(quint32 keysym) {
        const uint32_t codePoint = xkb_keysym_to_utf32(keysym);
        if (codePoint < 0x20 || codePoint == 0x7f)
            return std::nullopt;
        const char32_t cp = codePoint;
        return QString::fromUcs4(&cp, 1);
    }

    bool index() const {
        if (m_index.valid)
            return true;
        if (!m_state && !load())
            return false;
        m_index.byText.clear();
        m_index.byKeysym.clear();
        m_index.shifted.clear();
        // The keymap's own answer for Shift held in the group in force: the level Shift selects differs from key
        // type to key type.
        xkb_state* shiftedState = xkb_state_new(m_keymap);
        const xkb_mod_index_t shift = xkb_keymap_mod_get_index(m_keymap, XKB_MOD_NAME_SHIFT);
        if (shiftedState && shift != XKB_MOD_INVALID)
            xkb_state_update_mask(shiftedState, 1u << shift, 0, 0, 0, 0,
                                  xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
        for (int evdev = 1; evdev <= lastEvdevCode; ++evdev) {
            const std::optional<quint32> keysym = unmodifiedKeysym(evdev);
            if (!keysym || *keysym == XKB_KEY_NoSymbol)
                continue;
            m_index.byKeysym[*keysym].append(evdev);
            if (const std::optional<QString> text = textOf(*keysym))
                m_index.byText[text->toLower()].append(evdev);
            if (shiftedState && shift != XKB_MOD_INVALID) {
                const xkb_keysym_t capital =
                    xkb_state_key_get_one_sym(shiftedState, xkb_keycode_t(evdev + xKeyCodeOffset));
                if (const std::optional<QString> text = textOf(capital))
                    m_index.shifted.insert(evdev, *text);
            }
        }
        xkb_state_unref(shiftedState);
        m_index.valid = true;
        return true;
    }

    struct XkbAnyEvent {
        uint8_t responseType;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };

    bool load() const {
        xcb_connection_t* c = x11::connection();
        if (!c)
            return false;
        uint8_t firstEvent = 0;
        if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr))
            return false;
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0)
            return false;
        if (!m_context)
            m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        m_keymap = m_context ? xkb_x11_keymap_new_from_device(m_context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                             : nullptr;
        m_state = m_keymap ? xkb_x11_state_new_from_device(m_keymap, c, device) : nullptr;
        if (!m_state) {
            drop();
            return false;
        }
        m_device = device;
        m_xkbEvent = firstEvent;
        // Notifications of keymap and group changes (Qt asks for them too; asking again is harmless).
        const uint16_t events =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
        const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                  XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                  XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                                  XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, mapParts, mapParts, nullptr);
        xcb_flush(c);
        if (!m_filtering && QCoreApplication::instance()) {
            QCoreApplication::instance()->installNativeEventFilter(const_cast<X11KeyboardLayout*>(this));
            m_filtering = true;
        }
        return true;
    }

    void drop() const {
        m_index.valid = false;
        xkb_state_unref(m_state);
        xkb_keymap_unref(m_keymap);
        m_state = nullptr;
        m_keymap = nullptr;
    }

    mutable xkb_context* m_context = nullptr;
    mutable xkb_keymap* m_keymap = nullptr;
    mutable xkb_state* m_state = nullptr;
    mutable int32_t m_device = -1;
    mutable uint8_t m_xkbEvent = 0;
    mutable bool m_filtering = false;
    mutable Index m_index;
};

const KeyboardLayout* installedLayout = nullptr;

// A notification comes as several server events; the zero timer makes them one call to each listener.
QTimer& changeTimer() {
    static auto* timer = [] {
        auto* t = new QTimer; // never destroyed: listeners may outlive static destruction order
        t->setSingleShot(true);
        t->setInterval(0);
        return t;
    }();
    return *timer;
}

} // namespace

const KeyboardLayout* KeyboardLayout::current() {
    if (installedLayout)
        return installedLayout;
    static X11KeyboardLayout x11Layout;
    return x11::connection() ? &x11Layout : nullptr;
}

void KeyboardLayout::setCurrent(const KeyboardLayout* layout) {
    if (installedLayout == layout)
        return;
    installedLayout = layout;
    announceChange();
}

void KeyboardLayout::onChange(QObject* context, std::function<void()> listener) {
    QObject::connect(&changeTimer(), &QTimer::timeout, context, std::move(listener));
}

void KeyboardLayout::announceChange() {
    if (QCoreApplication::instance()) // no loop to run listeners on before the application or after it
        changeTimer().start();
}

} // namespace orvanta::platform
