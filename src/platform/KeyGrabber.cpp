#include "platform/KeyGrabber.h"

#include "platform/KeyCodes.h"
#include "platform/Logging.h"
#include "platform/ModifierMasks.h"
#include "platform/X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <xcb/xcb.h>
// The XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace orvanta::platform {

namespace {

// The core protocol's error for a grab another client already has: an ordinary refusal, so it is
// not logged.
constexpr quint8 badAccess = 10;

class NoKeyGrabber final : public KeyGrabber {
  public:
    using KeyGrabber::KeyGrabber;

  protected:
    bool grabCombination(Combination) override { return false; }
    void ungrabCombination(Combination) override {}
};

class X11KeyGrabber final : public KeyGrabber, public QAbstractNativeEventFilter {
  public:
    explicit X11KeyGrabber(QObject* parent) : KeyGrabber(parent) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        enableDetectableAutoRepeat();
    }
    // Released here because the base destructor can no longer reach this class's
    // ungrabCombination().
    ~X11KeyGrabber() override {
        for (const Combination& combination : heldCombinations())
            ungrabCombination(combination);
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

  protected:
    bool grabCombination(Combination combination) override {
        xcb_connection_t* c = x11::connection();
        const std::optional<int> evdev = evdevFromCarbonKeyCode(combination.first);
        if (!c || !evdev)
            return false;
        const unsigned carbonModifiers = combination.second;
        const ModifierMasks masks = modifierMasks();
        Grab g;
        // For example evdev 30 becomes X key code 38.
        g.keycode = xcb_keycode_t(*evdev + xKeyCodeOffset);
        if (carbonModifiers & carbonShiftKey)
            g.modifiers |= XCB_MOD_MASK_SHIFT;
        if (carbonModifiers & carbonControlKey)
            g.modifiers |= XCB_MOD_MASK_CONTROL;
        if (carbonModifiers & carbonOptionKey)
            g.modifiers |= masks.alt;
        if (carbonModifiers & carbonCmdKey)
            g.modifiers |= masks.super;
        g.ignored = quint16(XCB_MOD_MASK_LOCK | masks.numLock);

        // Every Lock/NumLock variant, so the key works whatever the lock state; all or none.
        const quint32 root = x11::rootWindow();
        // X compares a grab's modifiers exactly, so each lock state needs a grab of its own.
        const std::array<quint16, 4> variants{0, XCB_MOD_MASK_LOCK, masks.numLock,
                                              quint16(XCB_MOD_MASK_LOCK | masks.numLock)};
        // All four requests go out before the first check, which then waits for the server; asking
        // one by one would wait four times.
        std::array<xcb_void_cookie_t, 4> cookies{};
        for (size_t i = 0; i < variants.size(); ++i)
            cookies[i] = xcb_grab_key_checked(c, 0, root, quint16(g.modifiers | variants[i]), g.keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        bool ok = true;
        // Goes on after a failure, so that the outcome of each request is collected and each error
        // freed.
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                ok = false;
                if (error->error_code != badAccess)
                    qCWarning(lcHotkey, "Key grab failed with X error %d", int(error->error_code));
                std::free(error);
            }
        }
        if (!ok) {
            // Includes the variants that were refused: ungrabbing what this client does not hold
            // has no effect in X.
            for (quint16 variant : variants)
                xcb_ungrab_key(c, g.keycode, root, quint16(g.modifiers | variant));
            xcb_flush(c);
            return false;
        }
        g.variants = variants;
        m_grabs.insert(combination, g);
        return true;
    }

    void ungrabCombination(Combination combination) override {
        auto it = m_grabs.find(combination);
        if (it == m_grabs.end())
            return;
        if (xcb_connection_t* c = x11::connection()) {
            const quint32 root = x11::rootWindow();
            for (quint16 variant : it->variants)
                xcb_ungrab_key(c, it->keycode, root, quint16(it->modifiers | variant));
            xcb_flush(c);
        }
        // Its release may no longer reach us; a later press must not pass for a repeat.
        m_held.remove(it->keycode);
        m_grabs.erase(it);
    }

  public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client; the rest is the type.
        const quint8 type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (type == XCB_KEY_RELEASE) {
            // Matched by key alone: the modifiers may have been let go first.
            if (!m_held.remove(key->detail))
                return false;
            // Kept with the server's time, to recognize a repeat that arrives as a release and a
            // press.
            m_lastRelease = {key->detail, key->time};
            return true;
        }
        for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
            // Lock bits are dropped first, and 0xff drops the mouse button and layout group bits
            // above the eight modifiers. With NumLock on bit 0x10, Control pressed under NumLock
            // gives 0x14, which reduces to 0x04 and matches.
            if (key->detail != it->keycode || (key->state & ~it->ignored & 0xff) != it->modifiers)
                continue;
            // One action per physical press: a held key repeats as presses without releases (detectable
            // auto-repeat), or, where the server cannot do that, as a release and a press at the same instant.
            const bool repeat = m_held.contains(key->detail) ||
                                (m_lastRelease && m_lastRelease->first == key->detail && m_lastRelease->second == key->time);
            m_held.insert(key->detail);
            // A listener may ungrab during this call and so erase the entry: the key is passed by
            // value, and `it` is not used afterwards. Repeats are swallowed too.
            if (!repeat)
                combinationPressed(it.key());
            return true;
        }
        return false;
    }

  private:
    // What one combination took from the server: `modifiers` is the mask wanted, `ignored` the
    // lock bits removed from an event before comparing, `variants` the lock states to ungrab
    // again.
    struct Grab {
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0;
        quint16 ignored = 0;
        std::array<quint16, 4> variants{};
    };

    // Asks the server to send a held key's repeats as presses only, so that its one release marks the end.
    static void enableDetectableAutoRepeat() {
        xcb_connection_t* c = x11::connection();
        if (!c)
            return;
        const xcb_query_extension_reply_t* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
        if (!xkb || !xkb->present)
            return;
        // The server expects this handshake before other XKB requests; neither reply is read, only
        // freed.
        std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }

    QHash<Combination, Grab> m_grabs;
    QSet<xcb_keycode_t> m_held; // grabbed keys pressed and not yet released
    std::optional<std::pair<xcb_keycode_t, xcb_timestamp_t>> m_lastRelease;
};

} // namespace

// New combinations are taken before old ones are let go, so a combination in both sets is never
// released in between. On failure the new ones are given back and `id` loses its earlier ones as
// well.
bool KeyGrabber::grab(quint32 id, const QList<Key>& keys, unsigned carbonModifiers) {
    QList<Combination> wanted;
    for (const Key& key : keys)
        if (!wanted.contains(Combination(key.carbonKeyCode, carbonModifiers)))
            wanted.append({key.carbonKeyCode, carbonModifiers});
    // Take what nobody holds yet; what this or another holder holds is the process's already.
    QList<Combination> taken;
    // An empty key list counts as failure, and so also clears what `id` held.
    bool ok = !wanted.isEmpty();
    for (const Combination& combination : wanted) {
        if (!ok)
            break;
        if (m_holders.contains(combination))
            continue;
        ok = grabCombination(combination);
        if (ok)
            taken.append(combination);
    }
    if (!ok) {
        for (const Combination& combination : taken)
            ungrabCombination(combination);
        ungrab(id);
        return false;
    }
    // Let go of what is no longer wanted, or wanted at another rank; what stays keeps its place among its holders.
    const auto rankOf = [&](const Combination& combination) {
        for (const Key& key : keys)
            if (Combination(key.carbonKeyCode, carbonModifiers) == combination)
                return key.rank;
        // Below any real rank: the combination is no longer wanted.
        return -1;
    };
    for (const Combination& combination : m_held.value(id)) {
        QList<Holder>& holders = m_holders[combination];
        const int rank = rankOf(combination);
        holders.removeIf([&](const Holder& h) { return h.id == id && h.rank != rank; });
        // A list emptied only by a change of rank keeps its grab, since the loop below puts `id`
        // back into it. Releasing it here would leave a holder without a grab.
        if (holders.isEmpty() && rank < 0) {
            m_holders.remove(combination);
            ungrabCombination(combination);
        }
    }
    for (const Key& key : keys) {
        QList<Holder>& holders = m_holders[Combination(key.carbonKeyCode, carbonModifiers)];
        if (std::any_of(holders.cbegin(), holders.cend(), [id](const Holder& h) { return h.id == id; }))
            continue;
        // After the holders of its rank and before those above it.
        const auto at =
            std::find_if(holders.begin(), holders.end(), [&](const Holder& h) { return h.rank > key.rank; });
        // With holders of rank 0, 1, 1 a new rank 0 goes in at index 1, a new rank 1 at the end.
        holders.insert(at, Holder{id, key.rank});
    }
    m_held.insert(id, wanted);
    return true;
}

void KeyGrabber::ungrab(quint32 id) {
    const QList<Combination> held = m_held.take(id);
    for (const Combination& combination : held) {
        auto it = m_holders.find(combination);
        if (it == m_holders.end())
            continue;
        it->removeIf([id](const Holder& h) { return h.id == id; });
        // Only the last holder's leaving gives the combination back to the window system.
        if (it->isEmpty()) {
            m_holders.erase(it);
            ungrabCombination(combination);
        }
    }
}

void KeyGrabber::combinationPressed(Combination combination) {
    // A copy, so a listener may grab or ungrab while the signal is delivered.
    const QList<Holder> holders = m_holders.value(combination);
    if (!holders.isEmpty())
        emit pressed(holders.first().id);
}

std::unique_ptr<KeyGrabber> KeyGrabber::create(QObject* parent) {
    if (x11::connection())
        return std::make_unique<X11KeyGrabber>(parent);
    return std::make_unique<NoKeyGrabber>(parent);
}

} // namespace orvanta::platform
