/*
 * Checks that a PrivateDBus object gives the process a session bus of its own for as long as it
 * lives, and that its destructor puts the old address variable back and leaves nothing answering
 * at the private address.
 */
#include "support/PrivateDBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>

using orvanta::test::PrivateDBus;

TEST(PrivateDBus, GivesTheProcessAPrivateSessionBusUntilItEnds) {
    const QByteArray outer = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Declared outside the inner scope so that the address outlives the bus and can be tried again
    // afterwards.
    QString address;
    {
        PrivateDBus bus;
        address = bus.address();
        ASSERT_TRUE(address.startsWith(QStringLiteral("unix:")));
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address.toUtf8());

        // Qt opens this shared connection on first use and then keeps it, so it must not be
        // requested before the bus above has set the variable.
        QDBusConnection session = QDBusConnection::sessionBus();
        ASSERT_TRUE(session.isConnected()) << session.lastError().message().toStdString();
        EXPECT_TRUE(session.registerService(QStringLiteral("Pellwick.Orvanta.Test")));

        // A second client of the same bus sees the name: both talk to our daemon.
        QDBusConnection other = QDBusConnection::connectToBus(address, QStringLiteral("other"));
        ASSERT_TRUE(other.isConnected());
        EXPECT_TRUE(other.interface()->isServiceRegistered(QStringLiteral("Pellwick.Orvanta.Test")).value());
        QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    }
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), outer);
    QDBusConnection late = QDBusConnection::connectToBus(address, QStringLiteral("late"));
    EXPECT_FALSE(late.isConnected());
}
