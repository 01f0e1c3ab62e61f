#include "settings/page/ShortcutInputView.h"

#include "notch/NotchModel.h"
#include "overlay/GlobalHotkey.h"
#include "platform/KeyCodes.h"
#include "platform/KeyboardLayout.h"
#include "platform/ModifierMasks.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/ShortcutString.h"
#include "settings/page/SettingsRows.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>

namespace orvanta::settings::page {

namespace {

constexpr double fieldHeight = 20;
constexpr double cornerRadius = 7;

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_AltGr:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

constexpr Qt::KeyboardModifiers recordedModifiers =
    Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier;

const QString& escapeKeyName() {
    static const QString name = *keyNameForKeyCode(53);
    return name;
}

} // namespace

ShortcutInputView::ShortcutInputView(notch::NotchModel& model, const char* property, QWidget* parent)
    : QAbstractButton(parent), m_model(model), m_property(property) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(fieldHeight));
    setFont(subheadlineFont());
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &ShortcutInputView::toggleListening);
    onChange(this, *model.appSettings(), property, [this] { update(); });
    // A key is shown as its cap reads in the layout in force.
    platform::KeyboardLayout::onChange(this, [this] { update(); });
}

ShortcutInputView::~ShortcutInputView() {
    if (m_filterInstalled)
        qApp->removeEventFilter(this);
    if (m_isListening)
        m_model.setIsShortcutInputFocused(false); // gone with the notch while listening
}

QString ShortcutInputView::displayText() const {
    if (m_isListening)
        return m_refusal.isEmpty() ? QStringLiteral("Listening for shortcut...") : m_refusal;
    const QString shortcut = readSetting(*m_model.appSettings(), m_property).toString();
    if (shortcut.isEmpty())
        return QStringLiteral("Click to set shortcut");
    return overlay::presentingShortcut(shortcut);
}

QSize ShortcutInputView::sizeHint() const {
    return {200, int(fieldHeight)};
}

QString ShortcutInputView::keyName(quint32 nativeScanCode) {
    if (nativeScanCode < platform::xKeyCodeOffset)
        return {};
    const int evdev = int(nativeScanCode) - platform::xKeyCodeOffset;
    // A key without a design key code could only be written as the text it types, which names another key.
    const std::optional<int> carbon = platform::carbonKeyCodeFromEvdev(evdev);
    if (!carbon)
        return {};
    const quint16 code = quint16(*carbon);
    // What a keypad key types follows Num Lock, and its digits and signs are other keys' names: its place names it.
    if (isKeypadKey(code))
        return *keyNameForKeyCode(code);
    // What the key gives in the layout in force: a named key (Escape, wherever the layout puts it), else its text.
    QString name;
    if (const platform::KeyboardLayout* layout = platform::KeyboardLayout::current()) {
        if (const std::optional<quint32> keysym = layout->unmodifiedKeysym(evdev))
            name = keyNameForKeysym(*keysym).value_or(QString());
        if (name.isEmpty()) {
            if (const std::optional<QString> text = layout->unmodifiedText(evdev))
                name = keyLabelForCharacter(*text);
        }
    }
    // A key the layout gives nothing nameable (F13 giving a launcher's keysym): its place.
    if (name.isEmpty())
        name = keyNameForKeyCode(code).value_or(QString());
    // Only a name that comes back to this key when the shortcut is read ("+" cannot be written).
    if (name.isEmpty() || !parseShortcut(QStringLiteral("Control+") + name).keyCodes.contains(code))
        return {};
    return name;
}

QStringList ShortcutInputView::modifierNames(Qt::KeyboardModifiers modifiers) {
    QStringList names;
    if (modifiers & Qt::MetaModifier)
        names << QStringLiteral("Command");
    if (modifiers & Qt::AltModifier)
        names << QStringLiteral("Option");
    if (modifiers & Qt::ControlModifier)
        names << QStringLiteral("Control");
    if (modifiers & Qt::ShiftModifier)
        names << QStringLiteral("Shift");
    return names;
}

void ShortcutInputView::toggleListening() {
    if (!m_isListening)
        startListening();
    else
        stopListening();
}

void ShortcutInputView::startListening() {
    m_refusal.clear();
    if (!m_filterInstalled) {
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    setListening(true);
}

void ShortcutInputView::stopListening() {
    m_refusal.clear();
    if (m_filterInstalled) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    setListening(false);
}

void ShortcutInputView::setListening(bool listening) {
    if (m_isListening == listening)
        return;
    m_isListening = listening;
    m_model.setIsShortcutInputFocused(listening);
    update();
}

void ShortcutInputView::record(quint32 nativeScanCode, Qt::KeyboardModifiers held, quint32 nativeModifiers) {
    // A modifier that no shortcut names is down: a shortcut without it would take a press the user did not make.
    // AltGr picks another character of the key rather than modifying it, and its press is not the one a grab of
    // the key with the other modifiers takes; the field says so and waits.
    const platform::ModifierMasks masks = platform::modifierMasks();
    if (const quint16 unnamed = platform::unnamedModifiers(nativeModifiers, masks)) {
        m_refusal = unnamed & masks.altGr ? QStringLiteral("AltGr types; use the left Alt")
                                          : QStringLiteral("Use Ctrl, Alt, Shift or Super");
        update();
        return;
    }
    const QStringList modifiers = modifierNames(held);
    const QString key = keyName(nativeScanCode);
    if (modifiers.isEmpty() && key == escapeKeyName()) {
        stopListening(); // cancelled: the old shortcut stays
        return;
    }
    const QString shortcut = (modifiers + QStringList(key)).join(QLatin1Char('+'));
    // A press that gives no usable shortcut changes nothing; the field waits for another.
    if (shortcutFault(shortcut))
        return;
    // Nor does another global hot key's shortcut: the field says whose it is and waits.
    if (const AppSettings::GlobalHotkeySetting* holder =
            m_model.appSettings()->globalHotkeyHolding(m_property, shortcut)) {
        m_refusal = QStringLiteral("Used by ") + QString::fromLatin1(holder->name);
        update();
        return;
    }
    // The same text as before changes nothing, so the row saves nothing.
    writeSetting(*m_model.appSettings(), m_property, shortcut);
    stopListening();
}

bool ShortcutInputView::eventFilter(QObject* watched, QEvent* event) {
    if (!m_isListening)
        return QAbstractButton::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    // The Menu key also comes as a context menu request of its own: a key the field takes opens no menu.
    if (type == QEvent::ContextMenu)
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key event reaches the filter at its window and again at the widget it is forwarded to; the widget's
    // delivery is the one that counts (it is eaten there, so it does not propagate further).
    if (!watched->isWidgetType())
        return false;
    // A modifier alone makes no shortcut; the press of the key says which are down.
    if (isModifierKey(key->key()) || type == QEvent::KeyRelease)
        return false;
    if (type == QEvent::ShortcutOverride) {
        event->accept(); // taken: no shortcut fires
        return true;
    }
    if (key->isAutoRepeat())
        return true;
    // The window system's state at the press: a modifier released while another client had the keyboard is up.
    record(key->nativeScanCode(), key->modifiers() & recordedModifiers, key->nativeModifiers());
    return true;
}

void ShortcutInputView::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    if (m_isListening) {
        stopListening();
        m_model.setIsShortcutInputFocused(false);
    }
}

void ShortcutInputView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor outline;
    QColor fill;
    if (m_isListening) {
        outline = platform::systemColor(platform::SystemColor::selectedTextBackground);
        fill = outline;
        fill.setAlphaF(0.2f);
    } else {
        outline = platform::systemColor(platform::SystemColor::gray);
        fill = outline;
        fill.setAlphaF(0.1f);
    }
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, cornerRadius, cornerRadius);
    p.setPen(platform::systemColor(platform::SystemColor::label));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, displayText());
}

} // namespace orvanta::settings::page
