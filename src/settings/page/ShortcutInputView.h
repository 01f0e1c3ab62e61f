#pragma once
// The shortcut recorder: shows a shortcut setting; a click makes it listen, and the next key press that makes a
// usable shortcut with the modifiers it carries becomes the setting ("Control+Shift+Tab"). A press that does not
// (a bare letter, Shift with a letter or Space, a key without a name, the shortcut of another global hot key, a
// press with AltGr down) changes nothing and listening goes on, the field naming the hot key that holds the
// shortcut or the modifier it cannot write; the key that types Escape, alone, stops it with the old shortcut kept.
// The modifiers are those the key press says are down, not those seen going down: a release may go to another
// client (one that grabbed the keyboard meanwhile), and a modifier held before the click counts. While it
// listens, an application event filter takes every key press but a modifier's, eating it and its
// ShortcutOverride so no shortcut or terminal sees it.
// Listening sets the notch model's shared focus flag, which keeps the global hot keys unregistered.
#include <QAbstractButton>
#include <QString>

namespace orvanta::notch {
class NotchModel;
}

namespace orvanta::settings::page {

class ShortcutInputView : public QAbstractButton {
    Q_OBJECT
  public:
    // `property` names a text property of the model's settings holding a shortcut string.
    ShortcutInputView(notch::NotchModel& model, const char* property, QWidget* parent = nullptr);
    ~ShortcutInputView() override;

    bool isListening() const { return m_isListening; }
    // The text the field shows.
    QString displayText() const;
    QSize sizeHint() const override;

    // The key name of a key, as a shortcut string writes it, from what the key gives in the layout in force: a
    // named key's name ("Escape" for the key that types Escape), else its unmodified text named as its cap reads
    // ("İ" on a Turkish keyboard); a keypad key, or a key that gives nothing nameable, by its place. Empty when
    // the name would not come back to this key (also for a key without a design key code). `nativeScanCode` is
    // the X key code (evdev + 8).
    static QString keyName(quint32 nativeScanCode);
    // Modifier names in the recorded order: Command (Super), Option (Alt), Control, Shift.
    static QStringList modifierNames(Qt::KeyboardModifiers modifiers);

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void toggleListening();
    void startListening();
    void stopListening();
    void setListening(bool listening);
    void record(quint32 nativeScanCode, Qt::KeyboardModifiers modifiers, quint32 nativeModifiers);

    notch::NotchModel& m_model;
    const char* m_property;
    bool m_isListening = false;
    bool m_filterInstalled = false;
    QString m_refusal; // shown while listening after a press refused for another hot key's shortcut or AltGr
};

} // namespace orvanta::settings::page
