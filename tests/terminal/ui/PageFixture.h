#pragma once
// A notch model whose tabs run real shells, on a clock the test advances, with a screen the test chooses;
// and pointer events sent the way the window system routes them (positions from screen coordinates, so a
// widget that moves between events sees the pointer where it really is).
#include "notch/NotchModel.h"
#include "overlay/PerformanceManager.h"
#include "platform/Scheduler.h"
#include "support/AppFakes.h"
#include "terminal/NotchTerminal.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvanta::test {

constexpr int uiDeadlineMs = 30000;

class PageFixture : public ::testing::Test {
  protected:
    PageFixture() : performance(&lowPower, &clock) { resetModel("/bin/bash"); }

    // A fresh model whose tabs run `shell`.
    void resetModel(const char* shell) {
        qputenv("SHELL", shell);
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        environment.performanceManager = &performance;
        environment.mainScreenFrame = [this] { return screen; };
        model.reset();
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
    }

    terminal::TerminalSessionPtr tab(int index) const { return model->terminalSessions().at(index); }
    terminal::NotchTerminal* widgetOf(const terminal::TerminalPanePtr& pane) const {
        return model->terminals().value(pane->id());
    }
    void showOnTerminalPage() {
        model->setIsExpanded(true);
        model->setPage(notch::NotchPage::terminal);
    }
    static void activate(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    platform::ManualScheduler clock;
    FakeWorkspace workspace;
    FakeLowPowerMode lowPower;
    overlay::PerformanceManager performance;
    std::optional<QRectF> screen = QRectF(0, 0, 1600, 1000);
    std::unique_ptr<notch::NotchModel> model;
};

// One pointer event at a screen position, delivered to `target` (the widget that has the pointer, or the one
// the press grabbed it for).
inline void sendMouse(QWidget* target, QEvent::Type type, const QPointF& global, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), target->window()->mapFromGlobal(global), global, button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at `from` (a position of `target`), moves through each step (screen offsets from the press) and
// releases at the last one unless told to keep the button down.
inline void drag(QWidget* target, const QPointF& from, const QList<QPointF>& steps, bool release = true) {
    const QPointF start = target->mapToGlobal(from);
    sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (const QPointF& step : steps)
        sendMouse(target, QEvent::MouseMove, start + step, Qt::NoButton, Qt::LeftButton);
    if (release)
        sendMouse(target, QEvent::MouseButtonRelease, start + (steps.isEmpty() ? QPointF() : steps.last()),
                  Qt::LeftButton, Qt::NoButton);
}

} // namespace orvanta::test
