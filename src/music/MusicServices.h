#pragma once
// The music services a notch model works with: the lane to the player, the library bridge and the song-artwork
// provider. The application uses the shared ones; tests bring their own.
namespace orvanta::music {

class AMBridge;
class ArtworkProvider;
class MusicIPC;

struct MusicServices {
    MusicIPC& ipc;
    AMBridge& bridge;
    ArtworkProvider& artwork;

    static MusicServices& shared();
};

} // namespace orvanta::music
