#pragma once
// The current keyboard layout: which text a key types without modifiers.
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace orvanta::platform {

class KeyboardLayout {
  public:
    virtual ~KeyboardLayout();
    // The text the key with this evdev code types with no modifier held in the current layout, or nothing
    // (no such key, a dead key, a key that types no text).
    virtual std::optional<QString> unmodifiedText(int evdevCode) const = 0;

    // The layout in use: the X server's on the xcb platform, none elsewhere. Tests may install their own
    // (not owned; nullptr restores the default).
    static const KeyboardLayout* current();
    static void setCurrent(const KeyboardLayout* layout);

    // Runs `listener` on the main loop after the layout in force changed (another keymap, another group, another
    // layout installed), once for a burst of changes; the connection ends with `context`.
    static void onChange(QObject* context, std::function<void()> listener);
    // Tells the listeners the layout changed: the server's layout does on the server's notifications.
    static void announceChange();
};

} // namespace orvanta::platform
