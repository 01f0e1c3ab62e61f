#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "platform/X11.h"
#include "settings/AppSettings.h"
#include "support/ForeignWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/shape.h>

using namespace orvanta;
namespace x11 = platform::x11;

namespace {

QRegion shapeRegion(quint32 window, xcb_shape_kind_t kind) {
    xcb_connection_t* c = x11::connection();
    xcb_shape_get_rectangles_reply_t* reply =
        xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr);
    QRegion region;
    if (reply) {
        const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
    std::free(reply);
    return region;
}

class OverlayX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        model = std::make_unique<notch::NotchModel>();
        // No music: showing the view would change the song name and open the notch as a notification.
        model->appSettings()->setEnableAppleMusicIntegration(false);
        window = std::make_unique<overlay::NotchWindow>(model.get());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        window->setupScreenChangeMonitoring();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), 10000));
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
    }
    quint32 id() const { return quint32(window->window()->winId()); }
    bool settled() const { return view->isSettled(); }

    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
    notch::NotchView* view = nullptr;
};

TEST_F(OverlayX11Test, FloatsOnEveryDesktopOverThePrimaryScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The client geometry: Qt's frame margins come from the manager's frame window, which a loaded openbox can
    // report mid-reparent (the window has no frame, its extents are zero).
    const bool placed = QTest::qWaitFor([&] { return window->window()->geometry() == screen; }, 10000);
    const QRect frame = window->window()->geometry();
    EXPECT_TRUE(placed) << "at " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    auto hasState = [&](const char* state) {
        return x11::cardinalProperty(id(), "_NET_WM_STATE").contains(x11::atom(state));
    };
    const QList<quint32> supported = x11::cardinalProperty(x11::rootWindow(), "_NET_SUPPORTED");
    for (const char* state :
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        // Window managers drop the states they do not know (openbox shows a window on every desktop through
        // its desktop number alone).
        if (supported.contains(x11::atom(state))) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return hasState(state); }, 5000)) << state;
        }
    }
    EXPECT_TRUE(supported.contains(x11::atom("_NET_WM_STATE_ABOVE")));
    EXPECT_EQ(x11::cardinalProperty(id(), "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu});
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Orvanta"));
}

TEST_F(OverlayX11Test, TakesThePointerOnlyOnTheNotch) {
    test::ForeignWindow beneath("Beneath", QRect(0, 0, 1600, 900));
    ASSERT_TRUE(beneath.activate());
    window->orderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(); }, 5000));

    // The input region is the notch outline, the rest of the screen goes through.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shapeRegion(id(), XCB_SHAPE_SK_INPUT) == view->hitRegion(); }, 5000));
    const QRect notch = view->bodyRect().toRect();
    EXPECT_TRUE(shapeRegion(id(), XCB_SHAPE_SK_INPUT).boundingRect().width() < 1000);

    ASSERT_TRUE(test::ForeignWindow::run({"mousemove", "300", "600", "click", "1"}));
    EXPECT_TRUE(beneath.waitForClick()) << "a click beside the notch reaches the window beneath";
    EXPECT_FALSE(model->isExpanded());

    // Without a compositor only the painted notch is part of the window's outline.
    EXPECT_FALSE(x11::hasCompositingManager());
    EXPECT_EQ(shapeRegion(id(), XCB_SHAPE_SK_BOUNDING), view->paintedRegion());

    // Hovering highlights and makes the window take the pointer; a click opens the notch.
    beneath.takeClicks();
    ASSERT_TRUE(test::ForeignWindow::run(
        {"mousemove", QString::number(notch.center().x()), QString::number(notch.top() + 10)}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->isHighlighted(); }, 5000));
    EXPECT_FALSE(window->ignoresMouseEvents());
    ASSERT_TRUE(test::ForeignWindow::run({"click", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->isExpanded(); }, 5000));
    EXPECT_EQ(beneath.takeClicks(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return settled(); }, 5000));
    EXPECT_EQ(view->bodyRect().size(), QSizeF(model->width(), model->height()));

    // Leaving the panel lets clicks through again at once; the highlight goes 0.25 s later.
    ASSERT_TRUE(test::ForeignWindow::run({"mousemove", "50", "850"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->ignoresMouseEvents(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isHighlighted(); }, 5000));
    ASSERT_TRUE(test::ForeignWindow::run({"click", "1"}));
    EXPECT_TRUE(beneath.waitForClick());
}

TEST_F(OverlayX11Test, WithACompositorTheWindowStaysWhole) {
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([] { return x11::hasCompositingManager(); }, 5000));
    // The surface asks again at most once a second.
    QTest::qWait(1100);
    model->onMouseOver();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shapeRegion(id(), XCB_SHAPE_SK_BOUNDING).boundingRect().size() == screen.size(); }, 5000));
    compositor.terminate();
    compositor.waitForFinished();
}

} // namespace
