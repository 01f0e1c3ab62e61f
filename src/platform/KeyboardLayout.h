#pragma once
// The current keyboard layout: which text and which keysym a key gives without modifiers, and which text with
// Shift, in the group in force.
#include <QList>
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
    // The keysym the key gives with no modifier held (Escape, F5, a letter's), or nothing. This base knows none.
    virtual std::optional<quint32> unmodifiedKeysym(int evdevCode) const;
    // The text the key types with Shift held ("İ" for the i of a Turkish keyboard), or nothing. This base knows
    // none.
    virtual std::optional<QString> shiftedText(int evdevCode) const;

    // The evdev codes, lowest first, of every key whose unmodified text is `text` (compared lower-cased), and of
    // every key whose unmodified keysym is `keysym`. These bases look at each key in turn.
    virtual QList<int> keysTyping(const QString& text) const;
    virtual QList<int> keysWithKeysym(quint32 keysym) const;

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
