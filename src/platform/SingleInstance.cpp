/*
 * Decides whether this process is the first in its session by owning a bus name or, when the bus
 * gives no valid reply, by holding a lock file. A refusal from the bus is final; the lock file is
 * tried only when the bus is absent or the call fails.
 */
#include "platform/SingleInstance.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QStandardPaths>

namespace orvanta::platform {

SingleInstance::SingleInstance(QString name) : m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    // A refused claim leaves m_viaBus true, so both flags are tested before giving the name back.
    // A lock file needs no step here, because QLockFile unlocks when destroyed.
    if (m_claimed && m_viaBus)
        QDBusConnection::sessionBus().unregisterService(m_name);
}

QString SingleInstance::objectPath() const {
    // replace() edits in place, so it works on a copy.
    return QLatin1Char('/') + QString(m_name).replace(QLatin1Char('.'), QLatin1Char('/'));
}

bool SingleInstance::claim() {
    if (m_claimed)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()) {
        // DoNotQueue: the daemon grants the name to exactly one caller and refuses the others at once.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
            m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid()) {
            m_viaBus = true;
            m_claimed = reply.value() == QDBusConnectionInterface::ServiceRegistered;
            return m_claimed;
        }
        qCWarning(lcApp, "Could not claim the bus name: %s", qPrintable(reply.error().message()));
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + m_name + QLatin1String(".lock"));
    m_lock->setStaleLockTime(0); // a lock left by a dead process is stale at once
    // A timeout of 0 answers at once instead of waiting for the holder.
    m_claimed = m_lock->tryLock(0);
    return m_claimed;
}

void SingleInstance::announceSecondInstance() const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The name doubles as the signal's interface, so listeners must match both it and the derived
    // path.
    bus.send(QDBusMessage::createSignal(objectPath(), m_name, QStringLiteral("CheckIfRunning")));
}

} // namespace orvanta::platform
