#pragma once
// One instance per user session: the first process claims the session-bus name "Pellwick.Orvanta" (the claim
// is atomic in the bus daemon, so of two simultaneous launches exactly one wins); a later one announces itself
// with the CheckIfRunning signal and leaves. Without a session bus, a lock file in the runtime folder serves.
#include <QLockFile>
#include <QString>

#include <memory>

namespace orvanta::platform {

class SingleInstance {
  public:
    explicit SingleInstance(QString name);
    ~SingleInstance();

    // Claims the name for this process. True when this is the only instance (the claim lasts as long as the
    // object, or the process); false when another instance holds it.
    bool claim();
    bool isClaimed() const { return m_claimed; }

    // Emits the signal CheckIfRunning (interface and path from the name) on the session bus.
    void announceSecondInstance() const;

    QString name() const { return m_name; }
    QString objectPath() const; // "/Pellwick/Orvanta"

  private:
    QString m_name;
    bool m_claimed = false;
    bool m_viaBus = false;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace orvanta::platform
