// The dialog panels under a real X server with a window manager (openbox).
#include "app/AppDelegate.h"
#include "notch/NotchModel.h"
#include "notch/NotchView.h"
#include "overlay/NotchWindow.h"
#include "platform/AppPaths.h"
#include "platform/X11.h"
#include "support/ForeignWindow.h"
#include "support/ReleaseArchive.h"
#include "updates/AboutDialog.h"
#include "updates/AutomationDialog.h"
#include "updates/UpdateDialogs.h"
#include "updates/UpdatesWiring.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

using namespace orvanta;
namespace x11 = platform::x11;

namespace {

// winId() makes the native window if the widget has none yet. X11 ids fit in 32 bits, so the cast
// loses nothing.
quint32 idOf(QWidget* widget) {
    return quint32(widget->winId());
}

// The focus changes through the window manager, some time after the request, so this polls for up
// to 5 seconds instead of reading once.
bool isActive(QWidget* widget) {
    return QTest::qWaitFor([&] { return x11::activeWindow() == idOf(widget); }, 5000);
}

// The top-left corner that centres the panel in the area left free by docks and bars. Callers
// compare with ==, so the integer rounding counts: on a free area of 1920 by 1080 at the origin,
// center() is (959, 539), and a 400 by 300 panel belongs at (759, 389).
QPoint centreOfScreen(QWidget* panel) {
    const QRect area = panel->screen()->availableGeometry();
    return area.center() - QPoint(panel->width() / 2, panel->height() / 2);
}

// The frame the window manager gives the panel (root coordinates).
QPoint placed(QWidget* panel) {
    return panel->windowHandle()->geometry().topLeft();
}

bool mapped(QWidget* panel) {
    return QTest::qWaitForWindowExposed(panel, 10000);
}

} // namespace

// Another window gets the focus first, then one panel is shown, dragged away, shown again,
// dismissed and shown once more. The panel and content view pointers taken at the start must still
// match at the end, which proves that the dialog reuses them.
TEST(DialogPanelX11, ShowingTakesNoFocusFloatsOnEveryDesktopAndRecentres) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::ForeignWindow editor("Editor", QRect(100, 100, 900, 600));
    ASSERT_TRUE(editor.activate());
    // Without this starting point, the later check that the editor keeps the focus would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return x11::activeWindow() == editor.id(); }, 5000));

    updates::AboutDialog& about = updates::aboutDialog();
    updates::AboutPanel* panel = about.panel();
    ASSERT_TRUE(panel);
    QWidget* view = panel->contentView();
    about.show();
    ASSERT_TRUE(mapped(panel));
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // taken focus time to show.
    QTest::qWait(300);
    EXPECT_EQ(x11::activeWindow(), editor.id()) << "the editor keeps the focus";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return x11::cardinalProperty(idOf(panel), "_NET_WM_STATE").contains(x11::atom("_NET_WM_STATE_ABOVE")); },
        5000));
    // 0xFFFFFFFF is the window manager standard's value for a window on all desktops.
    EXPECT_EQ(x11::cardinalProperty(idOf(panel), "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu});
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed(panel) == centreOfScreen(panel); }, 5000));

    // Dragged by its background (the icon at the top of the card)...
    auto* card = panel->findChild<updates::DialogCard*>();
    ASSERT_TRUE(card);
    // Screen coordinates, since the pointer is moved on the X server and not through Qt events
    // sent to the widget.
    const QPoint grip = card->mapToGlobal(QPoint(card->width() / 2, 40));
    const QPoint before = placed(panel);
    // The button stays down over two relative moves with pauses between them, so the drag arrives
    // as separate motions. The pointer travels 120 by 90 in all, but the test asks just for a
    // changed position, not for that exact distance.
    ASSERT_TRUE(test::ForeignWindow::run({"mousemove",
                                          QString::number(grip.x()),
                                          QString::number(grip.y()),
                                          "mousedown",
                                          "1",
                                          "sleep",
                                          "0.2",
                                          "mousemove_relative",
                                          "--",
                                          "40",
                                          "30",
                                          "sleep",
                                          "0.2",
                                          "mousemove_relative",
                                          "--",
                                          "80",
                                          "60",
                                          "sleep",
                                          "0.2",
                                          "mouseup",
                                          "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return placed(panel) != before; }, 5000)) << "the drag moved the panel";
    // ...a second show brings the same panel back to the centre.
    about.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed(panel) == centreOfScreen(panel); }, 5000));
    EXPECT_EQ(about.panel(), panel);
    EXPECT_EQ(panel->contentView(), view);

    about.dismiss();
    // Dismissing hides the window but keeps the panel, so its window handle can still be asked
    // here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->windowHandle()->isExposed(); }, 5000));
    about.show();
    ASSERT_TRUE(mapped(panel));
    EXPECT_EQ(about.panel(), panel);
    EXPECT_EQ(panel->contentView(), view);
    // Checked again because a window manager may remove this property when a window is withdrawn;
    // it has to be back after the second mapping.
    EXPECT_EQ(x11::cardinalProperty(idOf(panel), "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu});
    about.dismiss();
}

// Goes through three dialogs in turn. The editor is activated again before the second and third,
// so each must take the focus itself and cannot inherit it from the one before.
TEST(DialogPanelX11, TheUpdateDialogsAndThePermissionDialogTakeTheFocus) {
    test::ForeignWindow editor("Editor");
    ASSERT_TRUE(editor.activate());

    // The hand-over collapses the notch and lets clicks through under it.
    notch::NotchModel model;
    // Declared after the model it points to, so it is destroyed first.
    overlay::NotchWindow window(&model);
    window.setupWindow([&] { return new notch::NotchView(&model); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window(), 10000));
    // Expanded and accepting clicks beforehand, so that the collapse and the click-through checked
    // below are real changes.
    model.expand(notch::NotchPage::terminal);
    window.setIgnoresMouseEvents(false);
    QTemporaryDir dir;
    updates::StagedUpdate update;
    update.newVersion = QStringLiteral("2.0.0");
    update.workFolder = dir.filePath(QStringLiteral("work"));
    update.stagingFolder = dir.filePath(QStringLiteral("staging"));
    // Also sets UpdateReadyDialog::current, from which the panel is read below.
    updates::presentUpdateReady(QStringLiteral("1.0.0"), update, &model);
    EXPECT_FALSE(model.isExpanded());
    EXPECT_TRUE(window.ignoresMouseEvents());
    updates::UpdatePanel* ready = updates::UpdateReadyDialog::current->panel();
    ASSERT_TRUE(mapped(ready));
    // Shown in front and centred; the collapse then hands the focus back to whoever had it, and the dialog
    // stays in front.
    EXPECT_TRUE(QTest::qWaitFor([&] { return placed(ready) == centreOfScreen(ready); }, 5000));
    EXPECT_TRUE(x11::cardinalProperty(idOf(ready), "_NET_WM_STATE").contains(x11::atom("_NET_WM_STATE_ABOVE")));
    EXPECT_EQ(ready->width(), 400);
    EXPECT_EQ(x11::cardinalProperty(idOf(ready), "_NET_WM_DESKTOP"), QList<quint32>{0xFFFFFFFFu});
    // `current` is static and would outlive this test; dropping it also keeps this dialog out of
    // the focus checks that follow.
    updates::UpdateReadyDialog::current.reset();

    ASSERT_TRUE(editor.activate());
    updates::UpdateFailedDialog failed(QStringLiteral("1.0.0"), QStringLiteral("2.0.0"));
    failed.show();
    ASSERT_TRUE(mapped(failed.panel()));
    EXPECT_TRUE(isActive(failed.panel()));

    ASSERT_TRUE(editor.activate());
    updates::AutomationDialog automation;
    automation.showAndActivate();
    ASSERT_TRUE(mapped(automation.panel()));
    EXPECT_TRUE(isActive(automation.panel()));
    EXPECT_TRUE(
        x11::cardinalProperty(idOf(automation.panel()), "_NET_WM_STATE").contains(x11::atom("_NET_WM_STATE_ABOVE")));
}

// Start-up finds a pending version in the settings, shows the failure dialog and leaves out the
// update check. The two dialog services are the real ones, while the check is a counter and the
// music probe a fixed answer.
TEST(DialogPanelX11, AFailedUpdateAtStartUpShowsItsDialogAndSkipsTheCheck) {
    platform::userDefaults()->setValue(QString::fromLatin1(updates::pendingUpdateVersionKey), QStringLiteral("99.0"));
    const updates::StartupServices updateServices = updates::startupServices();
    app::AppDelegate::Services services;
    services.checkPendingUpdate = updateServices.checkPendingUpdate;
    services.showAutomationDialog = updateServices.showAutomationDialog;
    int checks = 0;
    services.checkForUpdates = [&] { ++checks; };
    services.musicProbe = [] { return music::MusicProbeResult{QStringLiteral("state: stop"), std::nullopt}; };
    app::AppDelegate delegate(services);
    ASSERT_TRUE(delegate.applicationDidFinishLaunching());
    ASSERT_TRUE(updates::UpdateFailedDialog::current);
    ASSERT_TRUE(mapped(updates::UpdateFailedDialog::current->panel()));
    EXPECT_TRUE(isActive(updates::UpdateFailedDialog::current->panel()));
    // Time for a late check to be counted before the zero is trusted.
    QTest::qWait(200);
    EXPECT_EQ(checks, 0);
    // The key must be gone, or the next start would report the same failure again.
    EXPECT_FALSE(platform::userDefaults()->contains(QString::fromLatin1(updates::pendingUpdateVersionKey)));
    updates::UpdateFailedDialog::current.reset();
    delegate.applicationWillTerminate();
}

// With ORVANTA_DIALOG_PNG_DIR set, grabs every dialog from the screen for a look.
TEST(DialogPanelX11, Pictures) {
    const QString out = qEnvironmentVariable("ORVANTA_DIALOG_PNG_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "set ORVANTA_DIALOG_PNG_DIR to grab the dialogs";
    QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#5a6b7c")});
    QProcess compositor;
    // Translucent parts of a panel blend with the background only under a compositor; the pause
    // lets it take over the screen.
    if (qEnvironmentVariableIsSet("ORVANTA_DIALOG_PNG_COMPOSITOR")) {
        compositor.start(QStringLiteral("xcompmgr"), {});
        QTest::qWait(500);
    }
    // A failed ASSERT returns from this lambda alone, so a panel that doesn't appear costs its own
    // picture and the rest are still taken. The 20 pixel margin turns a 400 wide panel into a 440
    // wide picture; window 0 means the whole screen, so the surroundings are included.
    const auto grab = [&](QWidget* panel, const QString& name) {
        ASSERT_TRUE(mapped(panel));
        QTest::qWait(600);
        const QRect frame = panel->windowHandle()->geometry().adjusted(-20, -20, 20, 20);
        QGuiApplication::primaryScreen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    updates::aboutDialog().show();
    grab(updates::aboutDialog().panel(), QStringLiteral("about"));
    // Queued before the alert opens, so that it runs from the alert's own event loop. Closing the
    // alert there lets the call below return.
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
        if (QWidget* alert = QApplication::activeModalWidget()) {
            grab(alert, QStringLiteral("third-party-licenses"));
            alert->close();
        }
    });
    updates::showThirdPartyLicenses();
    updates::aboutDialog().dismiss();

    QTemporaryDir images;
    // Written under the names the dialog looks up in the folder it is given; the first is opened
    // by name further down.
    for (const char* name : {"Automation-Permission-Tutorial-1", "Automation-Permission-Tutorial-2"}) {
        QImage image(480, 300, QImage::Format_RGB32);
        image.fill(QColor(0x3a, 0x5f, 0x8a));
        image.save(images.filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }
    updates::AutomationDialog automation({}, images.path());
    automation.showAndActivate();
    grab(automation.panel(), QStringLiteral("automation"));
    // An unchecked cast: it holds as long as the automation panel's content view is of this type.
    auto* view = static_cast<updates::AutomationPermissionView*>(automation.panel()->contentView());
    view->setShowingImageDialog(QStringLiteral("Automation-Permission-Tutorial-1"));
    grab(automation.panel(), QStringLiteral("automation-image"));
    automation.dismiss();

    updates::StagedUpdate update;
    // The folders stay empty, which is enough for a picture because no button is pressed.
    update.newVersion = QStringLiteral("2.0.0");
    updates::UpdateReadyDialog ready(QStringLiteral("1.0.0"), update);
    ready.show();
    grab(ready.panel(), QStringLiteral("update-ready"));
    // Hidden first so that it doesn't show up in the next dialog's picture.
    ready.panel()->orderOut();
    updates::UpdateFailedDialog failed(QStringLiteral("1.0.0"), QStringLiteral("2.0.0"));
    failed.show();
    grab(failed.panel(), QStringLiteral("update-failed"));
    // Both calls do nothing if the compositor was not started.
    compositor.kill();
    compositor.waitForFinished();
}
