// The Terminal page against two real bash panes: dividers, fonts, colours and scrollback reach both at once.
#include "settings/SettingsPageFixture.h"

#include "settings/TerminalColorScheme.h"
#include "terminal/NotchTerminal.h"
#include "terminal/emulator/TerminalScreen.h"

#include <QLineEdit>

namespace orvanta::test {
namespace {

using settings::page::NotchSettingsView;
using settings::page::SettingsSwitch;
using Section = NotchSettingsView::SettingsSection;

// Drives the terminal section of the settings page with synthetic clicks and key presses, then
// looks for the effect in the stored settings, the log, the value labels and the live panes. The
// constructor splits the pane, and panes() asks the model afresh on each call, so the loops cover
// both terminals. Tests open the section before looking up a control, and start a LogCapture
// before the action whose message they expect. The value texts are also checked at their ends
// without the fixture.
class TerminalPage : public SettingsPageFixture {
  public:
    TerminalPage() {
        // Set before rebuild() and the split, so that a shell started by either sees it; the
        // change holds for the whole process.
        qputenv("SHELL", "/bin/bash");
        rebuild();
        model->splitPane(terminal::SplitAxis::horizontal);
    }
    QList<terminal::NotchTerminal*> panes() const { return model->terminals().values(); }
    // Takes the first right-aligned label under the control's parent. With none there it gives an
    // empty text, so the comparison fails; the control itself must not be null.
    QString valueNextTo(QWidget* control) const {
        for (QLabel* label : control->parentWidget()->findChildren<QLabel*>())
            if (label->alignment() & Qt::AlignRight)
                return label->text();
        return {};
    }
};

TEST_F(TerminalPage, DividersFollowTheSwitchAndTheirRowsComeAndGo) {
    // Guards the loops below, which would pass without checking a thing on an empty list.
    ASSERT_EQ(panes().size(), 2);
    open(Section::terminal);
    QSlider* start = control<QSlider>(QStringLiteral("Command Start Divider Opacity:"));
    ASSERT_TRUE(start);
    EXPECT_EQ(valueNextTo(start), QStringLiteral("20%"));
    EXPECT_EQ(valueNextTo(control<QSlider>(QStringLiteral("Next Prompt Divider Opacity:"))), QStringLiteral("30%"));
    LogCapture log;
    QTest::mouseClick(control<SettingsSwitch>(QStringLiteral("Show Command Dividers:")), Qt::LeftButton);
    // The row is the slider's grandparent. It is hidden, not deleted, so the pointer in start
    // stays usable when the second click shows it again.
    EXPECT_TRUE(start->parentWidget()->parentWidget()->isHidden());
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_FALSE(pane->showCommandDividers());
    EXPECT_TRUE(log.contains(QStringLiteral("Command dividers setting updated: false"), appSettingsCategory));
    QTest::mouseClick(control<SettingsSwitch>(QStringLiteral("Show Command Dividers:")), Qt::LeftButton);
    EXPECT_FALSE(start->parentWidget()->parentWidget()->isHidden());
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_TRUE(pane->showCommandDividers());
    // The top of the range, and an opacity change reaches both panes.
    start->setFocus();
    QTest::keyClick(start, Qt::Key_End);
    EXPECT_EQ(valueNextTo(start), QStringLiteral("100%"));
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_NEAR(pane->commandDividerColor().alphaF(), 1.0, 0.01);
    // Home goes to the slider's minimum, so the slider cannot take the opacity below 10%.
    QTest::keyClick(start, Qt::Key_Home);
    EXPECT_EQ(valueNextTo(start), QStringLiteral("10%"));
}

TEST_F(TerminalPage, FontListPicksTheFirstInstalledNameAndLeavesPanesAloneOtherwise) {
    open(Section::terminal);
    auto* field = control<QLineEdit>(QStringLiteral("Terminal Font:"));
    ASSERT_TRUE(field);
    // Replaces the whole text one key at a time, so the field passes through every prefix of the
    // new text on the way.
    const auto typeText = [&](const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    };
    // The first name resolves only once trimmed, and is not the font the panes have already.
    ASSERT_NE(panes().first()->terminalFont().family(), QStringLiteral("VL Gothic"));
    // Split at the commas this gives " VL Gothic ", a blank and " x". The panes get the trimmed
    // first name, while the setting keeps the text exactly as typed.
    typeText(QStringLiteral(" VL Gothic , , x"));
    EXPECT_EQ(settings().terminalFont(), QStringLiteral(" VL Gothic , , x"));
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_EQ(pane->terminalFont().family(), QStringLiteral("VL Gothic"));
    // Gives the panes a known installed font to hold on to when the next list names none.
    typeText(QStringLiteral("DejaVu Sans Mono"));

    // Only missing fonts: saved as typed, the panes keep their font and colours.
    const QColor before = panes().first()->terminalPalette().foreground;
    typeText(QStringLiteral("No Such Font"));
    control<QComboBox>(QStringLiteral("Color Scheme:"))->setFocus();
    // End picks the last scheme. The setting takes it, but with no installed font in the list the
    // panes keep their old palette too, which the foreground check below shows.
    QTest::keyClick(control<QComboBox>(QStringLiteral("Color Scheme:")), Qt::Key_End);
    EXPECT_EQ(settings().terminalColorScheme(), QStringLiteral("catppuccin-mocha"));
    const auto record = nlohmann::json::parse(fileNow().toStdString());
    EXPECT_EQ(record.value("terminalFont", ""), "No Such Font");
    for (terminal::NotchTerminal* pane : panes()) {
        EXPECT_EQ(pane->terminalFont().family(), QStringLiteral("DejaVu Sans Mono"));
        EXPECT_EQ(pane->terminalPalette().foreground, before);
    }
}

TEST_F(TerminalPage, SchemeSwatchesAndPanesFollowTheMenu) {
    // An installed font has to be set first: with only missing names the panes would not take the
    // scheme's colours either.
    settings().setTerminalFont(QStringLiteral("DejaVu Sans Mono"));
    open(Section::terminal);
    QComboBox* menu = control<QComboBox>(QStringLiteral("Color Scheme:"));
    ASSERT_TRUE(menu);
    // findData gives -1 for an unknown scheme, and the loop below would then press no key at all.
    const int nord = menu->findData(QStringLiteral("nord"));
    ASSERT_GE(nord, 0);
    EXPECT_EQ(menu->itemText(nord), QStringLiteral("Nord"));
    LogCapture log;
    menu->setFocus();
    // Walks down one entry at a time, so the menu has to start at or above Nord.
    while (menu->currentIndex() < nord)
        QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(settings().terminalColorScheme(), QStringLiteral("nord"));
    EXPECT_TRUE(log.contains(QStringLiteral("Terminal color scheme updated: nord"), appSettingsCategory));
    const auto scheme = settings::TerminalColorScheme::getScheme(QStringLiteral("nord"));
    QWidget* swatches = view->sectionPage()->findChild<QWidget*>(QStringLiteral("schemeSwatches"));
    ASSERT_TRUE(swatches);
    const QImage picture = swatches->grab().toImage();
    // Swatches repeat every 24 pixels and are sampled 10 pixels in: the first at x = 10, the
    // eighth at 7 * 24 + 10 = 178.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(picture.pixelColor(i * 24 + 10, 10).rgb(), scheme.ansiColors[size_t(i)].rgb()) << i;
    // QColor's equality also compares the colour spec, hence the conversion to RGB.
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_EQ(pane->terminalPalette().foreground, scheme.foreground.toRgb());
}

TEST_F(TerminalPage, ScrollbackReachesEveryPaneAndShowsWholeNumbers) {
    open(Section::terminal);
    QSlider* slider = control<QSlider>(QStringLiteral("Scroll Buffer:"));
    ASSERT_TRUE(slider);
    EXPECT_EQ(valueNextTo(slider), QStringLiteral("10000"));
    LogCapture log;
    slider->setFocus();
    // One key step is 500 lines, from 10000 to 10500.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(settings().terminalScrollbackLines(), 10500);
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_EQ(pane->screen()->scrollbackCapacity(), 10500);
    // Compares the full list, so a second message for the one step would fail. It has to come
    // before Home and End, which change the value again.
    EXPECT_EQ(log.texts(appSettingsCategory), QStringList{QStringLiteral("Terminal scrollback lines updated: 10500")});
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(valueNextTo(slider), QStringLiteral("500"));
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(valueNextTo(slider), QStringLiteral("100000"));
    for (terminal::NotchTerminal* pane : panes())
        EXPECT_EQ(pane->screen()->scrollbackCapacity(), 100000);
}

TEST(TerminalPageLabels, ValueTextsAtTheEnds) {
    using namespace settings::page;
    EXPECT_EQ(percentText(0.1), QStringLiteral("10%"));
    EXPECT_EQ(percentText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(pointsText(8), QStringLiteral("8pt"));
    EXPECT_EQ(pointsText(24), QStringLiteral("24pt"));
    // A huge or broken value from a hand-edited file shows without an integer cast.
    EXPECT_FALSE(pointsText(1e300).isEmpty());
    // Converting NaN or 1e300 to an integer is undefined in C++; the exact text is left open and
    // only has to exist.
    EXPECT_FALSE(percentText(std::numeric_limits<double>::quiet_NaN()).isEmpty());
}

} // namespace
} // namespace orvanta::test
