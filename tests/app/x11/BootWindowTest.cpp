/*
 * Checks on a real X11 session that the boot window ends up centred along the top edge of the
 * primary screen and asks to stay above other windows.
 */
#include "app/BootWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using orvanta::app::BootWindow;

TEST(BootWindow, MapsAtTheTopCentreOfThePrimaryScreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    BootWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920-wide screen starting at x = 0, a 400-wide window belongs at x = 760.
    const QPoint expected(screen.x() + (screen.width() - window.width()) / 2, screen.y());
    // The window manager may place the window first; it has to end where we want it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == expected; }, 3000))
        << "window at " << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
}
