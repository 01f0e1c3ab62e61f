#pragma once
// What orvanta-subreaper reports to the runner that started it, on the descriptor it writes its reports to.
#include <cstdint>

namespace orvanta::agent::tools::subreaper {

struct Report {
    enum Kind : std::int32_t {
        started = 1,    // value: the command's process id
        notStarted = 2, // value: the errno of the failed start
        ended = 3,      // value: the command's exit code, or the signal that ended it
    };
    std::int32_t kind = 0;
    std::int32_t value = 0;
};

// The name of the program, found beside the running executable.
inline constexpr char programName[] = "orvanta-subreaper";

} // namespace orvanta::agent::tools::subreaper
