#pragma once
// The pointer-following spring simulation that bends the liquid notch outline. The notch model owns the one
// tracker and starts and stops it; the simulation itself arrives with the notch views.
#include <QObject>

namespace orvanta::notch {

class LiquidFormTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTracking READ isTracking NOTIFY isTrackingChanged)
  public:
    using QObject::QObject;

    bool isTracking() const { return m_isTracking; }
    // Starts tracking; does nothing while already tracking.
    void startTracking();
    void stopTracking();

  signals:
    void isTrackingChanged(bool isTracking);

  private:
    bool m_isTracking = false;
};

} // namespace orvanta::notch
