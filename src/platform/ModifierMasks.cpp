/*
 * Finds the modifier bits that the X server's mapping gives to a few keysyms, and picks out of a
 * key state the bits a shortcut cannot name. modifierMasks() starts from the usual bits and
 * replaces those it finds; unnamedModifiers() works on that result without asking the server.
 */
#include "platform/ModifierMasks.h"

#include "platform/X11.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace orvanta::platform {

namespace {
constexpr quint32 keysymAltL = 0xffe9;
constexpr quint32 keysymSuperL = 0xffeb;
constexpr quint32 keysymNumLock = 0xff7f;
constexpr quint32 keysymLevelThreeShift = 0xfe03;
constexpr quint32 keysymModeSwitch = 0xff7e;
} // namespace

ModifierMasks modifierMasks() {
    ModifierMasks masks;
    xcb_connection_t* c = x11::connection();
    if (!c)
        return masks;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_get_modifier_mapping_reply_t* mapping = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (symbols && mapping) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        // The bits whose keys give the keysym; none: 0.
        auto bitsOf = [&](quint32 keysym) -> quint16 {
            // An allocated list ending in XCB_NO_SYMBOL, freed below, or null when no key gives
            // the keysym; the loop then never runs.
            xcb_keycode_t* wanted = xcb_key_symbols_get_keycode(symbols, keysym);
            quint16 bits = 0;
            // The table has eight rows of perModifier keycodes: with 4 per row, row 3 (Mod1) is
            // entries 12 to 15. Unused slots hold 0 and must not match.
            for (int mod = 0; wanted && mod < 8; ++mod)
                for (int k = 0; k < perModifier; ++k)
                    for (const xcb_keycode_t* w = wanted; *w != XCB_NO_SYMBOL; ++w)
                        if (codes[mod * perModifier + k] == *w && *w != 0)
                            bits |= quint16(1u << mod);
            std::free(wanted);
            return bits;
        };
        // One bit each for Alt, Super and Num Lock: the highest that carries it, as before.
        const auto highest = [](quint16 bits, quint16 fallback) -> quint16 {
            // Searched from the top: 0x48 (Mod1 and Mod4) gives 0x40.
            for (int mod = 7; mod >= 0; --mod)
                if (bits & (1u << mod))
                    return quint16(1u << mod);
            return fallback;
        };
        masks.alt = highest(bitsOf(keysymAltL), masks.alt);
        masks.super = highest(bitsOf(keysymSuperL), masks.super);
        masks.numLock = highest(bitsOf(keysymNumLock), masks.numLock);
        // AltGr keeps every bit found for either keysym, so this mask may hold several.
        const quint16 altGr = bitsOf(keysymLevelThreeShift) | bitsOf(keysymModeSwitch);
        masks.altGr = altGr ? altGr : masks.altGr;
    }
    std::free(mapping);
    if (symbols)
        xcb_key_symbols_free(symbols);
    return masks;
}

quint16 unnamedModifiers(quint32 xState, const ModifierMasks& masks) {
    const quint16 named =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL | masks.alt | masks.super | masks.numLock;
    // 0xff drops the pointer button bits. With the usual masks, 0x91 (Shift, Num Lock, Mod5)
    // leaves 0x80, as altGr is deliberately not among the named bits.
    return quint16(xState & 0xff & ~named);
}

} // namespace orvanta::platform
