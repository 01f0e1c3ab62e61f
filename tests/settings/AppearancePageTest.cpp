// The Appearance page and the icon picker: option tables at their ends, rows through their widgets, previews.
#include "settings/SettingsPageFixture.h"

#include "effects/VisualEffects.h"
#include "music/EnhancedMusicOscillatorView.h"
#include "notch/NotchViewRegistry.h"
#include "platform/FrameBeat.h"
#include "settings/page/AppearanceTables.h"
#include "settings/page/NotchIconGlyph.h"
#include "settings/page/SettingsSliders.h"
#include "settings/page/TerminalIconPickerView.h"

#include "platform/SystemColors.h"

#include <QScrollArea>
#include <QScrollBar>

#include <nlohmann/json.hpp>

namespace orvanta::test {
namespace {

using namespace settings::page;
using Section = NotchSettingsView::SettingsSection;
using platform::SystemColor;

// Qt 6 takes the components as floats and QColor keeps them as rounded 16-bit channels. Building
// the expected colours through the same function lets them be compared with ==.
QColor rgbF(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

TEST(AppearanceTables, LookupsAtTheEndsAndForUnknownNames) {
    // The transparent style is previewed as black at 70% opacity and has no icon, which its lookup
    // reports as an empty string.
    EXPECT_EQ(backgroundPreviewColor(QStringLiteral("transparent")), rgbF(0, 0, 0, 0.7));
    EXPECT_EQ(backgroundPreviewIcon(QStringLiteral("transparent")), QString());
    EXPECT_EQ(backgroundPreviewColor(QStringLiteral("gradient")), backgroundPreviewColor(QStringLiteral("charcoal")));
    EXPECT_EQ(backgroundPreviewColor(QStringLiteral("rainbow")), rgbF(0.5, 0.3, 0.5));
    EXPECT_EQ(backgroundPreviewIcon(QStringLiteral("rainbow")), QStringLiteral("rainbow"));
    EXPECT_EQ(backgroundPreviewIcon(QStringLiteral("cyberGrid")), QStringLiteral("squareshape.split.3x3"));
    // An unknown background falls back to opaque black, which differs from the 70% black of
    // transparent.
    EXPECT_EQ(backgroundPreviewColor(QStringLiteral("foo")), rgbF(0, 0, 0));
    EXPECT_EQ(backgroundPreviewIcon(QStringLiteral("Glass")), QString()); // case-sensitive
    EXPECT_EQ(backgroundStyles().size(), 14);

    EXPECT_EQ(shadowPreviewColor(QStringLiteral("none")).alpha(), 0);
    EXPECT_EQ(shadowPreviewColor(QStringLiteral("cyanGlow")), rgbF(0, 1, 1));
    // An unknown shadow name falls back to the accent colour, while the known name none gives a
    // fully transparent one.
    EXPECT_EQ(shadowPreviewColor(QStringLiteral("bar")), platform::accentColor());
    EXPECT_EQ(shadowStyles().size(), 12);

    EXPECT_EQ(accentColours().first().value, QStringLiteral("accentColor"));
    EXPECT_EQ(accentColours().last().value, QStringLiteral("gray"));
    // The order of the table matters beyond this test: RowsSaveLogAndAct presses End in the Effect
    // menu and expects to land on this entry.
    EXPECT_EQ(specialEffects().last().value, QStringLiteral("interstellar"));
    EXPECT_EQ(specialEffects().last().label, QStringLiteral("Interstellar Travel"));

    for (auto [s, word] : {std::pair{0.2, "Subtle"}, {0.4, "Gentle"}, {0.6, "Medium"}, {0.8, "Fast"}, {1.0, "Extreme"}})
        EXPECT_EQ(sensitivityWord(s), QLatin1String(word)) << s;
    // Slider steps are exact: the seventh step from 0.1 is 0.8, which reads "Fast".
    const SliderRange sensitivity{0.1, 1.0, 0.1};
    // Adding 0.1 seven times to 0.1 in doubles ends at 0.7999999999999999, so a range that summed
    // its steps could miss the value meant here.
    EXPECT_EQ(sensitivityWord(sensitivity.valueAt(7)), QStringLiteral("Fast"));
    EXPECT_EQ(percentText(SliderRange{0, 1, 0.1}.valueAt(8)), QStringLiteral("80%"));
    // Ticks are the steps between the ends, not the positions: (1.0 - 0.1) / 0.1 = 9 steps make
    // ten positions, 0 to 9.
    EXPECT_EQ(sensitivity.ticks(), 9);

    EXPECT_EQ(pointsText(12), QStringLiteral("12pt"));
    EXPECT_EQ(pointsText(32), QStringLiteral("32pt"));
    EXPECT_EQ(percentText(0.4), QStringLiteral("40%"));
    EXPECT_EQ(pointsText(18), QStringLiteral("18pt"));
    EXPECT_EQ(multiplierText(0.3), QStringLiteral("0.3x"));
    // One decimal is kept even for whole numbers, so 2 reads 2.0x and not 2x.
    EXPECT_EQ(multiplierText(2.0), QStringLiteral("2.0x"));

    // The numerators show how the icons differ: 26 is 12 + 14 for ufo and 46 is 32 + 14 for
    // nyancat, while transflag takes its 32 unchanged. The divisor is 56 for ufo and 28 for the
    // other two.
    EXPECT_DOUBLE_EQ(*iconPreviewScale(QStringLiteral("ufo"), 12), 26.0 / 56);
    EXPECT_DOUBLE_EQ(*iconPreviewScale(QStringLiteral("nyancat"), 32), 46.0 / 28);
    EXPECT_DOUBLE_EQ(*iconPreviewScale(QStringLiteral("transflag"), 32), 32.0 / 28);
    // Neither random nor a plain symbol such as cat has a scale of this kind, which the lookup
    // reports as an empty optional.
    EXPECT_FALSE(iconPreviewScale(QStringLiteral("random"), 18).has_value());
    EXPECT_FALSE(iconPreviewScale(QStringLiteral("cat"), 18).has_value());

    // The three pairs match 80% of the size held between 12 and 18: 12 gives 9.6 and is raised to
    // 12, 18 gives 14.4, and 32 gives 25.6 and is cut to 18.
    for (auto [size, glyph] : {std::pair{12.0, 12.0}, {18.0, 14.4}, {32.0, 18.0}})
        EXPECT_DOUBLE_EQ(TerminalIconPickerView::glyphSize(size), glyph) << size;
}

TEST(IconPickerOptions, RegularListDropsTheSpecialIds) {
    const auto regular = TerminalIconPickerView::regularIconOptions();
    EXPECT_EQ(TerminalIconPickerView::iconOptions().size(), 68);
    // Eight of the 68 options are dropped, yet the special list has nine entries, so it is not
    // simply the list of what was removed. The assertion is fatal because first() and last() need
    // a list that is not empty.
    ASSERT_EQ(regular.size(), 60);
    EXPECT_EQ(regular.first().symbol, QStringLiteral("apple.terminal"));
    EXPECT_EQ(regular.last().symbol, QStringLiteral("balloon"));
    EXPECT_EQ(TerminalIconPickerView::specialIconOptions().size(), 9);
    for (const auto& option : regular) // every regular icon draws something
        EXPECT_FALSE(platform::symbolSize(option.symbol, 12).isEmpty()) << option.symbol.toStdString();
}

class AppearancePage : public SettingsPageFixture {
  public:
    // Finds the value text of a slider row as the first right-aligned label under the control's
    // parent, and gives an empty string if there is none. It relies on the row's title not being
    // right-aligned and on one value label per parent.
    QString valueNextTo(QWidget* control) const {
        for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
            if (label->alignment() & Qt::AlignRight)
                return label->text();
        return {};
    }
    // Searches only the page of the section now open, by object name and type, so open() must come
    // first. The result is null if either does not match.
    template <typename T> T* named(const QString& name) { return view->sectionPage()->findChild<T*>(name); }
};

TEST_F(AppearancePage, RowsSaveLogAndAct) {
    struct Case {
        QString label;
        const char* key; // in the settings file
        // The action gets the fixture as an argument and looks its control up when it runs, after
        // rebuild() and open(), so no case holds a widget pointer from an earlier page.
        std::function<void(AppearancePage&)> act;
        nlohmann::json expected;
        QString log; // empty: saved without a log line
    };
    const auto pick = [](const QString& label, Qt::Key key) {
        // The label is captured by value because the returned function outlives the parameter it
        // came from. A failed ASSERT inside it leaves only this lambda; the checks in the loop
        // still run.
        return [label, key](AppearancePage& t) {
            QComboBox* menu = t.control<QComboBox>(label);
            ASSERT_TRUE(menu);
            menu->setFocus();
            // On a closed menu Home and End choose the first and last entry without opening the
            // popup, so the cases depend on the order of the option tables.
            QTest::keyClick(menu, key);
        };
    };
    const auto clickSwitch = [](const QString& label) {
        return [label](AppearancePage& t) { QTest::mouseClick(t.control<SettingsSwitch>(label), Qt::LeftButton); };
    };
    const auto sliderEnd = [](const QString& label, Qt::Key key) {
        return [label, key](AppearancePage& t) {
            QSlider* slider = t.control<QSlider>(label);
            ASSERT_TRUE(slider);
            slider->setFocus();
            // Home and End move a slider to its minimum and maximum, so Size ends at 32.
            QTest::keyClick(slider, key);
        };
    };
    // Each expected value must differ from the default, or the check that the file changed would
    // fail. The two switches with opposite results show it: Liquid Glass starts off and becomes
    // true, Typing Confetti starts on and becomes false.
    const std::vector<Case> cases = {
        {QStringLiteral("Enable Liquid Glass:"), "enableLiquidGlass", clickSwitch(QStringLiteral("Enable Liquid Glass:")),
         true, QStringLiteral("Liquid glass setting updated: true")},
        {QStringLiteral("Oscillator Theme:"), "oscillatorTheme",
         pick(QStringLiteral("Oscillator Theme:"), Qt::Key_Home), "classic",
         QStringLiteral("Oscillator theme updated: classic")},
        {QStringLiteral("Size:"), "notchIconSize", sliderEnd(QStringLiteral("Size:"), Qt::Key_End), 32.0,
         QStringLiteral("Terminal icon size updated: 32.000000")},
        {QStringLiteral("Background:"), "notchBackground", pick(QStringLiteral("Background:"), Qt::Key_End),
         "cyberGrid", QStringLiteral("Notch background mode updated: cyberGrid")},
        {QStringLiteral("Shadow Style:"), "notchShadow", pick(QStringLiteral("Shadow Style:"), Qt::Key_End), "cyanGlow",
         QStringLiteral("Notch shadow mode updated: cyanGlow")},
        {QStringLiteral("Effect:"), "specialEffect", pick(QStringLiteral("Effect:"), Qt::Key_End), "interstellar",
         QStringLiteral("Special effect changed to: interstellar")},
        {QStringLiteral("Typing Confetti Effect:"), "enableTypingConfettiEffect",
         clickSwitch(QStringLiteral("Typing Confetti Effect:")), false,
         QStringLiteral("Typing confetti effect setting updated: false")},
        {QStringLiteral("Liquid Form Mode:"), "enableLiquidFormMode", clickSwitch(QStringLiteral("Liquid Form Mode:")),
         true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // Removing the folder before the rebuild gives each case the defaults, untouched by the
        // case before it.
        removeSettingsFolder();
        rebuild();
        open(Section::appearance);
        // The file is read and the log capture started only once the page is open, so anything
        // that opening does is not credited to the action.
        const QByteArray before = fileNow();
        LogCapture log;
        c.act(*this);
        const auto record = nlohmann::json::parse(fileNow().toStdString());
        // A missing key yields a null value instead of an exception, so it shows up as an ordinary
        // mismatch for this case.
        EXPECT_EQ(record.value(c.key, nlohmann::json()), c.expected);
        if (c.log.isEmpty()) {
            EXPECT_TRUE(log.texts(appSettingsCategory).isEmpty());
        } else {
            EXPECT_EQ(log.texts(appSettingsCategory), QStringList{c.log});
        }
        // No save() is called here: the control's own action has to bring the change to disk.
        EXPECT_NE(fileNow(), before);
    }
}

TEST_F(AppearancePage, ConditionalRowsComeAndGoAndKeepTheirValues) {
    open(Section::appearance);
    QWidget* shadow = named<QWidget>(QStringLiteral("shadowDetails"));
    QWidget* distance = named<QWidget>(QStringLiteral("travelDistance"));
    QWidget* sensitivity = named<QWidget>(QStringLiteral("sensitivity"));
    QWidget* oscillator = named<QWidget>(QStringLiteral("oscillatorPreview"));
    ASSERT_TRUE(shadow && distance && sensitivity && oscillator);
    // isHidden() tells whether the row itself was hidden, regardless of whether its parents are on
    // screen, which is the state the page controls here.
    EXPECT_TRUE(shadow->isHidden());
    EXPECT_TRUE(distance->isHidden());
    EXPECT_TRUE(sensitivity->isHidden());
    EXPECT_FALSE(oscillator->isHidden());

    // The setting is changed directly and not through its menu, so the row can only appear because
    // the page follows the change notification.
    settings().setNotchShadow(QStringLiteral("hotPink"));
    EXPECT_FALSE(shadow->isHidden());
    QStringList values;
    // The shadow block holds two value labels under one widget, so valueNextTo() would not do; the
    // texts are collected in child order, opacity before radius.
    for (QLabel* label : shadow->findChildren<QLabel*>())
        if (label->alignment() & Qt::AlignRight)
            values << label->text();
    EXPECT_EQ(values, (QStringList{QStringLiteral("40%"), QStringLiteral("18pt")}));
    settings().setNotchShadow(QStringLiteral("none"));
    EXPECT_TRUE(shadow->isHidden());
    // Hiding the details must not reset them: the opacity is still the 40% that the label showed.
    EXPECT_DOUBLE_EQ(settings().notchShadowOpacity(), 0.4);

    settings().setSpecialEffect(settings::SpecialEffect::interstellar);
    EXPECT_FALSE(distance->isHidden());
    QSlider* travel = control<QSlider>(QStringLiteral("Travel Distance:"));
    // The stored default reads 2.0x, and Home then takes the slider to the lower end of its range,
    // 0.3.
    EXPECT_EQ(valueNextTo(travel), QStringLiteral("2.0x"));
    LogCapture log;
    travel->setFocus();
    QTest::keyClick(travel, Qt::Key_Home);
    EXPECT_EQ(valueNextTo(travel), QStringLiteral("0.3x"));
    EXPECT_TRUE(log.texts(appSettingsCategory).isEmpty()); // saved without a log line

    QTest::mouseClick(control<SettingsSwitch>(QStringLiteral("Liquid Form Mode:")), Qt::LeftButton);
    EXPECT_FALSE(sensitivity->isHidden());
    EXPECT_EQ(valueNextTo(control<QSlider>(QStringLiteral("Sensitivity:"))), QStringLiteral("Subtle"));

    // The preview is hidden when only the artwork is shown and comes back when the oscillator is
    // chosen again.
    settings().setIdleNotchMusicStyle(settings::IdleNotchMusicStyle::onlyArtwork);
    EXPECT_TRUE(oscillator->isHidden());
    settings().setIdleNotchMusicStyle(settings::IdleNotchMusicStyle::onlyOscillator);
    EXPECT_FALSE(oscillator->isHidden());
}

TEST_F(AppearancePage, OscillatorPreviewPlaysInTheChosenTheme) {
    // The unknown theme has to be in the file before the rebuild, because settings read the file
    // when they are constructed.
    writeSettingsFile(R"({"oscillatorTheme":"nope"})");
    rebuild();
    open(Section::appearance);
    auto* oscillator = named<music::EnhancedMusicOscillatorView>(QStringLiteral("oscillatorPreview"));
    ASSERT_TRUE(oscillator);
    EXPECT_EQ(oscillator->style(), music::OscillatorStyle::rainbow); // the fallback of an unknown theme
    // The menu marks no entry although the preview shows rainbow, so the fallback is not presented
    // as the user's choice.
    EXPECT_EQ(control<QComboBox>(QStringLiteral("Oscillator Theme:"))->currentIndex(), -1);
    EXPECT_TRUE(oscillator->isPlaying());
    EXPECT_EQ(oscillator->size(), QSize(15, 18)); // the unscaled frame
    // Time moves only when the test advances the fixture's clock, so half a second of animation is
    // repeatable; by then the first bar must have left its resting height.
    clock.advance(0.5);
    EXPECT_NE(oscillator->barHeight(0), music::EnhancedMusicOscillatorView::restHeight);

    QComboBox* menu = control<QComboBox>(QStringLiteral("Oscillator Theme:"));
    menu->setFocus();
    // Home works from the state without a selection too and picks the first entry, classic. The
    // assignment of neon further down checks the other way, from the setting to the preview.
    QTest::keyClick(menu, Qt::Key_Home);
    EXPECT_EQ(settings().oscillatorTheme(), QStringLiteral("classic"));
    EXPECT_EQ(oscillator->style(), music::OscillatorStyle::classic);
    settings().setOscillatorTheme(QStringLiteral("neon"));
    EXPECT_EQ(oscillator->style(), music::OscillatorStyle::neon);
}

TEST_F(AppearancePage, UnknownStoredValuesMarkNoEntryAndUseTheFallbacks) {
    // Four unknown or unusual values are loaded at once; each has its own outcome below, from an
    // unmarked menu to a colour that is known but not among the usual ones.
    writeSettingsFile(R"({"notchShadow":"bar","notchBackground":"foo","notchIconColor":"secondary","notchIcon":"nope"})");
    rebuild();
    const QByteArray before = fileNow();
    open(Section::appearance);
    EXPECT_EQ(control<QComboBox>(QStringLiteral("Shadow Style:"))->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>(QStringLiteral("Background:"))->currentIndex(), -1);
    EXPECT_FALSE(named<QWidget>(QStringLiteral("shadowDetails"))->isHidden()); // "bar" is not "none"
    auto* picker = view->sectionPage()->findChild<TerminalIconPickerView*>();
    ASSERT_TRUE(picker);
    // An unknown icon id must not light up any regular cell, not even a default one.
    for (const auto& option : TerminalIconPickerView::regularIconOptions())
        EXPECT_FALSE(picker->isSelected(option.symbol));
    EXPECT_EQ(picker->glyph(QStringLiteral("cat"))->colour(), platform::systemColor(SystemColor::secondaryLabel));
    // Opening the page only reads: the fallbacks used for display must not be written over the
    // stored values.
    EXPECT_EQ(fileNow(), before);
}

TEST_F(AppearancePage, PickerWritesTheIdAndFollowsColourAndSize) {
    open(Section::appearance);
    auto* picker = view->sectionPage()->findChild<TerminalIconPickerView*>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isSelected(QStringLiteral("ufo")));
    // This is the glyph size for an 18-point icon, 80% of 18, so it also pins the default icon
    // size.
    EXPECT_DOUBLE_EQ(picker->glyph(QStringLiteral("cat"))->symbolSize(), 14.4);
    EXPECT_EQ(picker->specialCellCount(), 9);
    EXPECT_EQ(picker->regularCellCount(), 60);
    LogCapture log;
    QTest::mouseClick(picker->cell(QStringLiteral("random")), Qt::LeftButton);
    EXPECT_EQ(settings().notchIcon(), QStringLiteral("random"));
    EXPECT_TRUE(picker->isSelected(QStringLiteral("random")));
    EXPECT_FALSE(picker->isSelected(QStringLiteral("ufo")));
    EXPECT_EQ(log.texts(appSettingsCategory), QStringList{QStringLiteral("Terminal icon updated: random")});
    auto* preview = named<NotchIconGlyph>(QStringLiteral("iconPreview"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->iconId(), QStringLiteral("random"));
    // random stands for a choice and has no animation of its own, matching the empty scale that
    // iconPreviewScale() gives for it.
    EXPECT_FALSE(preview->isAnimated());
    // The same cell again writes the same id: nothing saved or logged.
    log.clear();
    QTest::mouseClick(picker->cell(QStringLiteral("random")), Qt::LeftButton);
    EXPECT_TRUE(log.texts(appSettingsCategory).isEmpty());

    settings().setNotchIconColor(QStringLiteral("pink"));
    EXPECT_EQ(picker->glyph(QStringLiteral("cat"))->colour(), platform::systemColor(SystemColor::pink));
    settings().setNotchIconColor(QStringLiteral("nonsense"));
    // An unknown colour name falls back to green, not to the pink set just before.
    EXPECT_EQ(picker->glyph(QStringLiteral("cat"))->colour(), platform::systemColor(SystemColor::green));
    settings().setNotchIconSize(32);
    EXPECT_DOUBLE_EQ(picker->glyph(QStringLiteral("cat"))->symbolSize(), 18);
    // Cells scale a live icon to the glyph size, here capped at 18, over the same divisors as the
    // large preview: 56 for ufo and 28 for nyancat.
    EXPECT_DOUBLE_EQ(picker->glyph(QStringLiteral("ufo"))->animatedScale(), 18.0 / 56);
    EXPECT_DOUBLE_EQ(picker->glyph(QStringLiteral("nyancat"))->animatedScale(), 18.0 / 28);
    settings().setNotchIcon(QStringLiteral("nyancat"));
    // The large preview uses iconPreviewScale() instead: at size 32 nyancat gets 46 / 28, where
    // its cell stays at 18 / 28.
    EXPECT_DOUBLE_EQ(preview->animatedScale(), 46.0 / 28);
}

// The live icons of the page run only while some of them can be seen: a picker cell scrolled out of its grid
// stands still until it is scrolled in, and leaving the section stops them all (and with them the frame beat).
TEST_F(AppearancePage, LiveIconsRunOnlyWhileTheyCanBeSeen) {
    // The effects are registered before the rebuild so that the new page can find them, and they
    // get the fixture's clock.
    effects::registerVisualEffects({&clock, {}});
    // The registry is shared by the whole process, so it is cleared by a destructor, which runs
    // even when an ASSERT leaves the test early.
    struct Unregister {
        ~Unregister() { notch::NotchViewRegistry::shared().clear(); }
    } unregister;
    rebuild();
    open(Section::appearance);
    auto* picker = view->sectionPage()->findChild<TerminalIconPickerView*>();
    ASSERT_TRUE(picker);
    auto* preview = named<NotchIconGlyph>(QStringLiteral("iconPreview"));
    NotchIconGlyph* top = picker->glyph(QStringLiteral("ufo"));
    NotchIconGlyph* bottom = picker->glyph(QStringLiteral("lesbianflag"));
    EXPECT_TRUE(preview->isAnimating());
    EXPECT_TRUE(top->isAnimating());
    // This is the starting condition of the test: if the icon were already in view, scrolling to
    // it would prove nothing.
    ASSERT_TRUE(bottom->visibleRegion().isEmpty()) << "the last special icon starts below the grid's edge";
    EXPECT_FALSE(bottom->isAnimating());

    QScrollArea* grid = nullptr;
    // Walking up from the glyph stops at the nearest scroll area, which is the grid's own even if
    // the page around it scrolls as well.
    for (QWidget* w = bottom->parentWidget(); w && !grid; w = w->parentWidget())
        grid = qobject_cast<QScrollArea*>(w);
    ASSERT_TRUE(grid);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    EXPECT_TRUE(bottom->isAnimating());
    EXPECT_FALSE(top->isAnimating()) << "scrolled out at the top";

    view->hide();
    for (NotchIconGlyph* glyph : {preview, top, bottom})
        EXPECT_FALSE(glyph->isAnimating());
    // All live icons hang on the shared beat of 30 frames a second, so its standing still shows
    // that no forgotten one is running.
    EXPECT_FALSE(platform::FrameTicker::beatIsActive(1.0 / 30)) << "nothing of the hidden page ticks";
    view->show();
    // After showing the page again only the preview and the bottom icon are expected to run,
    // because the grid is still scrolled to its end and the top icon remains out of view.
    EXPECT_TRUE(preview->isAnimating());
    EXPECT_TRUE(bottom->isAnimating());

    // From here on only the beat is asked, since the glyph pointers belong to the page that is
    // being left.
    open(Section::general);
    EXPECT_FALSE(platform::FrameTicker::beatIsActive(1.0 / 30)) << "nothing of another section ticks";
}

} // namespace

} // namespace orvanta::test
