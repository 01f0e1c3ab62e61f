#pragma once
// The player's direct reads and commands: the current track with the play state, the position, seeking, the
// repeat mode, the favourite mark and the current track's artwork for the now-playing state, and the transport,
// repeat and favourite commands of the music page. Reads give their default (no track, 0, off, false, none) when
// the breaker refuses, the daemon is not reachable or the call times out. Everything goes on the player lane but
// the artwork, which goes on the library lane. Main thread.
#include "music/MusicTypes.h"

#include <QImage>

#include <functional>
#include <optional>

class QObject;

namespace orvanta::music {

class MusicIPC;

struct NowPlayingRead {
    std::optional<MusicTrack> track; // absent: nothing is current
    bool playing = false;
};

class MusicPlayer {
  public:
    // Time-outs in seconds.
    static constexpr double positionTimeout = 1.0;
    static constexpr double trackTimeout = 3.0;
    static constexpr double optionTimeout = 3.0; // repeat mode, favourite
    static constexpr double artworkTimeout = 5.0;
    static constexpr double commandTimeout = 3.0;

    // `integrationEnabled` is the Music-integration switch the reads and the seek obey.
    MusicPlayer(MusicIPC& ipc, std::function<bool()> integrationEnabled);

    MusicIPC& ipc() const { return *m_ipc; }
    // The daemon is reachable (as the player watcher last saw it); asks nothing.
    bool isMusicAppRunning() const;
    // The watcher found no daemon to be had (not merely nothing yet).
    bool isKnownAbsent() const;

    // The current track read whole with the play state (3 s, blocking form).
    void getCurrentTrack(const QObject* receiver, std::function<void(NowPlayingRead)> done) const;
    // Seconds (1 s, blocking form).
    void getCurrentPlayerPosition(const QObject* receiver, std::function<void(double)> done) const;
    // Seeks the current song; nobody waits and the breaker hears nothing.
    void setPlayerPosition(double seconds) const;
    // 3 s, watchdog form.
    void getCurrentRepeatMode(const QObject* receiver, std::function<void(RepeatMode)> done) const;
    void getCurrentFavoriteStatus(const QObject* receiver, std::function<void(bool)> done) const;
    // The current track's artwork at most 160 × 160 points (`scale` pixels a point), or a null image (5 s,
    // watchdog form).
    void getAlbumArtwork(double scale, const QObject* receiver, std::function<void(QImage)> done) const;

    // The music page's commands: checked against the breaker only, never awaited.
    void previousTrack() const;
    void playPause() const; // pause or resume; play when stopped
    void nextTrack() const;
    // Sends the mode `current` gives when the command runs.
    void sendRepeatMode(std::function<RepeatMode()> current) const;
    // Marks or unmarks the current song as `current` gives when the command runs; once it has run (whatever the
    // daemon said) `sent` follows on the main thread. Refused by the breaker, nothing runs.
    void sendFavorite(std::function<bool()> current, const QObject* receiver, std::function<void()> sent) const;
    // The page's read-back of the mark: false when refused; the breaker hears nothing.
    void readFavorite(const QObject* receiver, std::function<void(bool)> done) const;

  private:
    bool integrationOn() const { return !m_integrationEnabled || m_integrationEnabled(); }

    MusicIPC* m_ipc;
    std::function<bool()> m_integrationEnabled;
};

} // namespace orvanta::music
