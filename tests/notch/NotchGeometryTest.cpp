/*
 * Checks the sizes of the notch, first through plain functions and then through NotchModel. The
 * functions take a NotchGeometryInput whose defaults describe an idle, collapsed notch, so a case
 * sets just the fields it is about. The PanelSizeTest fixture runs a model on a manual clock and a
 * replaceable screen frame, which lets the tests step through the delayed save and the clamping to
 * 90% of the screen. A panel size changed through the model reaches the settings at once and the
 * file a second later.
 */
#include "notch/NotchGeometry.h"
#include "notch/NotchModel.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace orvanta;
using notch::NotchGeometryInput;
using notch::NotchPage;
using settings::IdleNotchMusicStyle;

namespace {
NotchGeometryInput expandedOn(NotchPage page, double fx = 1, double fy = 1) {
    NotchGeometryInput in;
    in.isExpanded = true;
    in.page = page;
    in.factors = {fx, fy};
    return in;
}

// Each factor scales its own axis: the terminal page's 1000 × 690 becomes 1500 × 345 with 1.5 and
// 0.5. The highlight padding is zero on these pages.
TEST(NotchGeometry, ExpandedSizesByPage) {
    struct Case {
        NotchPage page;
        double width;
        double height;
    };
    const Case cases[] = {
        {NotchPage::main, 840, 640},
        {NotchPage::terminal, 1000, 690},
        {NotchPage::agent, 970, 728},
        {NotchPage::music, 600, 400},
        {NotchPage::nowPlayingNotification, 600, 400},
        {NotchPage::settings, 600, 400},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(notch::notchWidth(expandedOn(c.page)), c.width) << notch::toString(c.page).toStdString();
        EXPECT_DOUBLE_EQ(notch::notchHeight(expandedOn(c.page)), c.height) << notch::toString(c.page).toStdString();
        EXPECT_DOUBLE_EQ(notch::notchWidth(expandedOn(c.page, 1.5, 0.5)), c.width * 1.5);
        EXPECT_DOUBLE_EQ(notch::notchHeight(expandedOn(c.page, 1.5, 0.5)), c.height * 0.5);
        EXPECT_EQ(notch::notchHighlightedPadding(expandedOn(c.page)), QSizeF(0, 0));
    }
}

// At factor 1 the widened rows fit 120 + 5.5 per character: 40 give 340 and 20 give 230. Ten
// characters would come to 175, so the plain width of 220 holds as a floor. Highlighting adds 16
// to the width and 15 to the height, and it takes precedence over the minimal setting.
TEST(NotchGeometry, CollapsedSizes) {
    struct Case {
        const char* name;
        bool highlighted;
        bool minimal;
        std::optional<QString> line;
        std::optional<QString> command;
        bool lineDisplay;
        double fy;
        double width;
        double height;
    };
    const QString forty(40, QLatin1Char('x'));
    const QString ten(10, QLatin1Char('x'));
    // The last row has 40 code units but 20 graphemes, each an e with a combining accent; counting
    // units would give 340 rather than 230.
    const Case cases[] = {
        {"plain", false, false, {}, {}, true, 1, 220, 39},
        {"highlighted", true, false, {}, {}, true, 1, 236, 54},
        {"idle minimal", false, true, {}, {}, true, 1, 200, 38},
        {"idle minimal is capped at 39.6", false, true, {}, {}, true, 2, 200, 39.6},
        {"minimal setting while highlighted", true, true, {}, {}, true, 1, 236, 54},
        {"a line of 40 characters", false, false, forty, {}, true, 1, 340, 39},
        {"a line of 10 characters", false, false, ten, {}, true, 1, 220, 39},
        {"the command when there is no line", false, false, {}, forty, true, 1, 340, 39},
        {"the line before the command", false, false, ten, forty, true, 1, 220, 39},
        {"no widening with the display off", false, false, forty, {}, false, 1, 220, 39},
        {"graphemes, not code units", false, false, QString::fromUtf8("e\u0301").repeated(20), {}, true, 1, 230, 39},
    };
    for (const Case& c : cases) {
        NotchGeometryInput in;
        in.isHighlighted = c.highlighted;
        in.extremelyMinimalNotch = c.minimal;
        in.currentLine = c.line;
        in.currentCommand = c.command;
        in.enableCurrentLineDisplay = c.lineDisplay;
        in.factors = {1, c.fy};
        EXPECT_DOUBLE_EQ(notch::notchWidth(in), c.width) << c.name;
        // The capped row already holds its final height, 38 × 2 = 76 cut to 39.6, so the factor
        // must not be applied to it again.
        EXPECT_DOUBLE_EQ(notch::notchHeight(in), c.height * (c.height == 39.6 ? 1 : c.fy)) << c.name;
    }
    NotchGeometryInput in;
    in.isHighlighted = true;
    in.factors = {1.5, 2};
    // The padding scales with the factors as well, from 12 × 6 to 18 × 12.
    EXPECT_EQ(notch::notchHighlightedPadding(in), QSizeF(18, 12));
    EXPECT_DOUBLE_EQ(notch::notchWidth(in), 236 * 1.5);
}

// A collapsed side is 40 wide, 56 for two of the music styles, 140 once there is activity to show
// and 0 when idle and minimal. Music widens it when its name is shown, and a command when the line
// display is on.
TEST(NotchGeometry, SideWidth) {
    struct Case {
        const char* name;
        std::function<void(NotchGeometryInput&)> set;
        double width;
    };
    // The icon adds what it has beyond 18, so 24 gives 40 + 6. A factor of 0.8 brings an extra
    // 1.2, making 38.4, while 1.25 takes 40 to 50 with no extra.
    const Case cases[] = {
        {"idle, artwork styles", [](NotchGeometryInput&) {}, 40},
        {"idle, separated",
         [](NotchGeometryInput& in) { in.idleNotchMusicStyle = IdleNotchMusicStyle::oscillatorAndArtworkSeparated; },
         56},
        {"idle, oscillator",
         [](NotchGeometryInput& in) { in.idleNotchMusicStyle = IdleNotchMusicStyle::onlyOscillator; }, 56},
        {"idle, artwork only",
         [](NotchGeometryInput& in) { in.idleNotchMusicStyle = IdleNotchMusicStyle::onlyArtwork; }, 40},
        {"highlighted", [](NotchGeometryInput& in) { in.isHighlighted = true; }, 140},
        {"idle minimal", [](NotchGeometryInput& in) { in.extremelyMinimalNotch = true; }, 0},
        {"a running command", [](NotchGeometryInput& in) { in.currentCommand = QStringLiteral("make"); }, 140},
        {"a command with the line display off",
         [](NotchGeometryInput& in) {
             in.currentCommand = QStringLiteral("make");
             in.enableCurrentLineDisplay = false;
         },
         40},
        {"the assistant working", [](NotchGeometryInput& in) { in.assistantWorking = true; }, 140},
        {"a model download", [](NotchGeometryInput& in) { in.modelDownloading = true; }, 140},
        {"music with its name shown",
         [](NotchGeometryInput& in) {
             in.nowPlaying = true;
             in.showNowPlayingName = true;
         },
         140},
        {"music alone", [](NotchGeometryInput& in) { in.nowPlaying = true; }, 40},
        {"icon size 24 adds 6", [](NotchGeometryInput& in) { in.notchIconSize = 24; }, 46},
        {"icon size below 18 adds nothing", [](NotchGeometryInput& in) { in.notchIconSize = 12; }, 40},
        {"x factor 0.8",
         [](NotchGeometryInput& in) {
             in.factors = {0.8, 1};
         },
         0.8 * 40 * 1.2},
        {"x factor 1.25",
         [](NotchGeometryInput& in) {
             in.factors = {1.25, 1};
         },
         50},
    };
    for (const Case& c : cases) {
        NotchGeometryInput in;
        c.set(in);
        EXPECT_NEAR(notch::notchSideWidth(in), c.width, 1e-9) << c.name;
    }
}

TEST(NotchGeometry, DisplayFactorsAndPanelBounds) {
    using notch::DisplayMode;
    // With no modes, or with a mode of zero size that could not serve as a divisor, both factors
    // are 1.
    EXPECT_EQ(notch::displayResolutionFactors({1512, 982}, {}), (notch::DisplayResolutionFactors{1, 1}));
    EXPECT_EQ(notch::displayResolutionFactors({1512, 982}, {{0, 0}}), (notch::DisplayResolutionFactors{1, 1}));
    // The largest mode decides; on equal area the first wins.
    const auto f = notch::displayResolutionFactors({1512, 982}, {{1024, 768}, {3024, 1964}, {1964, 3024}});
    // 3024 × 1964 and 1964 × 3024 have the same area, so the earlier one sets the divisors; both
    // factors come to about 0.84.
    EXPECT_NEAR(f.x, 1512 / (3024 * 0.5949074074074074), 1e-12);
    EXPECT_NEAR(f.y, 982 / (1964 * 0.5948970456580125), 1e-12);
    // No notched built-in display on Linux.
    EXPECT_EQ(notch::computeDisplayResolutionFactors(), (notch::DisplayResolutionFactors{1, 1}));

    // The bounds are 90% of the screen, 0.9 × 1512 = 1360.8 and 0.9 × 982 = 883.8; without a
    // screen they fall back to fixed sizes.
    EXPECT_DOUBLE_EQ(notch::maxPanelWidth(QRectF(0, 0, 1512, 982)), 1360.8);
    EXPECT_DOUBLE_EQ(notch::maxPanelHeight(QRectF(0, 0, 1512, 982)), 883.8);
    EXPECT_DOUBLE_EQ(notch::maxPanelWidth(std::nullopt), 1400);
    EXPECT_DOUBLE_EQ(notch::maxPanelHeight(std::nullopt), 900);
}

class PanelSizeTest : public ::testing::Test {
  protected:
    PanelSizeTest() {
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        // Reads screen when called, so assigning to it later changes what the model sees without
        // building a new model.
        environment.mainScreenFrame = [this] { return screen; };
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
        settingsFile = model->appSettings()->filePath();
    }
    QByteArray fileContents() const {
        QFile file(settingsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The clock, the workspace and the screen are declared ahead of model and so are destroyed
    // after it; the environment given to the model points to the first two and its callback reads
    // the third.
    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    std::optional<QRectF> screen = QRectF(0, 0, 1512, 982);
    std::unique_ptr<notch::NotchModel> model;
    QString settingsFile;
};

TEST_F(PanelSizeTest, ModelGeometryFollowsItsState) {
    EXPECT_DOUBLE_EQ(model->width(), 220);
    EXPECT_DOUBLE_EQ(model->height(), 39);
    EXPECT_DOUBLE_EQ(model->sideWidth(), 40);
    model->setIsHighlighted(true);
    EXPECT_DOUBLE_EQ(model->width(), 236);
    EXPECT_EQ(model->highlightedPadding(), QSizeF(12, 6));
    model->expand(NotchPage::terminal);
    EXPECT_DOUBLE_EQ(model->width(), model->appSettings()->notchTerminalWidth());
    EXPECT_DOUBLE_EQ(model->maxTerminalWidth(), 1360.8);
    EXPECT_DOUBLE_EQ(model->maxAgentHeight(), 883.8);
    // The bounds follow the frame on the next call, with no screen change announced to the model.
    screen.reset();
    EXPECT_DOUBLE_EQ(model->maxAgentWidth(), 1400);
    EXPECT_DOUBLE_EQ(model->maxTerminalHeight(), 900);
}

TEST_F(PanelSizeTest, SizeUpdatesAreSavedOnceASecondAfterTheLast) {
    model->updateTerminalSize(800, 500);
    EXPECT_DOUBLE_EQ(model->appSettings()->notchTerminalWidth(), 800) << "applied at once";
    // The notch is collapsed, so the new panel size doesn't show in its current width.
    EXPECT_DOUBLE_EQ(model->width(), 220);
    clock.advance(0.5);
    model->updateTerminalSize(900, 600);
    clock.advance(0.99);
    EXPECT_FALSE(fileContents().contains("\"notchTerminalWidth\" : 900")) << fileContents().toStdString();
    // At 1.49 s the first update's own second has passed, so a save still pending means the second
    // update replaced the first one's wait.
    EXPECT_TRUE(model->isTerminalSizeSavePending());
    clock.advance(0.01);
    EXPECT_FALSE(model->isTerminalSizeSavePending());
    const QByteArray saved = fileContents();
    EXPECT_TRUE(saved.contains("900")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("600")) << saved.toStdString();

    model->updateAgentSize(700, 450);
    clock.advance(1.0);
    EXPECT_TRUE(fileContents().contains("700"));
    EXPECT_TRUE(fileContents().contains("450"));
}

// The two panels are treated differently. The terminal's stored size is kept and just the
// displayed one is held, so 2000 comes back on the larger screen, whose bound is 0.9 × 2560 =
// 2304. The agent's size is overwritten in the settings when it doesn't fit.
TEST_F(PanelSizeTest, ScreenChangesClampPanelsThatNoLongerFit) {
    test::LogCapture log;
    model->appSettings()->setNotchTerminalWidth(2000);
    model->appSettings()->setNotchAgentHeight(500);
    model->expand(NotchPage::terminal);
    EXPECT_DOUBLE_EQ(model->width(), 2000) << "not held before the first screen change";
    model->updateDisplayResolutionFactors();
    // The terminal panel is held within the screen for display; the size the user chose stays stored, unsaved.
    EXPECT_EQ(model->terminalPanelSize(), QSizeF(1360.8, 690));
    EXPECT_DOUBLE_EQ(model->width(), 1360.8);
    EXPECT_DOUBLE_EQ(model->appSettings()->notchTerminalWidth(), 2000);
    EXPECT_FALSE(model->isTerminalSizeSavePending());
    EXPECT_TRUE(log.contains(QStringLiteral("Terminal width clamped to 1360.800000 (90% of screen width)")));
    // The height of 690 is below the bound of 883.8, so the width alone is clamped.
    EXPECT_FALSE(log.contains(QStringLiteral("Terminal height clamped")));
    EXPECT_FALSE(log.contains(QStringLiteral("Agent"))) << "a size inside the bounds is neither changed nor logged";
    EXPECT_FALSE(log.contains(QStringLiteral("Display resolution factors updated")));
    screen = QRectF(0, 0, 2560, 1440);
    model->updateDisplayResolutionFactors();
    EXPECT_EQ(model->terminalPanelSize(), QSizeF(2000, 690)) << "back when the screen allows it";

    screen = QRectF(0, 0, 1000, 500);
    model->updateDisplayResolutionFactors();
    // The bounds are now 900 × 450, so the agent's stored height of 500 no longer fits, and this
    // time the settings themselves change.
    EXPECT_DOUBLE_EQ(model->appSettings()->notchAgentWidth(), 900);
    EXPECT_DOUBLE_EQ(model->appSettings()->notchAgentHeight(), 450);
    EXPECT_TRUE(log.contains(QStringLiteral("Agent width clamped to 900.000000 (90% of screen width)")));
    EXPECT_TRUE(log.contains(QStringLiteral("Agent height clamped to 450.000000 (90% of screen height)")));
}

} // namespace
