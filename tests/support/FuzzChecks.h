#pragma once
// What each fuzz target does with one input, and the invariants it holds the code to. The libFuzzer targets
// under fuzz/ call these; the normal tests run the inputs kept under tests/fixtures/fuzz/<target>/ through
// the same functions. A broken invariant prints what broke and aborts (a finding for the fuzzer, a crash of
// the test program for the tests).
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace orvanta::terminal::emulator {
class TerminalScreen;
}

namespace orvanta::test {

// Everything a peer terminal would show, as text: every line's cells with their looks and links (both
// screens), the cursor, which screen is up and the title.
QStringList screenSnapshot(const terminal::emulator::TerminalScreen& screen);

// The input drives a terminal screen: chunks of output with resizes and resets between them. The cursor stays
// on the screen (ours and libvterm's), every row has its cells, and, for well-formed UTF-8 output, the screen
// fed chunk by chunk equals one fed each stretch between resizes in one write.
void fuzzTerminalFeed(const uint8_t* data, size_t size);
// The command tracker reports the same commands whether the output comes whole or in chunks.
void fuzzCommandTracker(const uint8_t* data, size_t size);
// The tool-call parser and its repair take any reply, give the same answer twice, and a call they find has a
// name and writes as JSON.
void fuzzToolCallParser(const uint8_t* data, size_t size);
// The reply stream parser splits a reply the same way whatever pieces it arrives in.
void fuzzReplyStream(const uint8_t* data, size_t size);
// Any settings file loads; saving what was loaded and loading it again keeps every setting.
void fuzzSettingsDecoder(const uint8_t* data, size_t size);
// UTF-8 decoding (strict, lossy, streamed) and grapheme helpers agree with each other.
void fuzzUtf8Text(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;
    void (*run)(const uint8_t*, size_t);
};
inline constexpr FuzzTarget fuzzTargets[] = {
    {"terminal_feed", fuzzTerminalFeed}, {"command_tracker", fuzzCommandTracker},
    {"tool_call_parser", fuzzToolCallParser}, {"reply_stream", fuzzReplyStream},
    {"settings_decoder", fuzzSettingsDecoder}, {"utf8_text", fuzzUtf8Text},
};

} // namespace orvanta::test
