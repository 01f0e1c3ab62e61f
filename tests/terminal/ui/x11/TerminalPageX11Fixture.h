/*
 * Builds the notch model and its overlay window for a test, expands the notch to the terminal page
 * and takes both down again afterwards. Setup runs from model to window to view to panel, each
 * step needing the one before, and ends once the view has settled. Tests then send real input with
 * the X tools and poll the model or the widgets until the effect shows. Setup does not wait for
 * the shells, so a test that types into one calls waitForPrompts() first.
 */
#pragma once
// The notch open on the terminal page on a real X server, its tabs running bash; the X tools to drive it and
// screenshots (written to ORVANTA_SCREENSHOT_DIR when set).
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "notch/NotchViewRegistry.h"
#include "overlay/NotchWindow.h"
#include "support/ForeignWindow.h"
#include "terminal/NotchTerminal.h"
#include "terminal/ui/NotchTerminalView.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanta::test {

// An upper bound for polling, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int x11DeadlineMs = 30000;

class TerminalPageX11Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        qputenv("SHELL", "/bin/bash");
        terminal::ui::registerTerminalPage();
        model = std::make_unique<notch::NotchModel>();
        window = std::make_unique<overlay::NotchWindow>(model.get());
        window->setupWindow([&] { return new notch::NotchView(model.get()); });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), 10000));
        view = static_cast<notch::NotchView*>(window->contentView()->rootView());
        model->expand(notch::NotchPage::terminal);
        // The predicate assigns panel on each poll, so the search that succeeds also leaves the
        // pointer set.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (panel = view->findChild<terminal::ui::NotchTerminalView*>()) != nullptr; },
            x11DeadlineMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, x11DeadlineMs));
    }
    void TearDown() override {
        // The window was built on a raw pointer to the model, so it goes first. The shared
        // registry outlives the fixture and is emptied because each SetUp registers the page
        // again.
        window = nullptr;
        model = nullptr;
        notch::NotchViewRegistry::shared().clear();
    }

    // False at the first pane that has no widget or whose shell sends no OSC 133 mark in time. The
    // deadline counts per pane.
    bool waitForPrompts() const {
        for (const auto& session : model->terminalSessions())
            for (const auto& pane : session->allPanes()) {
                terminal::NotchTerminal* widget = model->terminals().value(pane->id());
                if (!widget || !QTest::qWaitFor([&] { return widget->hasReceivedOSC133(); }, x11DeadlineMs))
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
    static bool xdotool(const QStringList& arguments) { return ForeignWindow::run(arguments); }
    static bool pointerTo(QPoint point) {
        return xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    }

    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<overlay::NotchWindow> window;
    notch::NotchView* view = nullptr;
    terminal::ui::NotchTerminalView* panel = nullptr;
};

} // namespace orvanta::test
