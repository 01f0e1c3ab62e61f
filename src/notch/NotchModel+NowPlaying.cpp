// The now-playing state the notch reads; the music subsystem keeps it current.
#include "notch/NotchModel.h"

namespace orvanta::notch {

void NotchModel::setNowPlaying(bool value) {
    assign(m_nowPlaying, value, &NotchModel::nowPlayingChanged);
}

void NotchModel::setNowPlayingName(const QString& value) {
    assign(m_nowPlayingName, value, &NotchModel::nowPlayingNameChanged);
}

} // namespace orvanta::notch
