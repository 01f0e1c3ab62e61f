/*
 * Builds the one shared set on first use, from the shared instance of each of the three services.
 */
#include "music/MusicServices.h"

#include "music/AMBridge.h"
#include "music/ArtworkProvider.h"
#include "music/MusicIPC.h"

namespace orvanta::music {

MusicServices& MusicServices::shared() {
    static MusicServices services{MusicIPC::shared(), AMBridge::shared(), ArtworkProvider::shared()};
    return services;
}

} // namespace orvanta::music
