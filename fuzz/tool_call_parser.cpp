// libFuzzer entry of the "tool_call_parser" target: see tests/support/FuzzChecks.h.
#include "FuzzMain.h"
#include "support/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvanta::test::fuzzToolCallParser(data, size);
    return 0;
}
