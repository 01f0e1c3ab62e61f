// power-profiles-daemon stand-in on the private session bus of the test.
#include "overlay/PerformanceManager.h"
#include "platform/LowPowerMode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvanta;

namespace {

// Answers Properties.Get for ActiveProfile and announces changes like the daemon.
class FakeDaemon : public QDBusVirtualObject {
  public:
    explicit FakeDaemon(QString profile) : profile(std::move(profile)) {}
    ~FakeDaemon() override {
        // The test process shares one session-bus connection, so both the object and the name are
        // given up here. A daemon left registered would still be found by the next test, which may
        // expect none or start its own.
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/net/hadess/PowerProfiles"));
        bus.unregisterService(QStringLiteral("net.hadess.PowerProfiles"));
    }

    bool start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is registered only once the name is ours. If either step fails the result is
        // false, and the tests stop at their ASSERT_TRUE instead of waiting for a daemon that
        // cannot answer.
        return bus.registerService(QStringLiteral("net.hadess.PowerProfiles")) &&
               bus.registerVirtualObject(QStringLiteral("/net/hadess/PowerProfiles"), this);
    }

    void switchTo(const QString& newProfile) {
        // Stored before the signal goes out, so a Get answered after the switch agrees with the
        // profile the signal carries.
        profile = newProfile;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        // PropertiesChanged takes the interface name, a map of new values and a list of names
        // whose values must be fetched again. The list stays empty because the new profile travels
        // in the map.
        changed << QStringLiteral("net.hadess.PowerProfiles") << QVariantMap{{QStringLiteral("ActiveProfile"), profile}}
                << QStringList();
        QDBusConnection::sessionBus().send(changed);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Just the member name is checked: a Get for another property or interface would be
        // answered with the profile too.
        if (message.member() != QLatin1String("Get"))
            return false;
        // Properties.Get returns a D-Bus variant. Without the QDBusVariant wrapper the reply would
        // carry a bare string, which has a different signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(profile))));
        return true;
    }

    QString profile;
};

} // namespace

TEST(PowerProfiles, FollowsThePowerSaverProfile) {
    FakeDaemon daemon(QStringLiteral("power-saver"));
    ASSERT_TRUE(daemon.start());

    platform::PowerProfilesLowPowerMode mode(QDBusConnection::sessionBus());
    // Attached before the first wait, so that a signal sent for the initial profile would be
    // counted below.
    QSignalSpy changes(&mode, &platform::LowPowerMode::powerStateDidChange);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.isLowPowerModeEnabled(); }, 10000));
    EXPECT_EQ(mode.activeProfile(), QStringLiteral("power-saver"));
    EXPECT_EQ(changes.count(), 0) << "the profile found at start is no switch";

    daemon.switchTo(QStringLiteral("balanced"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mode.isLowPowerModeEnabled(); }, 10000));
    // Sent without a wait between them. From balanced, performance leaves power saving off and
    // power-saver turns it on, so the count goes from 1 to 1 to 2.
    daemon.switchTo(QStringLiteral("performance"));
    daemon.switchTo(QStringLiteral("power-saver"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.isLowPowerModeEnabled(); }, 10000));
    EXPECT_EQ(changes.count(), 2) << "only switches into or out of power saving count";
}

TEST(PowerProfiles, PowerSaverAtLaunchSlowsNothingUntilTheFirstRequest) {
    using Level = overlay::PerformanceManager::PerformanceLevel;
    FakeDaemon daemon(QStringLiteral("power-saver"));
    ASSERT_TRUE(daemon.start());

    // Wired as the application delegate wires the system's mode.
    platform::PowerProfilesLowPowerMode mode(QDBusConnection::sessionBus());
    overlay::PerformanceManager manager(&mode);
    QObject::connect(&mode, &platform::LowPowerMode::powerStateDidChange, &manager,
                     &overlay::PerformanceManager::powerStateChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.isLowPowerModeEnabled(); }, 10000));
    // Leaves time for a late signal to reach the manager before the level is checked as unchanged.
    QTest::qWait(200);
    EXPECT_EQ(manager.currentLevel(), Level::normal);
    EXPECT_FALSE(manager.isThrottling());

    // The mode has been on since launch, but it is this request that makes the manager throttle.
    manager.setPerformanceLevel(Level::minimal, 0);
    EXPECT_TRUE(manager.isThrottling()) << "the first request finds the power saver on";

    // Leaving the power saver has to undo the throttling and bring the level back to normal,
    // although minimal was the last level requested.
    daemon.switchTo(QStringLiteral("balanced"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return manager.currentLevel() == Level::normal; }, 10000));
    EXPECT_FALSE(manager.isThrottling());
}

TEST(PowerProfiles, ADaemonStartedLaterIsFollowed) {
    platform::PowerProfilesLowPowerMode mode(QDBusConnection::sessionBus());
    QSignalSpy changes(&mode, &platform::LowPowerMode::powerStateDidChange);
    QTest::qWait(300);
    EXPECT_FALSE(mode.isLowPowerModeEnabled()) << "no daemon, no power saving";

    // The mode already exists at this point, so it has to notice the service appearing. Balanced
    // matches its state of no power saving, which leaves the switch to power-saver as the one
    // change counted.
    FakeDaemon daemon(QStringLiteral("balanced"));
    ASSERT_TRUE(daemon.start());
    daemon.switchTo(QStringLiteral("power-saver"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.isLowPowerModeEnabled(); }, 10000));
    EXPECT_EQ(changes.count(), 1);
}
