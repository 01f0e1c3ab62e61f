#include "platform/KeyboardLayout.h"

#include "platform/KeyCodes.h"
#include "platform/X11.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace orvanta::platform {

KeyboardLayout::~KeyboardLayout() = default;

namespace {

class X11KeyboardLayout final : public KeyboardLayout {
  public:
    std::optional<QString> unmodifiedText(int evdevCode) const override {
        xcb_connection_t* c = x11::connection();
        if (!c)
            return std::nullopt;
        if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return std::nullopt;
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0)
            return std::nullopt;
        // Asked anew each time: layouts change at run time and lookups are rare (registering a shortcut).
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        xkb_keymap* keymap =
            context ? xkb_x11_keymap_new_from_device(context, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, c, device) : nullptr;
        std::optional<QString> text;
        if (state) {
            const xkb_keycode_t key = xkb_keycode_t(evdevCode + xKeyCodeOffset);
            const xkb_layout_index_t layout = xkb_state_key_get_layout(state, key);
            const xkb_keysym_t* syms = nullptr;
            if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms) == 1) {
                const uint32_t codePoint = xkb_keysym_to_utf32(syms[0]);
                if (codePoint >= 0x20 && codePoint != 0x7f) {
                    const char32_t cp = codePoint;
                    text = QString::fromUcs4(&cp, 1);
                }
            }
        }
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return text;
    }
};

const KeyboardLayout* installed = nullptr;

} // namespace

const KeyboardLayout* KeyboardLayout::current() {
    if (installed)
        return installed;
    static X11KeyboardLayout x11Layout;
    return x11::connection() ? &x11Layout : nullptr;
}

void KeyboardLayout::setCurrent(const KeyboardLayout* layout) {
    installed = layout;
}

} // namespace orvanta::platform
