/*
 * Chooses the page that a click on the collapsed notch opens, from the zone and two feature flags
 * alone, without keeping state.
 */
#include "notch/NotchGestures.h"

namespace orvanta::notch {

std::optional<NotchPage> collapsedClickPage(CollapsedZone zone, bool enableAppleMusicIntegration, bool enableAI) {
    switch (zone) {
    case CollapsedZone::leftSide:
        return NotchPage::terminal;
    case CollapsedZone::notchLeftHalf:
        return enableAppleMusicIntegration ? NotchPage::agent : NotchPage::terminal;
    case CollapsedZone::notchRightHalf:
        return enableAI ? NotchPage::agent : NotchPage::terminal;
    case CollapsedZone::rightEnd:
        return enableAppleMusicIntegration ? NotchPage::music : NotchPage::agent;
    case CollapsedZone::body:
        return std::nullopt;
    }
    // Reached only by a value outside the enum, since each zone returns above.
    return std::nullopt;
}

} // namespace orvanta::notch
