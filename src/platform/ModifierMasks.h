#pragma once
// Which of the X server's eight modifier bits carry Alt, Super, Num Lock and AltGr in its current modifier
// mapping: a hot key grabs with them, and a key press's state says through them which modifiers are down.
#include <QtGlobal>

namespace orvanta::platform {

struct ModifierMasks {
    // Their usual bits, for a server that does not answer.
    quint16 alt = 1u << 3;     // Mod1
    quint16 super = 1u << 6;   // Mod4
    quint16 numLock = 1u << 4; // Mod2
    quint16 altGr = 1u << 7;   // Mod5: the level-three shift and the mode switch
};

// The server's mapping, asked at each call; the usual bits off X11.
ModifierMasks modifierMasks();

// The modifiers down in a key event's X state that a shortcut cannot name: its bits other than Shift, Control, Alt,
// Super and the two locks (AltGr, or Hyper on a bit of its own). 0 when it names every one. A press holding one is
// no shortcut's: a hot key's grab holds exactly the modifiers named (and the locks), and the recorder and the
// panel's shortcuts ask this to judge a press as the grab does.
quint16 unnamedModifiers(quint32 xState, const ModifierMasks& masks);

} // namespace orvanta::platform
