// power-profiles-daemon stand-in on the private session bus of the test.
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

    // Claims the name first and only then publishes the object; if the name can't be registered,
    // the object is not published and the result is false.
    bool start() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerService(QStringLiteral("net.hadess.PowerProfiles")) &&
               bus.registerVirtualObject(QStringLiteral("/net/hadess/PowerProfiles"), this);
    }

    // Stores the profile before announcing it, so a Get that follows the signal returns the same
    // value. The signal carries the interface, the changed values and an empty list of invalidated
    // properties.
    void switchTo(const QString& newProfile) {
        profile = newProfile;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/net/hadess/PowerProfiles"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("net.hadess.PowerProfiles") << QVariantMap{{QStringLiteral("ActiveProfile"), profile}}
                << QStringList();
        QDBusConnection::sessionBus().send(changed);
    }

    QString introspect(const QString&) const override { return {}; }
    // Replies to any Get with the profile, whichever property was asked for. The value is wrapped
    // in a D-Bus variant because Properties.Get returns one.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Get"))
            return false;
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
    QSignalSpy changes(&mode, &platform::LowPowerMode::powerStateDidChange);
    // The first state arrives over the bus after construction, so the spy is already in place to
    // count it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.isLowPowerModeEnabled(); }, 10000));
    EXPECT_EQ(mode.activeProfile(), QStringLiteral("power-saver"));

    daemon.switchTo(QStringLiteral("balanced"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mode.isLowPowerModeEnabled(); }, 10000));
    daemon.switchTo(QStringLiteral("performance"));
    daemon.switchTo(QStringLiteral("power-saver"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.isLowPowerModeEnabled(); }, 10000));
    // Power-saver at the start is one change, balanced the second, and the return to power-saver
    // the third; balanced to performance leaves the mode off and adds none.
    EXPECT_EQ(changes.count(), 3) << "only switches into or out of power saving count";
}

TEST(PowerProfiles, NoDaemonMeansNoLowPowerMode) {
    platform::PowerProfilesLowPowerMode mode(QDBusConnection::sessionBus());
    // Gives a late answer time to arrive, so the check covers more than the initial value.
    QTest::qWait(300);
    EXPECT_FALSE(mode.isLowPowerModeEnabled());
}
