#include "app/AppDelegate.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "platform/X11.h"
#include "settings/AppSettings.h"
#include "support/ForeignWindow.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;
using notch::NotchPage;
namespace x11 = platform::x11;

namespace {

class AppShellX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        app::AppDelegate::Services services;
        services.musicProbe = [] { return music::MusicProbeResult{QStringLiteral("state: stop"), std::nullopt}; };
        // No music: showing the notch would change the song name and open it as a notification.
        model().appSettings()->setEnableAppleMusicIntegration(false);
        delegate = std::make_unique<app::AppDelegate>(services);
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()->window(), 10000));
    }
    void TearDown() override {
        // The notch model lives for the whole program, and the window system remembers the last application in
        // front: the next test finds both as a fresh start would, its first activation a change.
        model().collapse(false, true);
        model().setSuppressAutoCollapse(false);
        model().setSuppressAutoCollapseForSecurityAgent(false);
        QTest::qWait(400); // the collapse's deferred steps
        test::ForeignWindow neutral("Neutral");
        if (neutral.activate())
            remembered(QStringLiteral("Neutral"));
        delegate->applicationWillTerminate();
        model().setPreviouslyActiveApp(std::nullopt);
    }
    notch::NotchModel& model() { return notch::notchModel(); }
    quint32 overlay() { return quint32(delegate->window()->window()->winId()); }
    static bool key(const char* combination) { return test::ForeignWindow::run({"key", combination}); }
    static bool activeIs(quint32 window) {
        return QTest::qWaitFor([&] { return x11::activeWindow() == window; }, 5000);
    }
    // Activations reach us after the fact; a test waits for one before acting on the next.
    bool remembered(const QString& application) {
        return QTest::qWaitFor(
            [&] {
                const auto app = model().previouslyActiveApp();
                return app && app->bundleIdentifier == application;
            },
            5000);
    }

    std::unique_ptr<app::AppDelegate> delegate;
};

TEST_F(AppShellX11Test, TheHotKeysToggleTheNotchFromAnotherApplication) {
    test::ForeignWindow editor("Editor");
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(remembered(QStringLiteral("Editor"))); // its activation has been handled
    ASSERT_TRUE(activeIs(editor.id()));

    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isExpanded(); }, 5000));
    EXPECT_EQ(model().page(), NotchPage::terminal);
    ASSERT_TRUE(model().previouslyActiveApp().has_value());
    EXPECT_EQ(model().previouslyActiveApp()->bundleIdentifier, QStringLiteral("Editor"));
    EXPECT_TRUE(activeIs(overlay())) << "the notch takes the focus";

    // The same key on its own page closes the notch and gives the focus back.
    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isExpanded(); }, 5000));
    EXPECT_TRUE(activeIs(editor.id())) << "the focus goes back to the application that had it";

    // The assistant's key opens its page; the terminal key switches to the terminal page, and closes it.
    ASSERT_TRUE(key("ctrl+shift+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isExpanded() && model().page() == NotchPage::agent; }, 5000));
    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().page() == NotchPage::terminal; }, 5000));
    EXPECT_TRUE(model().isExpanded());
    ASSERT_TRUE(key("ctrl+Escape"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().isExpanded(); }, 5000));
}

TEST_F(AppShellX11Test, AnotherApplicationBecomingActiveCollapsesTheNotch) {
    test::ForeignWindow editor("Editor");
    test::ForeignWindow browser("Browser", QRect(700, 300, 300, 200));
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(remembered(QStringLiteral("Editor"))); // its activation has been handled
    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isExpanded(); }, 5000));
    ASSERT_TRUE(activeIs(overlay()));

    ASSERT_TRUE(browser.activate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().isExpanded(); }, 5000));
    EXPECT_EQ(model().previouslyActiveApp()->bundleIdentifier, QStringLiteral("Browser"));
    // The pointer rests inside the open terminal page: the shrinking notch may pass under it first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate->window()->ignoresMouseEvents(); }, 5000));

    // Suppressed: the notch stays open.
    test::LogCapture log;
    model().setSuppressAutoCollapse(true);
    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isExpanded(); }, 5000));
    ASSERT_TRUE(activeIs(overlay()));
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.contains(QStringLiteral("Another app activated (Editor), but auto-collapse is suppressed")); },
        5000));
    QTest::qWait(100);
    EXPECT_TRUE(model().isExpanded());
    model().setSuppressAutoCollapse(false);
}

TEST_F(AppShellX11Test, AnAuthenticationDialogLeavesTheTerminalOpenAndGivesTheFocusBack) {
    test::ForeignWindow editor("Editor");
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(remembered(QStringLiteral("Editor"))); // its activation has been handled
    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().isExpanded(); }, 5000));
    ASSERT_TRUE(activeIs(overlay()));

    test::ForeignWindow prompt("Gcr-prompter", QRect(600, 300, 400, 200));
    ASSERT_TRUE(prompt.activate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().suppressAutoCollapseForSecurityAgent(); }, 5000));
    EXPECT_TRUE(model().isExpanded());

    // The dialog goes away and another application comes to the front: the notch takes the focus back.
    ASSERT_TRUE(editor.activate());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model().suppressAutoCollapseForSecurityAgent(); }, 5000));
    EXPECT_TRUE(activeIs(overlay()));
    EXPECT_TRUE(model().isExpanded());
}

TEST_F(AppShellX11Test, AScreenshotOfTheNotchLandsOnTheClipboardAndTheDesktop) {
    model().appSettings()->setScreenshotSaveLocation(QStringLiteral("Clipboard and Desktop"));
    model().appSettings()->setToggleShortcut(QStringLiteral("Control+Escape"));
    // An opaque panel, to read the capture's pixels back exactly.
    model().appSettings()->setNotchBackground(QStringLiteral("black"));
    test::ForeignWindow editor("Editor");
    ASSERT_TRUE(editor.activate());
    ASSERT_TRUE(remembered(QStringLiteral("Editor"))); // its activation has been handled
    ASSERT_TRUE(key("ctrl+Escape"));
    ASSERT_TRUE(activeIs(overlay()));
    model().setPage(NotchPage::music);
    auto* view = static_cast<notch::NotchView*>(delegate->window()->contentView()->rootView());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSettled(); }, 5000));
    // The screenshot shortcut (Command+Shift+S: Super+Shift+S) while the notch has the keyboard.
    ASSERT_TRUE(key("super+shift+s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().showToast(); }, 5000));
    EXPECT_EQ(model().toastMessage(), QStringLiteral("Screenshot saved and copied."));

    // The music panel is 600 × 400 with its 12-point ears, at the screen's pixel density.
    const qreal dpr = delegate->window()->window()->devicePixelRatioF();
    const QSize expected = (QSizeF(600 + 24, 400) * dpr).toSize();

    // Read back by another client, through the X selection.
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_TRUE(xclip.waitForStarted(5000)) << "xclip is needed (scripts/setup installs it)";
    QByteArray png;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            png += xclip.readAllStandardOutput();
            return xclip.state() == QProcess::NotRunning;
        },
        10000));
    png += xclip.readAllStandardOutput();
    const QImage fromClipboard = QImage::fromData(png, "PNG");
    ASSERT_FALSE(fromClipboard.isNull()) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(fromClipboard.size(), expected);
    EXPECT_EQ(fromClipboard.pixelColor(fromClipboard.width() / 2, fromClipboard.height() / 2), QColor(Qt::black));
    EXPECT_EQ(fromClipboard.pixelColor(0, fromClipboard.height() - 1).alpha(), 0) << "outside the outline";

    const QDir desktop(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    const QStringList files = desktop.entryList({QStringLiteral("Orvanta Screenshot *.png")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QImage(desktop.filePath(files.first())).size(), expected);
}

TEST_F(AppShellX11Test, ASecondInstanceShowsItsAlertAndLeavesTheFirstRunning) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("Pellwick.Orvanta")));
    // The announcement deletes this object: no instance listens for it, only the test.
    int announcements = 0;
    auto* receiver = new QObject;
    QObject::connect(receiver, &QObject::destroyed, [&] { ++announcements; });
    ASSERT_TRUE(bus.connect(QString(), QStringLiteral("/Pellwick/Orvanta"), QStringLiteral("Pellwick.Orvanta"),
                            QStringLiteral("CheckIfRunning"), receiver, SLOT(deleteLater())));

    const QString binary = QCoreApplication::applicationDirPath() + QStringLiteral("/orvanta");
    ASSERT_TRUE(QFile::exists(binary)) << binary.toStdString();
    QProcess second;
    second.start(binary, {});
    ASSERT_TRUE(second.waitForStarted(5000));
    // Its alert appears; OK (Return on the focused alert) dismisses it and the copy ends.
    bool alertSeen = false;
    const bool ended = QTest::qWaitFor(
        [&] {
            if (second.state() == QProcess::NotRunning)
                return true;
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {"search", "--onlyvisible", "--pid", QString::number(second.processId())});
            search.waitForFinished(5000);
            const QString alert =
                QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).value(0).trimmed();
            if (!alert.isEmpty()) {
                alertSeen = true;
                test::ForeignWindow::run({"windowactivate", "--sync", alert});
                test::ForeignWindow::run({"key", "Return"});
            }
            return second.waitForFinished(200);
        },
        20000);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(alertSeen);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return announcements == 1; }, 5000));
    EXPECT_TRUE(bus.interface()->isServiceRegistered(QStringLiteral("Pellwick.Orvanta")));
    EXPECT_TRUE(delegate->singleInstance().isClaimed());
}

} // namespace
