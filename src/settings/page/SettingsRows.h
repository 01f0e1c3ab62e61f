#pragma once
// The pieces every settings section is made of: group titles, captions, dividers, labelled rows, the switch,
// the pop-up menu, and the watcher that runs a row's change handler. A control is bound to one property of
// AppSettings by the property's name: it is set from the setting with its signals blocked (showing a section
// writes nothing), and only a user action writes the property.
#include <QAbstractButton>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>

#include <functional>

class QVBoxLayout;


namespace orvanta::settings {
class AppSettings;
}

namespace orvanta::settings::page {

// The text styles of the page, in points: headline 13 semibold, subheadline 11, caption 10.
QFont headlineFont();
QFont subheadlineFont(QFont::Weight weight = QFont::Normal);
QFont captionFont();

// A group title: subheadline, medium weight, secondary colour.
QLabel* groupTitle(const QString& text, QWidget* parent = nullptr);
// A wrapped caption under a row: caption font, secondary colour.
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
// A thin horizontal divider line.
QFrame* divider(QWidget* parent = nullptr);
// A vertical layout of `widget` without margins, its items `spacing` apart.
QVBoxLayout* column(QWidget* widget, int spacing);
// A label in the subheadline font.
QLabel* rowLabel(const QString& text, QWidget* parent = nullptr);
// The row shape: the label at the left, flexible space, the control at the right, centred vertically.
QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent = nullptr);

// "true" or "false", as Bool values are logged.
const char* boolText(bool value);

// A switch row that on each change saves, then logs `message` (one %s) with the Bool's new text.
QWidget* loggedSwitchRow(AppSettings& settings, const QString& label, const char* property, const char* message,
                         QWidget* parent = nullptr);

// Saves the settings after a row's change: encoded here, written by the settings' background writer.
void saveSettings(AppSettings& settings);

// Runs `handler` on every change of the named property while `owner` lives; never when it is first shown.
void onChange(QObject* owner, AppSettings& settings, const char* property, std::function<void()> handler);

// Reads and writes a property by name.
QVariant readSetting(const AppSettings& settings, const char* property);
void writeSetting(AppSettings& settings, const char* property, const QVariant& value);

// A switch-style toggle with no label of its own.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
  public:
    explicit SettingsSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A switch bound to a Bool property.
SettingsSwitch* boundSwitch(AppSettings& settings, const char* property, QWidget* parent = nullptr);

// A pop-up menu bound to a text property (or an enumeration stored as text): entries are (label, stored value).
// A stored value that matches no entry marks no entry and writes nothing until the user picks one.
struct MenuEntry {
    QString label;
    QString value;
};
QComboBox* boundMenu(AppSettings& settings, const char* property, const QList<MenuEntry>& entries,
                     QWidget* parent = nullptr);
// The same with its own accessors, for a property not held as text (an enumeration stored by name).
QComboBox* boundMenu(AppSettings& settings, const char* property, const QList<MenuEntry>& entries,
                     std::function<QString()> read, std::function<void(const QString&)> write,
                     QWidget* parent = nullptr);

} // namespace orvanta::settings::page
