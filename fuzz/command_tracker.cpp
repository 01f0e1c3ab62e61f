// libFuzzer entry of the "command_tracker" target: see tests/support/FuzzChecks.h.
#include "FuzzMain.h"
#include "support/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvanta::test::fuzzCommandTracker(data, size);
    return 0;
}
