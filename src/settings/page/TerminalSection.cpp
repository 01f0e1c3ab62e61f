/*
 * Builds the terminal settings page as a column of rows, each bound to one property of the
 * settings. A control writes its property, and a change watch on the row then saves the settings,
 * passes the change on to the model or the open terminals, and logs it. Because the effects hang
 * on the property and not on the control, they follow a change from another place too. Labels,
 * swatches and row visibility watch the same properties on their own. The handlers keep references
 * to the settings and the model, so both must outlive the page.
 */
#include "notch/NotchModel.h"
#include "platform/Logging.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/TerminalColorScheme.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSections.h"
#include "settings/page/SettingsSliders.h"
#include "terminal/NotchTerminal.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <limits>

namespace orvanta::settings::page {

namespace {

// The eight normal colours of the chosen scheme, 20 × 20 squares 4 pt apart.
class SchemeSwatches : public QWidget {
  public:
    // The width is eight squares and the seven gaps between them, 188 pixels. The watch only
    // schedules a repaint, as the colours are not cached.
    SchemeSwatches(AppSettings& settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
        setObjectName(QStringLiteral("schemeSwatches"));
        setFixedSize(8 * 20 + 7 * 4, 20);
        onChange(this, settings, "terminalColorScheme", [this] { update(); });
    }
    // Looks the scheme up anew at each call, so a repaint shows the current choice. The index is
    // not checked; the painting passes 0 to 7.
    QColor colour(int i) const {
        return TerminalColorScheme::getScheme(m_settings.terminalColorScheme()).ansiColors[size_t(i)];
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 8; ++i) {
            p.setBrush(colour(i));
            // The step of 24 is a square plus its gap: the last square starts at 168 and ends at
            // 188, the widget's right edge.
            p.drawRoundedRect(QRectF(i * 24, 0, 20, 20), 3, 3);
        }
    }

  private:
    AppSettings& m_settings;
};

// Puts a slider and its value label side by side and takes both over as children, so they are
// deleted with the returned widget. The callers here pass no parent and hand the result to
// labelledRow().
QWidget* sliderControl(QSlider* slider, QLabel* value, QWidget* parent) {
    auto* controls = new QWidget(parent);
    auto* layout = new QHBoxLayout(controls);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    slider->setParent(controls);
    value->setParent(controls);
    layout->addWidget(slider);
    layout->addWidget(value);
    return controls;
}

// Makes a label that shows what the text function returns, once at creation and again after each
// change of the property. The fixed width and right alignment keep the slider beside it from
// shifting when the number gains a digit, as from 9 to 10.
QLabel* valueLabel(AppSettings& settings, const char* property, std::function<QString()> text, int width) {
    auto* label = new QLabel;
    label->setFont(subheadlineFont());
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::systemColor(platform::SystemColor::secondaryLabel));
    label->setPalette(palette);
    // Label and function are captured by value because this handler runs long after valueLabel()
    // has returned.
    const auto refresh = [label, text] { label->setText(text()); };
    refresh();
    onChange(label, settings, property, refresh);
    return label;
}

} // namespace

// The helper lambdas below exist only while the page is built. The handlers they return hold their
// own copies of message, value and log function, and refer to the settings and model themselves,
// not to locals of this function.
QWidget* terminalSection(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Makes the change handler for the divider rows: save, let the model reread the divider
    // settings, then log. The message's format must suit the value's type, %s for a switch and %f
    // for a number.
    const auto dividers = [&settings, &model](const char* message, std::function<QVariant()> value) {
        return [&settings, &model, message, value] {
            saveSettings(settings);
            model.refreshCommandDividerSettings();
            const QVariant v = value();
            if (v.typeId() == QMetaType::Bool)
                qCInfo(lcAppSettings, message, boolText(v.toBool()));
            else
                qCInfo(lcAppSettings, message, v.toDouble());
        };
    };
    // The counterpart for settings that reach the terminals through refreshTerminalFonts().
    // Despite that name, the colour scheme, mouse reporting and meta key rows use it as well. The
    // caller supplies the log step, which runs last.
    const auto refreshed = [&settings, &model](std::function<void()> log) {
        return [&settings, &model, log] {
            saveSettings(settings);
            model.refreshTerminalFonts();
            log();
        };
    };

    layout->addWidget(currentLineDisplayRow(model, page));
    {
        auto* row = labelledRow(QStringLiteral("Show Command Dividers:"), boundSwitch(settings, "showCommandDividers"),
                                page);
        onChange(row, settings, "showCommandDividers",
                 dividers("Command dividers setting updated: %s", [&settings] { return settings.showCommandDividers(); }));
        layout->addWidget(row);
    }
    // Builds an opacity row with a slider from 0.1 to 1.0 in steps of 0.1, so the slider cannot
    // make a divider fully invisible. The property name is kept as a bare pointer by the handlers
    // and therefore has to be a string literal or live as long.
    const auto opacityRow = [&](const QString& label, const char* property, const char* message) {
        QSlider* slider = boundSlider(settings, property, {0.1, 1.0, 0.1}, 200);
        auto* row = labelledRow(
            label,
            sliderControl(slider,
                          valueLabel(settings, property,
                                     [&settings, property] { return percentText(readSetting(settings, property).toDouble()); },
                                     35),
                          nullptr),
            page);
        onChange(row, settings, property,
                 dividers(message, [&settings, property] { return readSetting(settings, property); }));
        // The opacity rows are shown only while dividers are switched on. It is called once for
        // the initial state and then after each change of the switch.
        const auto visible = [row, &settings] { row->setVisible(settings.showCommandDividers()); };
        visible();
        onChange(row, settings, "showCommandDividers", visible);
        return row;
    };
    layout->addWidget(opacityRow(QStringLiteral("Command Start Divider Opacity:"), "commandDividerOpacity",
                                 "Command start divider opacity updated: %f"));
    layout->addWidget(opacityRow(QStringLiteral("Next Prompt Divider Opacity:"), "commandEndDividerOpacity",
                                 "Command end divider opacity updated: %f"));
    layout->addWidget(divider(page));

    {
        auto* field = new QLineEdit(page);
        field->setFixedWidth(300);
        field->setFont(subheadlineFont());
        field->setPlaceholderText(QStringLiteral("Font names separated by commas"));
        field->setText(settings.terminalFont());
        // textEdited is emitted for the user's edits but not for setText(), so the update below
        // cannot write back into the setting.
        QObject::connect(field, &QLineEdit::textEdited, field,
                         [&settings](const QString& text) { settings.setTerminalFont(text); });
        onChange(field, settings, "terminalFont", [field, &settings] {
            // While the user types, the setting already equals the field's text and nothing is
            // done. Setting the text again would move the cursor to the end in the middle of an
            // edit.
            if (field->text() != settings.terminalFont()) {
                const QSignalBlocker blocker(field);
                field->setText(settings.terminalFont());
            }
        });
        auto* row = labelledRow(QStringLiteral("Terminal Font:"), field, page);
        // The edit handler stores the text without waiting for Return, so this can run at each
        // keystroke, with a font name only half typed.
        onChange(row, settings, "terminalFont", refreshed([&settings] {
                     qCInfo(lcAppSettings, "Terminal font updated: %s", qUtf8Printable(settings.terminalFont()));
                 }));
        layout->addWidget(row);
        layout->addWidget(captionLabel(
            QStringLiteral("Enter font names separated by commas (e.g., MesloLGL Nerd Font,Menlo,Monaco)"), page));
    }
    {
        QSlider* slider = boundSlider(settings, "terminalFontSize", {8, 24, 1}, 200);
        auto* row = labelledRow(
            QStringLiteral("Font Size:"),
            sliderControl(slider,
                          valueLabel(settings, "terminalFontSize",
                                     [&settings] { return pointsText(settings.terminalFontSize()); }, 30),
                          nullptr),
            page);
        onChange(row, settings, "terminalFontSize", refreshed([&settings] {
                     qCInfo(lcAppSettings, "Terminal font size updated: %f", settings.terminalFontSize());
                 }));
        layout->addWidget(row);
    }
    {
        QSlider* slider = boundSlider(settings, "terminalScrollbackLines", {500, 100000, 500}, 200);
        auto* row = labelledRow(
            QStringLiteral("Scroll Buffer:"),
            sliderControl(slider,
                          valueLabel(settings, "terminalScrollbackLines",
                                     [&settings] { return QString::number(settings.terminalScrollbackLines()); }, 55),
                          nullptr),
            page);
        // Has its own handler because the new capacity goes straight to the screen of each
        // terminal the model lists, without a font refresh.
        onChange(row, settings, "terminalScrollbackLines", [&settings, &model] {
            saveSettings(settings);
            const qint64 lines = settings.terminalScrollbackLines();
            // The setting is wider than the int the screen takes. Clamping before the cast keeps
            // the value from wrapping: 3000000000 becomes 2147483647, and a negative number
            // becomes 0. The log below still shows the stored value.
            const int capacity = int(std::clamp<qint64>(lines, 0, std::numeric_limits<int>::max()));
            for (terminal::NotchTerminal* terminal : model.terminals())
                terminal->screen()->setScrollbackCapacity(capacity);
            qCInfo(lcAppSettings, "Terminal scrollback lines updated: %lld", static_cast<long long>(lines));
        });
        layout->addWidget(row);
        layout->addWidget(captionLabel(QStringLiteral("Number of lines to keep in scrollback buffer."), page));
    }
    layout->addWidget(divider(page));
    {
        // The first text is shown in the menu; the second is the id that is stored and that
        // SchemeSwatches passes to getScheme().
        const QList<MenuEntry> schemes{
            {QStringLiteral("Default"), QStringLiteral("default")},
            {QStringLiteral("Dracula"), QStringLiteral("dracula")},
            {QStringLiteral("Monokai"), QStringLiteral("monokai")},
            {QStringLiteral("Solarized Dark"), QStringLiteral("solarized-dark")},
            {QStringLiteral("Nord"), QStringLiteral("nord")},
            {QStringLiteral("Gruvbox Dark"), QStringLiteral("gruvbox-dark")},
            {QStringLiteral("Tokyo Night"), QStringLiteral("tokyo-night")},
            {QStringLiteral("One Dark"), QStringLiteral("one-dark")},
            {QStringLiteral("Catppuccin Mocha"), QStringLiteral("catppuccin-mocha")},
        };
        QComboBox* menu = boundMenu(settings, "terminalColorScheme", schemes);
        menu->setFixedWidth(200);
        auto* row = labelledRow(QStringLiteral("Color Scheme:"), menu, page);
        onChange(row, settings, "terminalColorScheme", refreshed([&settings] {
                     qCInfo(lcAppSettings, "Terminal color scheme updated: %s",
                            qUtf8Printable(settings.terminalColorScheme()));
                 }));
        layout->addWidget(row);
        // Needs no wiring here, since the swatches watch the scheme setting themselves.
        layout->addWidget(new SchemeSwatches(settings, page));
    }
    layout->addWidget(divider(page));
    {
        auto* row = labelledRow(QStringLiteral("Allow Mouse Reporting:"), boundSwitch(settings, "allowMouseReporting"),
                                page);
        onChange(row, settings, "allowMouseReporting", refreshed([&settings] {
                     qCInfo(lcAppSettings, "Allow mouse reporting updated: %s", boolText(settings.allowMouseReporting()));
                 }));
        layout->addWidget(row);
    }
    {
        auto* row =
            labelledRow(QStringLiteral("Alt as Meta Key:"), boundSwitch(settings, "useOptionAsMetaKey"), page);
        // The row speaks of Alt, while the property and the log call the same key Option.
        onChange(row, settings, "useOptionAsMetaKey", refreshed([&settings] {
                     qCInfo(lcAppSettings, "Option as meta key updated: %s", boolText(settings.useOptionAsMetaKey()));
                 }));
        layout->addWidget(row);
    }
    return page;
}

} // namespace orvanta::settings::page
