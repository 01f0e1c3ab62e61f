// libFuzzer entry of the "utf8_text" target: see tests/support/FuzzChecks.h.
#include "FuzzMain.h"
#include "support/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvanta::test::fuzzUtf8Text(data, size);
    return 0;
}
