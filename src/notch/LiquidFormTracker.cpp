#include "notch/LiquidFormTracker.h"

namespace orvanta::notch {

void LiquidFormTracker::startTracking() {
    if (m_isTracking)
        return;
    m_isTracking = true;
    emit isTrackingChanged(true);
}

void LiquidFormTracker::stopTracking() {
    if (!m_isTracking)
        return;
    m_isTracking = false;
    emit isTrackingChanged(false);
}

} // namespace orvanta::notch
