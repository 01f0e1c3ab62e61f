/*
 * Builds the widgets of the Appearance settings page: appearanceSection stacks the blocks, and the
 * blocks bind their controls to AppSettings properties by name. A control changes its property,
 * and the onChange handlers registered under the same name then save the settings, in several
 * cases log the new value, and refresh previews, value texts and visibility. The blocks share
 * state through AppSettings and do not call one another. Previews and conditional rows are brought
 * up to date once by a direct call and afterwards by their handlers. Those handlers hold
 * references to the settings and sometimes to the model, so both must outlive the page.
 */
#include "music/EnhancedMusicOscillatorView.h"
#include "notch/NotchModel.h"
#include "platform/Logging.h"
#include "platform/Symbols.h"
#include "platform/SystemColors.h"
#include "settings/AppSettings.h"
#include "settings/page/AppearanceTables.h"
#include "settings/page/NotchIconGlyph.h"
#include "settings/page/SettingsRows.h"
#include "settings/page/SettingsSections.h"
#include "settings/page/SettingsSliders.h"
#include "settings/page/TerminalIconPickerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanta::settings::page {

namespace {

using platform::SystemColor;

// Giving the widget to the QHBoxLayout constructor installs the layout on it, so a widget may pass
// through here once; Qt refuses a second layout. The margins are zeroed because the surrounding
// column does the spacing, and a style's default margins would push these rows out of line with
// the others.
QHBoxLayout* rowLayout(QWidget* widget, int spacing = 8) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A right-aligned value text in a fixed frame that follows the settings it shows.
QLabel* valueText(AppSettings& settings, std::initializer_list<const char*> properties, std::function<QString()> text,
                  int width, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    // The fixed width keeps the neighbouring slider in place while the text grows or shrinks.
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::systemColor(SystemColor::secondaryLabel));
    label->setPalette(palette);
    // The lambda copies the label pointer and the text function because it runs again after this
    // call has returned. The direct call fills the label at once, since the handlers wait for a
    // change. The property list is read within this call, so a temporary list from the caller is
    // enough.
    const auto refresh = [label, text] { label->setText(text()); };
    refresh();
    for (const char* property : properties)
        onChange(label, settings, property, refresh);
    return label;
}

// A 20 × 20 swatch: a fill, an optional symbol over it, and a faint outline.
class Swatch : public QWidget {
  public:
    // Keeps functions instead of fixed values and runs them again at each paint, so no copy of the
    // colour can go stale. The swatch does not watch the settings itself: whoever creates it must
    // call update() when the value behind the functions changes. The colour function must not be
    // empty, because calling an empty std::function throws; the symbol function may be.
    Swatch(std::function<QColor()> colour, std::function<QString()> symbol, QWidget* parent)
        : QWidget(parent), m_colour(std::move(colour)), m_symbol(std::move(symbol)) {
        setFixedSize(20, 20);
        setObjectName(QStringLiteral("swatch"));
    }
    QColor colour() const { return m_colour(); }
    // An empty function means no symbol and gives an empty name, which paintEvent skips. The
    // shadow swatch relies on this.
    QString symbol() const { return m_symbol ? m_symbol() : QString(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset turns the 20 × 20 area into a 19 × 19 box from 0.5 to 19.5. A pen 1
        // wide is centred on that edge, so the outline covers 0 to 1 and 19 to 20 and is not cut
        // off by the widget's border.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(colour());
        p.drawRoundedRect(box, 4, 4);
        if (const QString name = symbol(); !name.isEmpty())
            platform::drawSymbol(p, name, QRectF(rect()), QColor::fromRgbF(1, 1, 1, 0.7f), 10);
        QColor outline = platform::systemColor(SystemColor::secondaryLabel);
        // Scales the colour's own alpha instead of replacing it, so a translucent system colour
        // gets fainter still: an alpha of 0.5 becomes 0.15.
        outline.setAlphaF(outline.alphaF() * 0.3f);
        p.setPen(QPen(outline, 1));
        // The fill's brush is still set on the painter. Without clearing it, this second rounded
        // rectangle would paint over the symbol.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
    }

  private:
    std::function<QColor()> m_colour;
    std::function<QString()> m_symbol;
};

// Shows `widget` only while `visible` holds, following the settings named.
void showWhile(QWidget* widget, AppSettings& settings, std::initializer_list<const char*> properties,
               std::function<bool()> visible) {
    // A hidden widget takes no room in its layout, so its neighbours close up. The widget should
    // already have a parent, since setVisible(true) on a parentless widget opens it as a window.
    // The condition is copied into the lambda, so whatever it refers to must live as long as the
    // handler.
    const auto refresh = [widget, visible] { widget->setVisible(visible()); };
    refresh();
    for (const char* property : properties)
        onChange(widget, settings, property, refresh);
}

// The oscillator preview: always playing, so its bars keep moving, drawn at 80 % about its centre in the unscaled
// frame, and recoloured as soon as the theme changes.
QWidget* oscillatorPreview(notch::NotchModel& model, QWidget* parent) {
    auto* oscillator = new music::EnhancedMusicOscillatorView(parent, &model.scheduler());
    oscillator->setObjectName(QStringLiteral("oscillatorPreview"));
    oscillator->setDrawScale(0.8);
    oscillator->setStyle(model.oscillatorStyle());
    oscillator->setIsPlaying(true);
    // Asks the model for the style again instead of translating the theme name here, so the
    // preview and the model cannot disagree on what a name means. The model is held by reference
    // and must outlive the view.
    onChange(oscillator, *model.appSettings(), "oscillatorTheme",
             [oscillator, &model] { oscillator->setStyle(model.oscillatorStyle()); });
    return oscillator;
}

// Block A: Liquid Glass, the oscillator theme, the icon row and the picker.
QWidget* generalBlock(notch::NotchModel& model, QWidget* parent) {
    // This is a local reference, yet the lambdas below may capture it by reference: such a capture
    // binds to the AppSettings object and not to the local name. The object therefore has to live
    // as long as these widgets. The other blocks depend on the same rule.
    AppSettings& settings = *model.appSettings();
    auto* block = new QWidget(parent);
    QVBoxLayout* layout = column(block, 8);
    layout->addWidget(groupTitle(QStringLiteral("General"), block));
    layout->addWidget(loggedSwitchRow(settings, QStringLiteral("Enable Liquid Glass:"), "enableLiquidGlass",
                                      "Liquid glass setting updated: %s", block));
    layout->addWidget(groupTitle(QStringLiteral("Music"), block));
    {
        auto* controls = new QWidget(block);
        QHBoxLayout* inner = rowLayout(controls);
        QWidget* preview = oscillatorPreview(model, controls);
        // The onlyArtwork idle style hides the preview alone; the menu stays, so a theme can still
        // be chosen.
        showWhile(preview, settings, {"idleNotchMusicStyle"},
                  [&settings] { return settings.idleNotchMusicStyle() != IdleNotchMusicStyle::onlyArtwork; });
        inner->addWidget(preview);
        QComboBox* menu = boundMenu(settings, "oscillatorTheme", oscillatorThemes(), controls);
        menu->setFixedWidth(120);
        inner->addWidget(menu);
        auto* row = labelledRow(QStringLiteral("Oscillator Theme:"), controls, block);
        // The save hangs on the property and not on the menu, and the log line reads the theme
        // back from the settings. The pointer from qUtf8Printable is valid until the end of the
        // statement, so it is used in place and not kept.
        onChange(row, settings, "oscillatorTheme", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Oscillator theme updated: %s", qUtf8Printable(settings.oscillatorTheme()));
        });
        layout->addWidget(row);
    }
    layout->addWidget(divider(block));
    layout->addWidget(groupTitle(QStringLiteral("Terminal Icon & Accent"), block));
    {
        auto* row = new QWidget(block);
        row->setObjectName(QStringLiteral("iconRow"));
        QHBoxLayout* inner = rowLayout(row);
        auto* preview = new NotchIconGlyph(QSize(32, 24), row);
        preview->setObjectName(QStringLiteral("iconPreview"));
        // The scale depends on both the icon and its size. At size 24, "nyancat" gives (24 + 14) /
        // 28, about 1.36, and "ufo" gives 38 / 56, about 0.68. Icons for which iconPreviewScale
        // returns nothing are drawn with a scale of 1.
        const auto refreshPreview = [preview, &settings, &model] {
            const double size = settings.notchIconSize();
            preview->show(settings.notchIcon(), size, iconPreviewScale(settings.notchIcon(), size).value_or(1),
                          model.notchIconColor());
        };
        refreshPreview();
        // The glyph is handed finished values through show(), unlike Swatch, which fetches its
        // own. Each property that refreshPreview depends on must therefore be listed here, or the
        // preview would stay at the old value.
        for (const char* property : {"notchIcon", "notchIconSize", "notchIconColor"})
            onChange(preview, settings, property, refreshPreview);
        inner->addWidget(preview);
        QComboBox* colours = boundMenu(settings, "notchIconColor", accentColours(), row);
        colours->setFixedWidth(140);
        inner->addWidget(colours);
        onChange(colours, settings, "notchIconColor", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Terminal icon color updated: %s", qUtf8Printable(settings.notchIconColor()));
        });
        inner->addStretch(1);
        inner->addWidget(rowLabel(QStringLiteral("Size:"), row));
        // Sizes run from 12 to 32 in steps of 1. The icon preview, the save and the value text
        // follow the property separately, so none of them depends on the order in which the
        // handlers run.
        QSlider* slider = boundSlider(settings, "notchIconSize", {12, 32, 1}, 150, row);
        inner->addWidget(slider);
        onChange(slider, settings, "notchIconSize", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Terminal icon size updated: %f", settings.notchIconSize());
        });
        inner->addWidget(valueText(
            settings, {"notchIconSize"}, [&settings] { return pointsText(settings.notchIconSize()); }, 40,
            subheadlineFont(), row));
        layout->addWidget(row);
    }
    // The column's own spacing of 8 plus these 2 makes the 10.
    layout->addSpacing(2); // the picker stands 10 pt below the icon row
    {
        auto* picker = new TerminalIconPickerView(model, block);
        // Nothing is connected to the picker itself: this handler and the icon preview above both
        // follow the notchIcon property.
        onChange(picker, settings, "notchIcon", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Terminal icon updated: %s", qUtf8Printable(settings.notchIcon()));
        });
        layout->addWidget(picker);
    }
    return block;
}

// Block B: background, shadow style, and the opacity and radius while a shadow is drawn.
QWidget* notchStyleBlock(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* block = new QWidget(parent);
    QVBoxLayout* layout = column(block, 8);
    {
        auto* controls = new QWidget(block);
        QHBoxLayout* inner = rowLayout(controls);
        auto* swatch = new Swatch([&settings] { return backgroundPreviewColor(settings.notchBackground()); },
                                  [&settings] { return backgroundPreviewIcon(settings.notchBackground()); }, controls);
        swatch->setObjectName(QStringLiteral("backgroundSwatch"));
        // update() schedules a repaint, and that paint calls the two functions above, which look
        // up the colour and symbol of the new id.
        onChange(swatch, settings, "notchBackground", [swatch] { swatch->update(); });
        inner->addWidget(swatch);
        // Reduces the table to label and stored id but keeps its order, which the separator
        // position below counts on.
        QList<MenuEntry> entries;
        for (const BackgroundStyle& style : backgroundStyles())
            entries.append({style.label, style.id});
        QComboBox* menu = boundMenu(settings, "notchBackground", entries, controls);
        // Goes in at index 6, after the six plain backgrounds. From there on a menu row is one
        // higher than its place in backgroundStyles(): "interstellar" is entry 6 of the table but
        // row 7 of the menu. Do not use the menu's index to read the table.
        menu->insertSeparator(plainBackgroundCount);
        menu->setFixedWidth(180);
        inner->addWidget(menu);
        auto* row = labelledRow(QStringLiteral("Background:"), controls, block);
        // Besides saving, a new background makes the model refresh the terminal fonts; no other
        // handler in this block calls into the model. The save comes first, so the choice has
        // already been handed over for saving when the refresh runs.
        onChange(row, settings, "notchBackground", [&settings, &model] {
            saveSettings(settings);
            model.refreshTerminalFonts();
            qCInfo(lcAppSettings, "Notch background mode updated: %s", qUtf8Printable(settings.notchBackground()));
        });
        layout->addWidget(row);
    }
    {
        auto* controls = new QWidget(block);
        QHBoxLayout* inner = rowLayout(controls);
        auto* swatch = new Swatch([&settings] { return shadowPreviewColor(settings.notchShadow()); }, {}, controls);
        swatch->setObjectName(QStringLiteral("shadowSwatch"));
        // Three handlers are registered for notchShadow in this block: this repaint, the save
        // below, and the one that shows or hides the opacity and radius row.
        onChange(swatch, settings, "notchShadow", [swatch] { swatch->update(); });
        inner->addWidget(swatch);
        QList<MenuEntry> entries;
        for (const ShadowStyle& style : shadowStyles())
            entries.append({style.label, style.name});
        QComboBox* menu = boundMenu(settings, "notchShadow", entries, controls);
        menu->setFixedWidth(140);
        inner->addWidget(menu);
        auto* row = labelledRow(QStringLiteral("Shadow Style:"), controls, block);
        onChange(row, settings, "notchShadow", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Notch shadow mode updated: %s", qUtf8Printable(settings.notchShadow()));
        });
        layout->addWidget(row);
    }
    {
        auto* row = new QWidget(block);
        row->setObjectName(QStringLiteral("shadowDetails"));
        QHBoxLayout* inner = rowLayout(row);
        inner->addWidget(rowLabel(QStringLiteral("Opacity:"), row));
        // The opacity is a fraction from 0 to 1, set in steps of 0.1; percentText converts it for
        // display, so the stored value is not a percentage.
        QSlider* opacity = boundSlider(settings, "notchShadowOpacity", {0, 1, 0.1}, 150, row);
        inner->addWidget(opacity);
        onChange(opacity, settings, "notchShadowOpacity", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Shadow opacity updated: %f", settings.notchShadowOpacity());
        });
        inner->addWidget(valueText(
            settings, {"notchShadowOpacity"}, [&settings] { return percentText(settings.notchShadowOpacity()); }, 40,
            subheadlineFont(), row));
        inner->addStretch(1);
        inner->addWidget(rowLabel(QStringLiteral("Radius:"), row));
        QSlider* radius = boundSlider(settings, "notchShadowRadius", {0, 20, 1}, 150, row);
        inner->addWidget(radius);
        onChange(radius, settings, "notchShadowRadius", [&settings] {
            saveSettings(settings);
            qCInfo(lcAppSettings, "Shadow radius updated: %f", settings.notchShadowRadius());
        });
        inner->addWidget(valueText(
            settings, {"notchShadowRadius"}, [&settings] { return pointsText(settings.notchShadowRadius()); }, 40,
            subheadlineFont(), row));
        // Hiding the row leaves the opacity and radius settings untouched, so going from "none"
        // back to a shadow brings up the earlier numbers.
        showWhile(row, settings, {"notchShadow"}, [&settings] { return settings.notchShadow() != QLatin1String("none"); });
        layout->addWidget(row);
    }
    return block;
}

// Puts the effect menu at the left and the travel distance at the right of one row. The distance
// part is a widget of its own, so that label, slider and value disappear together when the effect
// is none.
QWidget* specialEffectsBlock(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* block = new QWidget(parent);
    QVBoxLayout* layout = column(block, 8);
    layout->addWidget(groupTitle(QStringLiteral("Special Effects"), block));
    auto* row = new QWidget(block);
    QHBoxLayout* inner = rowLayout(row);
    inner->addWidget(rowLabel(QStringLiteral("Effect:"), row));
    // The setting is an enum while the menu works with texts, so this call passes its own getter
    // and setter. A text that fromString does not recognise leaves the setting as it is.
    QComboBox* menu = boundMenu(
        settings, "specialEffect", specialEffects(), [&settings] { return toString(settings.specialEffect()); },
        [&settings](const QString& value) {
            if (const auto effect = fromString<SpecialEffect>(value))
                settings.setSpecialEffect(*effect);
        },
        row);
    menu->setFixedWidth(150);
    inner->addWidget(menu);
    onChange(menu, settings, "specialEffect", [&settings] {
        saveSettings(settings);
        qCInfo(lcAppSettings, "Special effect changed to: %s", qUtf8Printable(toString(settings.specialEffect())));
    });
    inner->addStretch(1);
    auto* distance = new QWidget(row);
    distance->setObjectName(QStringLiteral("travelDistance"));
    QHBoxLayout* distanceLayout = rowLayout(distance);
    distanceLayout->addWidget(rowLabel(QStringLiteral("Travel Distance:"), distance));
    // The distance is a multiplier from 0.3 to 2.0 in steps of 0.1. It cannot be set to 0 here;
    // turning the effect off is done through the menu.
    QSlider* slider = boundSlider(settings, "specialEffectDistance", {0.3, 2.0, 0.1}, 150, distance);
    distanceLayout->addWidget(slider);
    onChange(slider, settings, "specialEffectDistance", [&settings] { saveSettings(settings); });
    distanceLayout->addWidget(valueText(
        settings, {"specialEffectDistance"}, [&settings] { return multiplierText(settings.specialEffectDistance()); },
        35, captionFont(), distance));
    showWhile(distance, settings, {"specialEffect"}, [&settings] { return settings.specialEffect() != SpecialEffect::none; });
    inner->addWidget(distance);
    layout->addWidget(row);
    return block;
}

// Places two independent columns side by side, the confetti switch at the left and the liquid form
// controls at the right, with the stretch between them taking the spare width. Both are aligned to
// the top, so the shorter column does not drift to the middle when the sensitivity row appears in
// the other.
QWidget* effectsRow(notch::NotchModel& model, QWidget* parent) {
    AppSettings& settings = *model.appSettings();
    auto* row = new QWidget(parent);
    QHBoxLayout* layout = rowLayout(row, 16);

    auto* confetti = new QWidget(row);
    QVBoxLayout* confettiColumn = column(confetti, 8);
    confettiColumn->addWidget(groupTitle(QStringLiteral("Terminal Effects"), confetti));
    confettiColumn->addWidget(loggedSwitchRow(settings, QStringLiteral("Typing Confetti Effect:"),
                                              "enableTypingConfettiEffect",
                                              "Typing confetti effect setting updated: %s", confetti));
    confettiColumn->addStretch(1);
    layout->addWidget(confetti, 0, Qt::AlignTop);
    layout->addStretch(1);

    auto* liquid = new QWidget(row);
    QVBoxLayout* liquidColumn = column(liquid, 8);
    liquidColumn->addWidget(groupTitle(QStringLiteral("Liquid Form"), liquid));
    {
        auto* r = labelledRow(QStringLiteral("Liquid Form Mode:"), boundSwitch(settings, "enableLiquidFormMode"), liquid);
        // Saving alone would leave the model as it was, so the handler also tells it to update its
        // liquid form mode.
        onChange(r, settings, "enableLiquidFormMode", [&settings, &model] {
            saveSettings(settings);
            model.updateLiquidFormMode();
        });
        liquidColumn->addWidget(r);
    }
    {
        auto* controls = new QWidget(liquid);
        QHBoxLayout* inner = rowLayout(controls);
        QSlider* slider = boundSlider(settings, "liquidFormSensitivity", {0.1, 1.0, 0.1}, 180, controls);
        inner->addWidget(slider);
        onChange(slider, settings, "liquidFormSensitivity", [&settings] { saveSettings(settings); });
        // Shows a word in place of the number: 0.5 reads "Medium" and 1.0 reads "Extreme". The
        // frame is 60 wide, against 40 or less for the numeric values elsewhere on the page.
        inner->addWidget(valueText(
            settings, {"liquidFormSensitivity"}, [&settings] { return sensitivityWord(settings.liquidFormSensitivity()); },
            60, subheadlineFont(), controls));
        auto* r = labelledRow(QStringLiteral("Sensitivity:"), controls, liquid);
        r->setObjectName(QStringLiteral("sensitivity"));
        // Applies to the whole row, so the "Sensitivity:" label goes away together with the
        // slider.
        showWhile(r, settings, {"enableLiquidFormMode"}, [&settings] { return settings.enableLiquidFormMode(); });
        liquidColumn->addWidget(r);
    }
    liquidColumn->addStretch(1);
    layout->addWidget(liquid, 0, Qt::AlignTop);
    return row;
}

} // namespace

// Stacks the blocks from top to bottom in the order of the calls. The "Notch Style" title is added
// here because notchStyleBlock has none of its own, whereas the other blocks bring their titles
// with them. The page is a child of the given parent, which deletes it in the usual Qt way.
QWidget* appearanceSection(notch::NotchModel& model, QWidget* parent) {
    auto* page = new QWidget(parent);
    QVBoxLayout* layout = column(page, 14);
    layout->addWidget(generalBlock(model, page));
    layout->addWidget(divider(page));
    layout->addWidget(groupTitle(QStringLiteral("Notch Style"), page));
    layout->addWidget(notchStyleBlock(model, page));
    layout->addWidget(specialEffectsBlock(model, page));
    layout->addWidget(divider(page));
    layout->addWidget(effectsRow(model, page));
    return page;
}

} // namespace orvanta::settings::page
