#pragma once
// Whether the computer runs in its low-power mode. On Linux that is power-profiles-daemon's "power-saver"
// profile, read from the system bus and followed through its property changes.
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace orvanta::platform {

class LowPowerMode : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual bool isLowPowerModeEnabled() const = 0;

    // The system's (power-profiles-daemon on the system bus). Tests may install their own (not owned; nullptr
    // restores the default).
    static LowPowerMode* shared();
    static void setShared(LowPowerMode* mode);

  signals:
    // The mode may have switched; read isLowPowerModeEnabled().
    void powerStateDidChange();
};

class PowerProfilesLowPowerMode final : public LowPowerMode {
    Q_OBJECT
  public:
    // Follows the daemon on `bus`: the current name (org.freedesktop.UPower.PowerProfiles) or the older one
    // (net.hadess.PowerProfiles), whichever answers.
    explicit PowerProfilesLowPowerMode(QDBusConnection bus, QObject* parent = nullptr);

    bool isLowPowerModeEnabled() const override { return m_activeProfile == QLatin1String("power-saver"); }
    QString activeProfile() const { return m_activeProfile; }

  private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

  private:
    void readActiveProfile(const QString& service, const QString& path, const QString& interface);
    void setActiveProfile(const QString& profile, bool firstReading);

    QDBusConnection m_bus;
    QString m_activeProfile;
    bool m_hasReading = false; // a profile was read or announced
};

} // namespace orvanta::platform
