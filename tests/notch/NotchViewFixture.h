#pragma once
// A notch model on a hand-advanced clock with its overlay window (regions only recorded) and notch view.
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "platform/OverlaySurface.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/AppFakes.h"
#include "support/MpdServer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::test {

class NotchViewFixture : public ::testing::Test {
  protected:
    NotchViewFixture() {
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
        // The notch's own behaviour is the subject here: no music, so showing the view changes no song name
        // (which would open the notch as a notification). Tests that turn it on settle that notification.
        settings().setEnableAppleMusicIntegration(false);
        // And where music is on, no daemon of the machine answers.
        qputenv("MPD_HOST", "127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(MpdServer::closedPort()));
    }
    ~NotchViewFixture() override {
        window.reset();
        notch::NotchViewRegistry::shared().clear();
    }

    // Builds the window over the whole screen and its view; register views before.
    notch::NotchView& build() {
        window =
            std::make_unique<overlay::NotchWindow>(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
        settle();
        return *view;
    }
    settings::AppSettings& settings() { return *model->appSettings(); }

    // Runs the model's deferred steps and waits for the notch to reach its size.
    void settle() {
        clock.advance(1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->isSettled() && view->size() == window->window()->size() && view->width() > 0; }, 10000));
    }
    // With music on, showing the view reads the player: without one the song name becomes "No Music", which
    // opens the collapsed notch as a 3 s notification. Waits for that and lets it close.
    void settleNowPlayingNotification() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->nowPlayingName().isEmpty(); }, 10000));
        ASSERT_TRUE(model->isExpanded());
        ASSERT_EQ(model->page(), notch::NotchPage::nowPlayingNotification);
        clock.advance(3.0);
        ASSERT_FALSE(model->isExpanded());
        settle();
    }
    // Clicks (or drags by `drag`) the widget under `point` of the view, as the window system would deliver it.
    void click(const QPointF& point, Qt::MouseButton button = Qt::LeftButton, QPointF drag = {}) {
        QWidget* target = view->childAt(point.toPoint());
        if (!target)
            target = view;
        const QPointF local = target->mapFrom(view, point);
        const QPointF global = view->mapToGlobal(point);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local + drag, global + drag, button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    void move(const QPointF& point) {
        QWidget* target = view->childAt(point.toPoint());
        if (!target)
            target = view;
        QMouseEvent event(QEvent::MouseMove, target->mapFrom(view, point), view->mapToGlobal(point), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static QPointF centreOf(const QWidget* widget, const QWidget* in) {
        return QRectF(widget->mapTo(in, QPoint()), widget->size()).center();
    }

    platform::ManualScheduler clock;
    FakeWorkspace workspace;
    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
    notch::NotchView* view = nullptr;
};

} // namespace orvanta::test
