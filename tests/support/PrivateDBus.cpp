/*
 * Gives a test its own D-Bus session bus. The constructor starts dbus-daemon, reads the address it
 * prints and puts that into DBUS_SESSION_BUS_ADDRESS; the destructor stops the daemon and restores
 * the variable. Code that connects to the session bus earlier does not reach this one, so create
 * the object first.
 */
#include "support/PrivateDBus.h"

#include <QDeadlineTimer>

#include <stdexcept>

#include <signal.h>
#include <sys/prctl.h>

namespace orvanta::test {

// Linux sends the parent-death signal when the thread that started the child ends, so construct
// this on a thread that outlives its use.
PrivateDBus::PrivateDBus() {
    m_hadPreviousAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");

    // The socket lives in our own folder; the daemon dies with the test even if the test crashes.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address"), QStringLiteral("--address=unix:dir=") + m_dir.path()});
    if (!m_daemon.waitForStarted(10000))
        throw std::runtime_error("PrivateDBus: cannot start dbus-daemon");

    QByteArray line;
    const QDeadlineTimer deadline(20000);
    // The address may arrive in pieces, so output is gathered until a line is complete, the daemon
    // ends or 20 seconds pass.
    while (!line.contains('\n') && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
        if (m_daemon.waitForReadyRead(int(deadline.remainingTime())))
            line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    if (m_address.isEmpty()) {
        // The destructor does not run for a constructor that throws, so the daemon is ended here.
        m_daemon.kill();
        m_daemon.waitForFinished();
        throw std::runtime_error("PrivateDBus: dbus-daemon printed no address");
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

PrivateDBus::~PrivateDBus() {
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    // The flag tells a variable that was set but empty from one that was not set.
    if (m_hadPreviousAddress)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace orvanta::test
