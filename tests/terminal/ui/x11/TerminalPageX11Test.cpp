// The terminal page in the notch on a real X server: it takes the keyboard, panes take the focus from real
// clicks, and the corner handle follows a real drag. With ORVANTA_SCREENSHOT_DIR set, the screens are written
// there.
#include "app/NotchWindow.h"
#include "app/x11/ForeignWindow.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "settings/AppSettings.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/NotchTerminalView.h"
#include "terminal/ui/ResizerButton.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using terminal::NotchTerminal;
using terminal::SplitAxis;
using terminal::ui::NotchTerminalView;

namespace {

constexpr int deadlineMs = 30000;

class TerminalPageX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        qputenv("SHELL", "/bin/bash");
        terminal::ui::registerTerminalPage();
        model = std::make_unique<notch::NotchModel>();
        window = std::make_unique<app::NotchWindow>(model.get());
        window->setupWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), 10000));
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
        model->expand(notch::NotchPage::terminal);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (panel = view->findChild<NotchTerminalView*>()) != nullptr; }, deadlineMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, deadlineMs));
    }
    void TearDown() override {
        window = nullptr;
        model = nullptr;
        notch::NotchViewRegistry::shared().clear();
    }

    bool waitForPrompts() const {
        for (const auto& session : model->terminalSessions())
            for (const auto& pane : session->allPanes()) {
                NotchTerminal* widget = model->terminals().value(pane->id());
                if (!widget || !QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, deadlineMs))
                    return false;
            }
        QTest::qWait(200);
        return true;
    }
    QImage shot(const QString& name) const {
        QCoreApplication::processEvents();
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QByteArray dir = qgetenv("ORVANTA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
        return image;
    }
    static QPoint onScreen(QWidget* widget, QPoint point) { return widget->mapToGlobal(point); }
    static bool xdotool(const QStringList& arguments) { return test::ForeignWindow::run(arguments); }
    static bool pointerTo(QPoint point) {
        return xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    }
    static int inkIn(const QImage& image, const QRect& rect) {
        int ink = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                ink += qGray(image.pixel(x, y)) > 90;
        return ink;
    }
    QRect onScreenRect(QWidget* widget) const { return QRect(widget->mapToGlobal(QPoint()), widget->size()); }

    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<app::NotchWindow> window;
    notch::NotchView* view = nullptr;
    NotchTerminalView* panel = nullptr;
};

} // namespace

TEST_F(TerminalPageX11Test, ThePageOpensInTheNotchAndTakesTheKeyboard) {
    EXPECT_EQ(panel->size(), QSize(1000, 690));
    ASSERT_TRUE(waitForPrompts());
    NotchTerminal* terminal = model->currentTerminal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->hasFocus(); }, deadlineMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "echo typed-through-x"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return terminal->lastCommandOutput().value_or(QString()).contains("typed-through-x"); }, deadlineMs));
    const QImage image = shot(QStringLiteral("x11-terminal-one-tab"));
    EXPECT_GT(inkIn(image, onScreenRect(terminal)), 100);
}

TEST_F(TerminalPageX11Test, APaneTakesTheFocusFromARealClick) {
    model->splitPane(SplitAxis::horizontal);
    const auto top = model->terminalSessions().front()->allPanes();
    model->terminalSessions().front()->setFocusedPaneId(top[0]->id());
    model->splitPane(SplitAxis::vertical);
    model->terminalSessions().front()->setFocusedPaneId(top[1]->id());
    model->splitPane(SplitAxis::vertical);
    ASSERT_TRUE(waitForPrompts());
    const auto panes = model->terminalSessions().front()->allPanes();
    ASSERT_EQ(panes.size(), 4u);
    NotchTerminal* first = model->terminals().value(panes[0]->id());
    ASSERT_TRUE(pointerTo(onScreen(first, QPoint(40, 40))));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }, deadlineMs));
    EXPECT_EQ(model->terminalSessions().front()->focusedPaneId(), panes[0]->id());
    const QImage image = shot(QStringLiteral("x11-terminal-split-2x2"));
    for (const auto& pane : panes)
        EXPECT_GT(inkIn(image, onScreenRect(model->terminals().value(pane->id()))), 50);
}

TEST_F(TerminalPageX11Test, TheCornerFollowsARealDrag) {
    ASSERT_TRUE(waitForPrompts());
    terminal::ui::ResizerButton* handle = panel->resizer();
    const QPoint start = onScreen(handle, QPoint(8, 8));
    ASSERT_TRUE(pointerTo(start));
    ASSERT_TRUE(xdotool({"mousedown", "1"}));
    // One fast drag that stops: a few large moves, then the pointer rests. The corner must be under it, not
    // somewhere on the way (the centred panel grows on both sides, by twice the pointer's travel in width).
    for (const QPoint step : {QPoint(25, 10), QPoint(45, 40), QPoint(60, 60)}) {
        ASSERT_TRUE(pointerTo(start + step));
        QTest::qWait(5);
    }
    const QPoint end = start + QPoint(60, 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTerminalResizing(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->appSettings()->notchTerminalHeight() == 690 + 60; }, deadlineMs));
    QTest::qWait(300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, deadlineMs));
    shot(QStringLiteral("x11-terminal-resizing"));
    EXPECT_EQ(onScreen(handle, QPoint(8, 8)), end) << "the corner is under the resting pointer";
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTerminalResizing(); }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, deadlineMs));
    EXPECT_EQ(onScreen(handle, QPoint(8, 8)), end);
    EXPECT_EQ(model->appSettings()->notchTerminalWidth(), 1000 + 120);
    EXPECT_EQ(model->appSettings()->notchTerminalHeight(), 690 + 60);
    shot(QStringLiteral("x11-terminal-resized"));
}
