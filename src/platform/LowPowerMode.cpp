/*
 * Follows the active power profile over D-Bus and signals when it enters or leaves power saving.
 * Construction subscribes to both known service names and asks each for its present profile; the
 * replies and later change notifications meet in setActiveProfile, which alone stores the profile
 * and decides whether to emit. Nothing waits for the bus, so until a first reply or announcement
 * arrives the mode reads as off.
 */
#include "platform/LowPowerMode.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace orvanta::platform {

namespace {
struct Daemon {
    const char* service;
    const char* path;
};
constexpr Daemon daemons[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

LowPowerMode* installedMode = nullptr;
} // namespace

LowPowerMode* LowPowerMode::shared() {
    if (installedMode)
        return installedMode;
    // Built on the first call that finds no installed mode, then kept for the rest of the process;
    // a call made while one is installed does not open the system bus.
    static auto* systemMode = new PowerProfilesLowPowerMode(QDBusConnection::systemBus());
    return systemMode;
}

void LowPowerMode::setShared(LowPowerMode* mode) {
    installedMode = mode;
}

PowerProfilesLowPowerMode::PowerProfilesLowPowerMode(QDBusConnection bus, QObject* parent)
    : LowPowerMode(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected())
        return;
    for (const Daemon& daemon : daemons) {
        const QString service = QString::fromLatin1(daemon.service);
        const QString path = QString::fromLatin1(daemon.path);
        // Subscribed before the read below, so a change that happens while the reply is under way
        // still arrives.
        m_bus.connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        readActiveProfile(service, path, service);
    }
}

void PowerProfilesLowPowerMode::readActiveProfile(const QString& service, const QString& path,
                                                  const QString& interface) {
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("ActiveProfile");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        // A missing service or no answer within 2000 ms gives an invalid reply and leaves the
        // state alone. m_hasReading is looked at when the reply arrives, not when the call is
        // sent.
        if (reply.isValid())
            setActiveProfile(reply.value().variant().toString(), !m_hasReading);
        call->deleteLater();
    });
}

void PowerProfilesLowPowerMode::propertiesChanged(const QString&, const QVariantMap& changed, const QStringList&) {
    const auto it = changed.constFind(QStringLiteral("ActiveProfile"));
    if (it != changed.constEnd())
        setActiveProfile(it->toString(), false);
}

void PowerProfilesLowPowerMode::setActiveProfile(const QString& profile, bool firstReading) {
    // The state found at start is no switch: a power saver already on changes nothing until someone asks.
    m_hasReading = true;
    if (profile == m_activeProfile)
        return;
    // Taken before the assignment, as the getter reads m_activeProfile. "balanced" to
    // "performance" stores the name silently; "balanced" to "power-saver" emits.
    const bool wasLow = isLowPowerModeEnabled();
    m_activeProfile = profile;
    if (!firstReading && wasLow != isLowPowerModeEnabled())
        emit powerStateDidChange();
}

} // namespace orvanta::platform
