// The effects on a real X server with a compositor: what the notch's drawing puts on the screen.
#include "effects/EffectsTestSupport.h"
#include "effects/VisualEffects.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "platform/X11.h"
#include "settings/AppSettings.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// SetUp keeps a strict order: the compositor runs first, then the effects are registered, and the
// model exists before the window that points to it. Each test then changes a setting and compares
// what the screen shows.
class EffectsX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        compositor.start(QStringLiteral("xcompmgr"), {});
        ASSERT_TRUE(compositor.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([] { return platform::x11::hasCompositingManager(); }, 5000));
        // The effects run on a clock of their own that stands still unless moved.
        effects::registerVisualEffects(time.environment);
        model = std::make_unique<notch::NotchModel>();
        window = std::make_unique<overlay::NotchWindow>(model.get());
        // The window asks this function for its content, so the view is made inside it and the
        // test fetches it from the window afterwards.
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), 10000));
        // The cast holds because the function above makes a NotchView.
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled() && view->width() == 1600; }, 10000));
        // The window stays whole once the overlay has seen the compositor (it asks at most once a second).
        QTest::qWait(1200);
        model->onMouseOver();
        model->onMouseOut();
    }
    void TearDown() override {
        // The window goes before the model, because it and its view were given a bare pointer to
        // it.
        window.reset();
        model.reset();
        // The registry is shared by the whole process, while the clock given to the effects dies
        // with this fixture.
        notch::NotchViewRegistry::shared().clear();
        compositor.terminate();
        compositor.waitForFinished();
    }
    // Window 0 is the root window, so the shot shows the screen as composited, not just what the
    // notch painted.
    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    QProcess compositor;
    test::EffectsClock time;
    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
    // Not owned: it belongs to the window's content and is gone once the window is reset.
    notch::NotchView* view = nullptr;
};

TEST_F(EffectsX11Test, TheExpandedPlasmaFillsThePanelBetweenItsBlackBands) {
    model->appSettings()->setNotchBackground(QStringLiteral("plasma"));
    // A fixed time gives the plasma the same picture on each run.
    time.at(3);
    model->expand(notch::NotchPage::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled() && view->backgroundLayer(); }, 5000));
    QTest::qWait(500);
    const QImage shot = screen();
    const QRectF body = view->bodyRect();
    auto dark = [](const QColor& c) { return c.red() + c.green() + c.blue() < 20; };
    EXPECT_TRUE(dark(shot.pixelColor(QPointF(body.center().x(), 4).toPoint()))) << "under the physical notch";
    EXPECT_TRUE(dark(shot.pixelColor(QPointF(body.center().x() - 120, body.bottom() - 15).toPoint())))
        << "the bottom band";
    const QRect middle = QRectF(body.left() + 20, body.top() + 120, body.width() - 40, 150).toRect();
    // The area is 150 high, so this asks for colour in more than two thirds of its pixels.
    EXPECT_GT(test::countPixels(shot, middle, [&](const QColor& c) { return !dark(c); }), middle.width() * 100)
        << "colour in between";
}

TEST_F(EffectsX11Test, MatrixGlyphsFallBelowTheNotch) {
    model->appSettings()->setSpecialEffect(settings::SpecialEffect::matrix);
    ASSERT_TRUE(view->effectLayer());
    QTest::qWait(1000);
    const QRectF body = view->bodyRect();
    const QRect below = QRectF(body.left() - 20, body.bottom() + 2, body.width() + 40, 220).toRect();
    // Green has to be more than twice both red and blue, which rules out white and grey pixels of
    // the desktop.
    const int green = test::countPixels(screen(), below, [](const QColor& c) {
        return c.green() > 90 && c.green() > 2 * c.red() && c.green() > 2 * c.blue();
    });
    EXPECT_GT(green, 30);
}

TEST_F(EffectsX11Test, StarsShowOutsideTheNotchsOutline) {
    const QRectF body = view->bodyRect();
    const QRect below = QRectF(body.left() - 80, body.bottom() + 3, body.width() + 160, 200).toRect();
    // Taken before the effect is switched on and cut to the same rectangle as the later shot, so
    // the pixels can be compared one by one.
    const QImage before = screen().copy(below);
    model->appSettings()->setSpecialEffect(settings::SpecialEffect::stars);
    ASSERT_TRUE(view->effectLayer());
    QTest::qWait(1500);
    const QImage after = screen().copy(below);
    // Black stars in a white glow, wherever they have fallen to.
    int changed = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            changed += std::abs(after.pixelColor(x, y).lightness() - before.pixelColor(x, y).lightness()) > 30;
    EXPECT_GT(changed, 20);
    EXPECT_FALSE(view->hitRegion().intersects(below)) << "the particles take no clicks";
}

} // namespace
