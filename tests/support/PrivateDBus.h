#pragma once
// A private D-Bus session bus for one offscreen test: starts its own dbus-daemon and points
// DBUS_SESSION_BUS_ADDRESS at it. Create it before the first use of QDBusConnection::sessionBus(),
// which connects once per process. The daemon stops (and the variable is restored) with the object.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orvanta::test {

class PrivateDBus {
  public:
    PrivateDBus(); // throws std::runtime_error when the daemon does not start
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    QString address() const { return m_address; }

  private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QByteArray m_previousAddress;
    bool m_hadPreviousAddress = false;
};

} // namespace orvanta::test
