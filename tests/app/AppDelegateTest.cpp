#include "app/AppDelegate.h"
#include "app/AppFakes.h"
#include "app/GlobalHotkey.h"
#include "app/NotchWindow.h"
#include "notch/NotchModel.h"
#include "platform/Scheduler.h"
#include "settings/AppSettings.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace orvanta;
using app::AppDelegate;
using notch::NotchPage;
using platform::RunningApplication;

namespace {

class ActivationTest : public ::testing::Test {
  protected:
    ActivationTest() {
        notch::NotchModel::Environment environment;
        environment.scheduler = &clock;
        environment.workspace = &workspace;
        model = std::make_unique<notch::NotchModel>(nullptr, environment);
        AppDelegate::Services services;
        services.showAutomationDialog = [this] { ++dialogs; };
        delegate = std::make_unique<AppDelegate>(services, model.get());
        delegate->setupAppActivationMonitoring();
    }

    void expandOn(NotchPage page) {
        model->expand(page);
        clock.advance(1);
    }

    platform::ManualScheduler clock;
    test::FakeWorkspace workspace;
    std::unique_ptr<notch::NotchModel> model;
    std::unique_ptr<AppDelegate> delegate;
    int dialogs = 0;
};

} // namespace

TEST_F(ActivationTest, CollapsedRemembersRegularApplicationsOnly) {
    workspace.bringToFront(test::application(QStringLiteral("XTerm"), 1));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));
    workspace.bringToFront(
        test::application(QStringLiteral("Tray"), 2, RunningApplication::ActivationPolicy::accessory));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));
    // Our own activations never count.
    workspace.bringToFront(test::application(QStringLiteral("Orvanta"), 3));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("XTerm"));
}

TEST_F(ActivationTest, AnotherApplicationCollapsesTheExpandedNotchOnTheNextTurn) {
    test::LogCapture log;
    expandOn(NotchPage::music);
    workspace.bringToFront(test::application(QStringLiteral("Firefox"), 4));
    EXPECT_TRUE(log.contains(QStringLiteral("Another app activated (Firefox), collapsing notch")));
    EXPECT_EQ(model->previouslyActiveApp()->bundleIdentifier, QStringLiteral("Firefox"));
    EXPECT_TRUE(model->isExpanded());
    clock.runPending();
    EXPECT_FALSE(model->isExpanded());
    clock.advance(1);
    EXPECT_TRUE(workspace.activated.isEmpty()) << "the remembered application is not reactivated";

    // Our own activation never collapses.
    expandOn(NotchPage::music);
    workspace.bringToFront(test::application(QStringLiteral("Orvanta"), 9));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
}

TEST_F(ActivationTest, SuppressedAutoCollapseKeepsTheNotchOpen) {
    test::LogCapture log;
    model->setSuppressAutoCollapse(true);
    expandOn(NotchPage::agent);
    workspace.bringToFront(test::application(QStringLiteral("Nautilus"), 5));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(log.contains(QStringLiteral("Another app activated (Nautilus), but auto-collapse is suppressed")));

    QWindow dialog;
    delegate->handleWindowDidBecomeKey(&dialog);
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(log.contains(QStringLiteral("External window became key, but auto-collapse is suppressed")));
}

TEST_F(ActivationTest, AnAuthenticationDialogDoesNotCollapseTheTerminalPage) {
    test::LogCapture log;
    app::NotchWindow window(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
    window.setupWindow();
    auto* surface = static_cast<platform::RecordingOverlaySurface*>(window.surface());
    model->setPreviouslyActiveApp(test::application(QStringLiteral("XTerm"), 1));
    expandOn(NotchPage::terminal);
    const int activationsBefore = surface->activateCount;

    workspace.bringToFront(test::application(QStringLiteral("Polkit-gnome-authentication-agent-1"), 6));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(model->suppressAutoCollapseForSecurityAgent());
    EXPECT_EQ(model->previouslyActiveApp(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Activated app is an authentication dialog, not collapsing...")));

    // The next foreign activation takes the focus back instead of collapsing, and clears the flag.
    workspace.bringToFront(test::application(QStringLiteral("XTerm"), 1));
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_FALSE(model->suppressAutoCollapseForSecurityAgent());
    EXPECT_EQ(surface->activateCount, activationsBefore + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Taking focus after authentication dialog...")));

    // On another page the dialog collapses the notch like any application.
    model->setPage(NotchPage::music);
    workspace.bringToFront(test::application(QStringLiteral("Gcr-prompter"), 7));
    clock.advance(1);
    EXPECT_FALSE(model->isExpanded());
}

TEST(AuthenticationDialogs, KnownClasses) {
    for (const char* id : {"Polkit-gnome-authentication-agent-1", "polkit-kde-authentication-agent-1", "lxpolkit",
                           "Gcr-prompter", "gcr-prompter", "Pinentry", "pinentry-gtk-2", "Ssh-askpass", "ksshaskpass"})
        EXPECT_TRUE(platform::isAuthenticationDialog(QString::fromLatin1(id))) << id;
    for (const char* id : {"", "XTerm", "firefox", "Gnome-terminal", "keepassxc"})
        EXPECT_FALSE(platform::isAuthenticationDialog(QString::fromLatin1(id))) << id;
}

TEST_F(ActivationTest, AnotherWindowOfOursBecomingKeyCollapses) {
    test::LogCapture log;
    app::NotchWindow window(model.get(), std::make_unique<platform::RecordingOverlaySurface>());
    window.setupWindow();
    app::setNotchWindow(&window);
    expandOn(NotchPage::music);
    model->setPreviouslyActiveApp(test::application(QStringLiteral("XTerm"), 1));

    // The overlay itself, or a window it owns, never does.
    delegate->handleWindowDidBecomeKey(window.window()->windowHandle());
    QWindow child;
    child.setTransientParent(window.window()->windowHandle());
    delegate->handleWindowDidBecomeKey(&child);
    delegate->handleWindowDidBecomeKey(nullptr);
    clock.advance(1);
    EXPECT_TRUE(model->isExpanded());

    QWindow panel;
    delegate->handleWindowDidBecomeKey(&panel);
    EXPECT_EQ(model->previouslyActiveApp(), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("External window became key, collapsing notch")));
    clock.runPending();
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(window.ignoresMouseEvents());

    // Collapsed: nothing to do.
    log.clear();
    delegate->handleWindowDidBecomeKey(&panel);
    EXPECT_FALSE(log.contains(QStringLiteral("External window")));
    app::setNotchWindow(nullptr);
}

TEST(MusicProbe, JudgementInOrder) {
    using app::MusicProbeVerdict;
    struct Case {
        std::optional<QString> descriptor;
        std::optional<QString> error;
        MusicProbeVerdict verdict;
    };
    const Case cases[] = {
        {QStringLiteral("state: play"), std::nullopt, MusicProbeVerdict::granted},
        {std::nullopt, std::nullopt, MusicProbeVerdict::noResult},
        {std::nullopt, QStringLiteral("ACK [4@0] {status} you don't have Permission"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("Not authorized to send Apple events"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("Error -1743"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("-1743 without the word"), MusicProbeVerdict::unexpectedError},
        {std::nullopt, QStringLiteral("Application isn't running."), MusicProbeVerdict::playerNotRunning},
        {std::nullopt, QStringLiteral("application \"Music\" isn't running"), MusicProbeVerdict::playerNotRunning},
        // The permission words are checked first.
        {std::nullopt, QStringLiteral("application isn't running: not permitted"), MusicProbeVerdict::accessDenied},
        {std::nullopt, QStringLiteral("Connection reset"), MusicProbeVerdict::unexpectedError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::judgeMusicProbe({c.descriptor, c.error}), c.verdict) << c.error.value_or("-").toStdString();
}

TEST_F(ActivationTest, ProbeOutcomesThatDoNotProveAccessShowTheDialog) {
    test::LogCapture log;
    expandOn(NotchPage::terminal);
    delegate->judgeAutomationProbe({std::nullopt, QStringLiteral("Application isn't running.")});
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(model->isExpanded());
    EXPECT_TRUE(log.contains(QStringLiteral("MPD not running, but automation permissions seem OK")));
    delegate->judgeAutomationProbe({std::nullopt, QStringLiteral("ACK [4@0] {status} you don't have permission")});
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(model->isExpanded());
    EXPECT_TRUE(
        log.contains(QStringLiteral("MPD automation access denied: ack [4@0] {status} you don't have permission")));
    delegate->judgeAutomationProbe({std::nullopt, std::nullopt});
    EXPECT_EQ(dialogs, 2);
    delegate->judgeAutomationProbe({QStringLiteral("state: stop"), std::nullopt});
    EXPECT_EQ(dialogs, 2);
}

namespace {
// A one-connection MPD stand-in: greets, then answers every command with `answer`, or lets `respond` answer.
class FakeMpd {
  public:
    using Responder = std::function<void(QTcpSocket*)>;
    explicit FakeMpd(QByteArray answer) : FakeMpd([answer](QTcpSocket* socket) { socket->write(answer); }) {}
    explicit FakeMpd(Responder respond) {
        commands.clear();
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, respond] {
            QTcpSocket* socket = server.nextPendingConnection();
            socket->write("OK MPD 0.23.5\n");
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, respond] {
                while (socket->canReadLine()) {
                    commands.append(socket->readLine().trimmed());
                    respond(socket);
                }
            });
        });
    }
    static inline QList<QByteArray> commands; // of the latest stand-in
    QTcpServer server;
};

// Runs `probe` on a worker thread (as start-up does) while this thread serves the stand-ins.
app::MusicProbeResult probeWhileServing(std::function<app::MusicProbeResult()> probe = [] {
    return app::probeMusicPlayer();
}) {
    app::MusicProbeResult result;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = probe();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 20000);
    worker.join();
    EXPECT_TRUE(finished);
    return result;
}

// Takes from the calling thread the right to pass over file permissions, as an ordinary user lacks it
// (capabilities belong to threads; the worker that calls this ends with the probe).
void dropFilePermissionOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    syscall(SYS_capset, &header, data);
}
} // namespace

TEST(MusicProbe, AnAnswerWithoutEndIsCutShort) {
    qunsetenv("MPD_HOST");
    // A player that keeps sending lines, and one that sends a line without end.
    const std::pair<FakeMpd::Responder, const char*> cases[] = {
        {[](QTcpSocket* socket) {
             auto* timer = new QTimer(socket);
             QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray("volume: 50\n").repeated(100)); });
             timer->start(5);
         },
         "too many lines"},
        {[](QTcpSocket* socket) {
             auto* timer = new QTimer(socket);
             QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(1000, 'x')); });
             timer->start(5);
         },
         "over-long line"},
    };
    for (const auto& [respond, expected] : cases) {
        FakeMpd mpd(respond);
        qputenv("MPD_PORT", QByteArray::number(mpd.server.serverPort()));
        const app::MusicProbeResult result = probeWhileServing();
        EXPECT_EQ(result.descriptor, std::nullopt);
        EXPECT_TRUE(result.error.value_or(QString()).contains(QLatin1String(expected))) << expected;
        EXPECT_EQ(app::judgeMusicProbe(result), app::MusicProbeVerdict::unexpectedError);
    }
}

TEST(MusicProbe, AStopEndsTheWaitForAnAnswer) {
    qunsetenv("MPD_HOST");
    FakeMpd silent([](QTcpSocket*) {});
    qputenv("MPD_PORT", QByteArray::number(silent.server.serverPort()));
    std::stop_source stop;
    stop.request_stop();
    const app::MusicProbeResult result = probeWhileServing([&] { return app::probeMusicPlayer(stop.get_token()); });
    EXPECT_EQ(result.descriptor, std::nullopt);
    EXPECT_TRUE(result.error.value_or(QString()).startsWith(QLatin1String("Stopped"))) << result.error->toStdString();
}

TEST(MusicProbe, ASocketOutOfReachIsAPermissionProblem) {
    // A runtime folder of its own, where the player's socket is looked for.
    QTemporaryDir folder;
    const QString runtime = folder.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime + QStringLiteral("/mpd"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    const auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(runtime + QStringLiteral("/mpd")).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    });
    qunsetenv("MPD_HOST");
    QLocalServer player;
    ASSERT_TRUE(player.listen(runtime + QStringLiteral("/mpd/socket")));

    auto probeWithoutOverride = [] {
        dropFilePermissionOverride();
        return app::probeMusicPlayer();
    };
    // The socket refuses us; then the folder that holds it cannot be searched.
    ASSERT_EQ(::chmod(QFile::encodeName(player.fullServerName()).constData(), 0), 0);
    app::MusicProbeResult result = probeWhileServing(probeWithoutOverride);
    EXPECT_EQ(app::judgeMusicProbe(result), app::MusicProbeVerdict::accessDenied) << result.error->toStdString();

    ASSERT_EQ(::chmod(QFile::encodeName(runtime + QStringLiteral("/mpd")).constData(), 0), 0);
    result = probeWhileServing(probeWithoutOverride);
    EXPECT_EQ(app::judgeMusicProbe(result), app::MusicProbeVerdict::accessDenied) << result.error->toStdString();
}

TEST_F(ActivationTest, ShutdownWaitsForTheProbe) {
    model->appSettings()->setEnableAppleMusicIntegration(true);
    std::atomic<bool> finished{false};
    AppDelegate::Services services;
    services.musicProbe = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
        return app::MusicProbeResult{QStringLiteral("state: stop"), std::nullopt};
    };
    auto probing = std::make_unique<AppDelegate>(services, model.get());
    QSignalSpy judged(probing.get(), &AppDelegate::automationProbeJudged);
    probing->requestAutomationPermissions();
    probing.reset();
    EXPECT_TRUE(finished) << "the probe's thread ends with the delegate";
    QTest::qWait(50);
    EXPECT_EQ(judged.count(), 0);
}

TEST(MusicProbe, TalksToThePlayer) {
    {
        FakeMpd mpd("state: pause\nvolume: 50\nOK\n");
        qputenv("MPD_HOST", "secret word@127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(mpd.server.serverPort()));
        const app::MusicProbeResult result = probeWhileServing();
        EXPECT_EQ(result.descriptor, QStringLiteral("state: pause\nvolume: 50"));
        EXPECT_EQ(result.error, std::nullopt);
        EXPECT_EQ(FakeMpd::commands, (QList<QByteArray>{"password \"secret word\"", "status"}));
    }
    {
        FakeMpd mpd("ACK [4@0] {status} you don't have permission for \"status\"\n");
        qputenv("MPD_HOST", "127.0.0.1");
        qputenv("MPD_PORT", QByteArray::number(mpd.server.serverPort()));
        const app::MusicProbeResult result = probeWhileServing();
        EXPECT_EQ(app::judgeMusicProbe(result), app::MusicProbeVerdict::accessDenied);
    }
    {
        // Nobody listens: the player does not run.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        qputenv("MPD_PORT", QByteArray::number(port));
        EXPECT_EQ(app::judgeMusicProbe(probeWhileServing()), app::MusicProbeVerdict::playerNotRunning);
    }
}

TEST(StartUp, ThePreviewEnvironmentStartsNothing) {
    for (const char* value : {"0", "true", ""}) {
        qputenv("XCODE_RUNNING_FOR_PREVIEWS", value);
        EXPECT_FALSE(notch::isXcodePreview()) << value;
    }
    qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
    EXPECT_TRUE(notch::isXcodePreview());
    bool probed = false;
    AppDelegate::Services services;
    services.musicProbe = [&] { return probed = true, app::MusicProbeResult{}; };
    AppDelegate delegate(services);
    EXPECT_TRUE(delegate.applicationDidFinishLaunching());
    EXPECT_EQ(delegate.window(), nullptr);
    EXPECT_EQ(app::notchWindow(), nullptr);
    EXPECT_FALSE(app::toggleHotkey().isRegistered());
    EXPECT_FALSE(delegate.singleInstance().isClaimed());
    QTest::qWait(50);
    EXPECT_FALSE(probed);
    qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
}

TEST(StartUp, RelaunchPassesThePathAsAnArgument) {
    // A folder name that would run a command if it were spliced into the shell's text.
    const QString folder = test::testHome() + QStringLiteral("/odd \"; touch injected; \" $(touch injected2)");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString marker = test::testHome() + QStringLiteral("/relaunched");
    const QString program = folder + QStringLiteral("/orvanta");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch \"$HOME/relaunched\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QDir::setCurrent(test::testHome());
    ASSERT_TRUE(app::startRelaunch(program, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    EXPECT_FALSE(QFile::exists(test::testHome() + QStringLiteral("/injected")));
    EXPECT_FALSE(QFile::exists(test::testHome() + QStringLiteral("/injected2")));
}
