// The notch on a real X server: the liquid outline follows the real pointer, and the notch's drawing reaches
// the screen.
#include "effects/AnimatedIconView.h"
#include "effects/VisualEffects.h"
#include "notch/LiquidFormTracker.h"
#include "notch/NotchLeftSide.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/ForeignWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

class NotchViewX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        model = std::make_unique<notch::NotchModel>();
        // No music: showing the view would change the song name and open the notch as a notification.
        model->appSettings()->setEnableAppleMusicIntegration(false);
        window = std::make_unique<overlay::NotchWindow>(model.get());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), 10000));
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled() && view->width() == 1600; }, 10000));
    }
    static bool pointerTo(QPointF point) {
        return test::ForeignWindow::run(
            {"mousemove", QString::number(int(point.x())), QString::number(int(point.y()))});
    }
    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
    notch::NotchView* view = nullptr;
};

TEST_F(NotchViewX11Test, TheLiquidOutlineBulgesTowardsThePointerAndSettlesWhenItLeaves) {
    model->appSettings()->setLiquidFormSensitivity(1.0);
    model->appSettings()->setEnableLiquidFormMode(true);
    model->updateLiquidFormMode();
    const QRectF body = view->bodyRect();
    // Below the notch's right half, within reach but off the notch (no hover).
    ASSERT_TRUE(pointerTo(QPointF(body.center().x() + body.width() / 4, body.bottom() + 40)));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view->paintedRegion().boundingRect().bottom() > body.bottom() + 4; }, 5000))
        << "the bottom edge sags towards the pointer";
    EXPECT_GT(model->liquidFormTracker()->deformX(), 0);
    EXPECT_FALSE(model->isHighlighted());
    // The sag is on the screen, below the notch's rectangle, under the pointer's side.
    const QPoint underBump(int(body.center().x() + body.width() * 0.3), int(body.bottom()) + 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen().pixelColor(underBump) == QColor(Qt::black); }, 5000));

    ASSERT_TRUE(pointerTo(QPointF(100, 800)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->liquidFormTracker()->deformAmount() == 0; }, 10000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view->paintedRegion().boundingRect().bottom() <= body.bottom() + 1; }, 5000));

    // Off, the outline is the fixed one whatever the tracker holds, and the tracker stops.
    model->appSettings()->setEnableLiquidFormMode(false);
    model->updateLiquidFormMode();
    EXPECT_FALSE(model->liquidFormTracker()->isTracking());
    EXPECT_FALSE(view->liquidNotchShape().liquid);
}

TEST_F(NotchViewX11Test, TheExpandedPanelAndItsBarReachTheScreen) {
    test::ForeignWindow beneath("Beneath", QRect(0, 0, 1600, 900));
    model->appSettings()->setNotchBackground(QStringLiteral("black"));
    model->expand(notch::NotchPage::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, 5000));
    const QRectF body = view->bodyRect();
    EXPECT_EQ(body.size(), QSizeF(600, 400));
    // Settled is the notch's state; its frame reaches the server a moment later on a loaded machine.
    QImage shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = screen();
            return shot.pixelColor(body.center().toPoint()) == QColor(Qt::black);
        },
        5000));
    EXPECT_EQ(shot.pixelColor(QPoint(int(body.left()) - 20, 200)), QColor(Qt::white))
        << "beside it, the window beneath";
    // The gear of the selected settings page is drawn in the bar's right end, brighter than the black.
    int bright = 0;
    for (int x = int(body.right()) - 30; x < int(body.right()) - 6; ++x)
        for (int y = 8; y < 30; ++y)
            bright += shot.pixelColor(x, y).lightness() > 100;
    EXPECT_GT(bright, 10);
}

// The icon's frames go straight into the window: what reaches the screen must be what the window's own repaint
// of the same frame puts there, over the plain collapsed notch and the hovered one alike.
TEST_F(NotchViewX11Test, TheIconsFramesWrittenStraightToTheWindowAreThoseItsRepaintDraws) {
    platform::ManualScheduler clock;
    clock.advance(5);
    effects::registerVisualEffects({&clock, [] { return 7u; }});
    struct Unregister {
        ~Unregister() { notch::NotchViewRegistry::shared().clear(); }
    } unregister;
    model->appSettings()->setNotchIcon(QStringLiteral("transflag"));
    model->appSettings()->setNotchIcon(QStringLiteral("ufo"));
    notch::LeftSideView* side = view->leftSide();
    auto* icon = qobject_cast<effects::AnimatedIconView*>(side->iconLayer());
    ASSERT_TRUE(icon);
    // Its frames come from here alone.
    icon->setRunning(false);
    QTest::qWait(100);
    const auto grab = [&] {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const QRect area(side->mapToGlobal(QPoint()), side->size());
        return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto frames = [&](const char* state) {
        const QImage before = grab();
        QImage written;
        for (int frame = 0; frame < 3; ++frame) {
            const int direct = side->directFrames();
            // Two frames: the second over what the first kept of the notch under the icon.
            for (int tick = 0; tick < 2; ++tick) {
                clock.advance(1.0 / 30);
                icon->updateAnimation();
            }
            EXPECT_EQ(side->directFrames(), direct + 2) << state;
            written = grab();
            side->repaint();
            const QImage repainted = grab();
            EXPECT_EQ(written, repainted) << state << ", frame " << frame;
        }
        EXPECT_NE(written, before) << state << ": the saucer moved (each tick glides from where the last one left)";
    };
    frames("collapsed");
    model->setIsHighlighted(true);
    QTest::qWait(600);
    frames("hovered");

    // Off the screen, a frame takes the usual way.
    window->window()->hide();
    QTest::qWait(100);
    const int direct = side->directFrames();
    icon->updateAnimation();
    EXPECT_EQ(side->directFrames(), direct);
}

} // namespace
