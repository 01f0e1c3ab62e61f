/*
 * Builds the rows and controls of the settings sections and ties them to AppSettings through Qt's
 * property system. A user action writes the property by name; the property's notify signal then
 * reaches a relay, which runs the handlers that refresh the control or save and log. Relays are
 * children of the widget they serve, so the handlers end with it. The handlers keep the settings
 * by reference and the property name as a bare pointer, so both must outlive the widgets; string
 * literals do for the name.
 */
#include "settings/page/SettingsRows.h"

#include "platform/Fonts.h"
#include "platform/Logging.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"

#include <QVBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QPainter>
#include <QSignalBlocker>

namespace orvanta::settings::page {

using platform::SystemColor;

QFont headlineFont() {
    return platform::systemFont(13, QFont::DemiBold);
}
QFont subheadlineFont(QFont::Weight weight) {
    return platform::systemFont(11, weight);
}
QFont captionFont() {
    return platform::systemFont(10);
}

namespace {

// Sets both text roles, since widgets differ in which one they draw with: a label uses WindowText,
// an entry field Text.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QMetaProperty metaProperty(const AppSettings& settings, const char* property) {
    const QMetaObject* meta = settings.metaObject();
    const int index = meta->indexOfProperty(property);
    // The name must match a declared property of AppSettings exactly. A misspelt one stops a debug
    // build here, with the name in the message.
    Q_ASSERT_X(index >= 0, "settings page", property);
    return meta->property(index);
}

// Calls its function on every emission of the signal it is connected to, whatever the signal's arguments.
class ChangeRelay : public QObject {
    Q_OBJECT
  public:
    // The owner becomes the QObject parent, so deleting it deletes the relay and drops the
    // connection. As this Q_OBJECT class lives in a .cpp, its .moc has to be included at the end.
    ChangeRelay(QObject* owner, std::function<void()> handler) : QObject(owner), m_handler(std::move(handler)) {}
  public slots:
    // Takes no arguments because Qt lets a slot accept fewer than the signal sends; one slot thus
    // fits any notify signal.
    void fire() { m_handler(); }

  private:
    std::function<void()> m_handler;
};

} // namespace

QLabel* groupTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(subheadlineFont(QFont::Medium));
    setTextColour(label, platform::systemColor(SystemColor::secondaryLabel));
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(captionFont());
    // Lets a long caption grow downwards instead of forcing the page wider.
    label->setWordWrap(true);
    setTextColour(label, platform::systemColor(SystemColor::secondaryLabel));
    return label;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A plain child widget does not fill its background, so without this the separator colour set
    // below would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, platform::systemColor(SystemColor::separator));
    line->setPalette(palette);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(subheadlineFont());
    setTextColour(label, platform::systemColor(SystemColor::label));
    return label;
}

QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(rowLabel(label, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    // The row takes over the control, which may have been created without a parent, and deletes it
    // along with itself.
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

void saveSettings(AppSettings& settings) {
    settings.saveInBackground();
}

// The property must declare a notify signal, as that is what gets connected. The signal is known
// only at run time, so the connection is made from meta-methods instead of member pointers.
void onChange(QObject* owner, AppSettings& settings, const char* property, std::function<void()> handler) {
    const QMetaProperty meta = metaProperty(settings, property);
    auto* relay = new ChangeRelay(owner, std::move(handler));
    // Looked up by its text signature, which the compiler does not check: renaming the slot means
    // changing this string too.
    const int slot = relay->metaObject()->indexOfSlot("fire()");
    QObject::connect(&settings, meta.notifySignal(), relay, relay->metaObject()->method(slot));
}

QVariant readSetting(const AppSettings& settings, const char* property) {
    return metaProperty(settings, property).read(&settings);
}

void writeSetting(AppSettings& settings, const char* property, const QVariant& value) {
    // QMetaProperty converts the value to the property's type where Qt can, which is how a menu
    // may pass plain text.
    metaProperty(settings, property).write(&settings, value);
}

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    // Makes a click flip the state and emit toggled; setChecked() has no effect on a button that
    // is not checkable.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const {
    return {32, 18};
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    QColor off = platform::systemColor(SystemColor::gray);
    off.setAlphaF(0.35f);
    p.setBrush(isChecked() ? platform::accentColor() : off);
    p.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 3;
    // At 32 × 18 the track is 31 × 17 and the knob 14 wide. Its left edge is at 2 when off and at
    // 31.5 - 1.5 - 14 = 16 when on, leaving the same margin at either end.
    const double x = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
}

SettingsSwitch* boundSwitch(AppSettings& settings, const char* property, QWidget* parent) {
    auto* toggle = new SettingsSwitch(parent);
    const auto refresh = [toggle, &settings, property] {
        // Without the blocker, setChecked() would emit toggled and write the value just read back
        // into the settings. The repaint does not rely on signals, so it still happens.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(readSetting(settings, property).toBool());
    };
    refresh();
    onChange(toggle, settings, property, refresh);
    // After a click the write triggers the notify signal and with it refresh, which finds the
    // switch already in the right state and stops there.
    QObject::connect(toggle, &QAbstractButton::toggled, toggle,
                     [&settings, property](bool on) { writeSetting(settings, property, on); });
    return toggle;
}

QWidget* loggedSwitchRow(AppSettings& settings, const QString& label, const char* property, const char* message,
                         QWidget* parent) {
    QWidget* row = labelledRow(label, boundSwitch(settings, property), parent);
    // Hangs on the property, not on the switch, so a change made elsewhere while the row exists is
    // saved and logged too. The value is read again to log what the setting now holds.
    onChange(row, settings, property, [&settings, property, message] {
        saveSettings(settings);
        qCInfo(lcAppSettings, message, boolText(readSetting(settings, property).toBool()));
    });
    return row;
}

QComboBox* boundMenu(AppSettings& settings, const char* property, const QList<MenuEntry>& entries,
                     std::function<QString()> read, std::function<void(const QString&)> write, QWidget* parent) {
    auto* menu = new QComboBox(parent);
    menu->setFont(subheadlineFont());
    for (const MenuEntry& entry : entries)
        menu->addItem(entry.label, entry.value);
    // The stored value is looked up among the entries' data, not their labels, and case matters.
    // With values "a" and "b", a stored "b" selects index 1 and "B" selects none. If two entries
    // share a value, the first is marked.
    const auto refresh = [menu, read] {
        const QSignalBlocker blocker(menu);
        menu->setCurrentIndex(menu->findData(read())); // -1 (no entry) for a value that matches none
    };
    refresh();
    onChange(menu, settings, property, refresh);
    // activated comes only from a user's choice, never from setCurrentIndex(), so a refresh cannot
    // lead to a write. It also fires when the current entry is picked again, which writes the same
    // value once more.
    QObject::connect(menu, &QComboBox::activated, menu, [menu, write](int index) {
        if (index >= 0)
            write(menu->itemData(index).toString());
    });
    return menu;
}

QComboBox* boundMenu(AppSettings& settings, const char* property, const QList<MenuEntry>& entries,
                     QWidget* parent) {
    // Supplies accessors that go through QVariant text, and leaves the binding itself to the other
    // overload.
    return boundMenu(
        settings, property, entries, [&settings, property] { return readSetting(settings, property).toString(); },
        [&settings, property](const QString& value) { writeSetting(settings, property, value); }, parent);
}

} // namespace orvanta::settings::page

#include "SettingsRows.moc"
