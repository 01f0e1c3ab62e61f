#pragma once
// The start-up check that the music player can be controlled. The player is MPD: the probe connects to it (as
// MPD_HOST and MPD_PORT say, else the user's socket, else localhost:6600), asks for the player status and
// reports either the answer or an error text that the start-up judgement reads.
#include <QString>

#include <optional>
#include <stop_token>

namespace orvanta::music {

struct MusicProbeResult {
    std::optional<QString> descriptor; // the player's answer
    std::optional<QString> error;      // the error's description
};

// Blocking (a few seconds at most); run it off the main thread. A stop request ends the waits for answers early.
MusicProbeResult probeMusicPlayer();
MusicProbeResult probeMusicPlayer(std::stop_token stop);

// The judgement of a probe's outcome, in the order the checks are made.
enum class MusicProbeVerdict {
    granted,          // an answer and no error
    noResult,         // neither: show the permission dialog
    accessDenied,     // a permission error: show the permission dialog
    playerNotRunning, // the player does not run: nothing to do
    unexpectedError,  // any other error: show the permission dialog
};
MusicProbeVerdict judgeMusicProbe(const MusicProbeResult& result);

} // namespace orvanta::music
