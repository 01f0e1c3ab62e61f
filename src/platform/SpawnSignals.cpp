/*
 * Stores two signal sets in already initialised spawn attributes and raises the flags that make
 * posix_spawn apply them.
 */
#include "platform/SpawnSignals.h"

#include <csignal>

namespace orvanta::platform {

void startWithDefaultSignals(posix_spawnattr_t& attributes, short flags) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // This replaces flags set earlier, so others must come through `flags`.
    posix_spawnattr_setflags(&attributes, short(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

} // namespace orvanta::platform
