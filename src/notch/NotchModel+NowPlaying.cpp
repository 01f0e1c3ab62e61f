// The now-playing state the notch reads; the music subsystem keeps it current.
#include "notch/NotchModel.h"

namespace orvanta::notch {

void NotchModel::setNowPlaying(bool value) {
    assign(m_nowPlaying, value, &NotchModel::nowPlayingChanged);
}

void NotchModel::setNowPlayingName(const QString& value) {
    assign(m_nowPlayingName, value, &NotchModel::nowPlayingNameChanged);
}

// Observing the player, refreshing from it and polling the position are the music part's; until it is built
// there is no player to observe.
void NotchModel::setupMusicNotificationObservers() {}

void NotchModel::removeMusicNotificationObservers() {}

void NotchModel::updateNowPlaying() {}

void NotchModel::handleNowPlayingPositionConditions() {}

} // namespace orvanta::notch
