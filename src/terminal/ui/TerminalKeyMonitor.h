#pragma once
// The terminal page's in-panel keyboard shortcuts: an event filter on the application that sees every key
// press before the widget with the keyboard (the focused terminal, the find bar's field, the assistant's
// prompt) and turns the configured shortcuts, the fixed Super keys (Copy, Paste, Select All, Clear, Rename,
// Super+1…9) and Escape into model operations while the notch is open on the terminal page. A key it takes
// is consumed; every other key goes on unchanged. Settings and model are read afresh at every key, so a
// changed shortcut works at the next press.
//
// "Command" is the Super key. The filter acts once per press: a key the focus widget ignores travels up its
// parents, and each of them would show it to the filter again. It accepts the shortcut override of the keys
// it takes, so no widget shortcut claims them first, and it lets every key through while a popup (a menu,
// the rename popover) is open.
#include <QObject>

#include <functional>
#include <optional>

class QKeyEvent;

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::terminal::ui {

class TerminalKeyMonitor : public QObject {
    Q_OBJECT
  public:
    explicit TerminalKeyMonitor(notch::NotchModel* notchModel, QObject* parent = nullptr);
    ~TerminalKeyMonitor() override;

    // What one key press does: nothing (the key goes on), or the action that consumes it (which may do
    // nothing).
    std::optional<std::function<void()>> actionFor(const QKeyEvent& event) const;
    // Runs the action of a key press; true when the press is consumed.
    bool handleKeyDown(const QKeyEvent& event);

    // The text the event's key types with no modifier (the current layout's, else the key's own), and
    // whether the event carries the Super key alone (Caps Lock off; NumLock does not count).
    static QString charactersIgnoringModifiers(const QKeyEvent& event);
    static bool isCommandOnly(const QKeyEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    notch::NotchModel* m_notchModel;
};

} // namespace orvanta::terminal::ui
