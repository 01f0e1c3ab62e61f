#pragma once
// What a program we start gets of our signals: nothing. Signals this process blocks or ignores must not carry over.
#include <spawn.h>

namespace orvanta::platform {

// Sets `attributes` to start the program with no signal blocked and every signal at its default, plus `flags`.
void startWithDefaultSignals(posix_spawnattr_t& attributes, short flags = 0);

} // namespace orvanta::platform
